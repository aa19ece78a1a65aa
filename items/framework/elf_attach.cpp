// Native builds: the ELF loader's constructor and destructor stand for the process attach
// and detach calls that Windows makes to the DLL entry point.
#if !defined(_WIN32)

#include "entry.h"

namespace {

__attribute__((constructor)) void ProcessAttach() {
  BoardItemsEntry(nullptr, kReasonProcessAttach, nullptr);
}

__attribute__((destructor)) void ProcessDetach() {
  BoardItemsEntry(nullptr, kReasonProcessDetach, nullptr);
}

}  // namespace

#endif
