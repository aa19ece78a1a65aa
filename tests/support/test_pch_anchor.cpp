// The one source of boardkit_test_pch, the target that builds the test suites' precompiled
// header (cmake/precompiled_headers.cmake) for all of them to reuse.
int main() { return 0; }
