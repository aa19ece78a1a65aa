// Paths as users give them, also under Wine (state_dir.h).
#include "state_dir.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vboard {

std::filesystem::path StatePathFromText(const std::string& text) {
#if defined(_WIN32)
  // Wine's kernel32 converts Unix paths; Windows itself has no such call.
  using ToDos = wchar_t*(__cdecl*)(const char*);
  static const ToDos to_dos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (to_dos && !text.empty() && text.front() == '/') {
    if (wchar_t* dos = to_dos(text.c_str())) {
      std::filesystem::path path(dos);
      HeapFree(GetProcessHeap(), 0, dos);
      return path;
    }
  }
#endif
  return std::filesystem::path(text);
}

}  // namespace vboard
