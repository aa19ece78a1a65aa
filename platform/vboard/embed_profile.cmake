# Turns default_profile.json into a C++ source holding its text (run at build time):
#   cmake -DINPUT=default_profile.json -DOUTPUT=default_profile_text.cpp -P embed_profile.cmake
file(READ "${INPUT}" text)
string(FIND "${text}" ")BKPROFILE\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )BKPROFILE\"")
endif()
file(WRITE "${OUTPUT}" "// Generated from platform/vboard/default_profile.json at build time; do not edit.\n"
                       "#include <string_view>\n"
                       "namespace vboard {\n"
                       "extern const std::string_view kDefaultProfileText;\n"
                       "const std::string_view kDefaultProfileText = R\"BKPROFILE(")
file(APPEND "${OUTPUT}" "${text}")
file(APPEND "${OUTPUT}" ")BKPROFILE\";\n}  // namespace vboard\n")
