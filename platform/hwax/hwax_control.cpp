// The control interface for hosts and tests: plain C over vboard, no exception escapes.
#include "hwax_control.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../vboard/board.h"
#include "../vboard/devices/flash_service.h"
#include "../vboard/devices/secure_flash.h"
#include "../vboard/devices/spi_flash.h"
#include "firmware/capsule.h"
#include "../vboard/profile.h"
#include "../vboard/state_dir.h"
#include "driver_board.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/profile_source.h"

namespace {

// One string for the whole process, shared by all threads, so a reason set by one call is replaced
// by the next call that sets or clears it.
std::string& LastError() {
  static std::string text;
  return text;
}

// Turns a throwing body into the C result: 1 when it returns, 0 when it throws, with the reason
// kept in LastError. Success clears the text, so an old reason never outlives a good call made
// through here. Functions below with their own try block do not clear it, and an earlier reason
// can still stand after they succeed.
template <class F>
int Try(F&& body) {
  try {
    body();
    LastError().clear();
    return 1;
  } catch (const std::exception& e) {
    LastError() = e.what();
  } catch (...) {
    LastError() = "unknown error";
  }
  return 0;
}

// The flash views HwaxMapFlash handed out, each with what keeps it mapped. Never destroyed:
// a view may be ended from another static's destructor.
struct OpenFlashViews {
  std::mutex lock;
  // Keyed by the address the host was given, since that is all HwaxUnmapFlash gets back. Dropping
  // the shared_ptr lets go of the memory behind the view.
  std::map<const void*, std::shared_ptr<void>> open;
};
OpenFlashViews& FlashViews() {
  static OpenFlashViews* views = new OpenFlashViews;
  return *views;
}

// Returns the full length without the NUL, even when the copy is cut, so a host can call with a
// null buffer first and then allocate the result plus one. With 10 characters and a size of 4, it
// copies 3 and a NUL and returns 10; a size of 1 yields just the NUL.
size_t CopyOut(const std::string& text, char* buffer, size_t size) {
  if (buffer && size) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

}  // namespace

extern "C" {

HWAX_API int HwaxOpenBoard(const char* dir) {
  return Try([&] {
    // An empty string is refused like null.
    if (!dir || !*dir) throw std::invalid_argument("HwaxOpenBoard: no state directory given");
    hwax::ForgetDriverBoard();
    vboard::OpenDirectory(vboard::StatePathFromText(dir));
  });
}

HWAX_API int HwaxOpenBoardToRead(const char* dir) {
  return Try([&] {
    if (!dir || !*dir) throw std::invalid_argument("HwaxOpenBoardToRead: no state directory given");
    hwax::ForgetDriverBoard();
    vboard::OpenDirectory(vboard::StatePathFromText(dir), vboard::Access::kRead);
  });
}

HWAX_API int HwaxOpenProfile(const char* profile_json) {
  return Try([&] {
    if (!profile_json) throw std::invalid_argument("HwaxOpenProfile: no profile given");
    hwax::ForgetDriverBoard();
    vboard::OpenProfileText(profile_json, "profile");
  });
}

HWAX_API int HwaxResetBoard(void) {
  return Try([] {
    hwax::ForgetDriverBoard();  // from here on the board is the control interface's
    vboard::Board& b = vboard::Current();
    // An empty state directory marks an in-memory board: it is rebuilt from its own profile, and
    // nothing on disk is touched.
    if (b.state_dir().empty()) {
      vboard::OpenProfile(nlohmann::json(b.profile()), b.source());
    } else {
      // Held by value because the path is still needed after the board it came from is replaced.
      // The saved state is reset before the directory is opened, so the new board starts from the
      // reset state.
      std::filesystem::path dir = b.state_dir();
      vboard::ResetDirectory(dir);
      vboard::OpenDirectory(dir);
    }
  });
}

HWAX_API int HwaxSaveBoard(void) {
  return Try([] {
    hwax::DriverOperation operation;  // the driver's own board saves under its lock
    operation.board().save();
  });
}

// The pointer leads into the shared string: the host must not free it, and must copy the text if
// it needs it past the next call.
HWAX_API const char* HwaxLastError(void) { return LastError().c_str(); }

// A failure looks like an empty trace, with 0 returned and an empty string in the buffer; the
// reason goes to LastError.
HWAX_API size_t HwaxTraceJson(char* buffer, size_t size) {
  try {
    return CopyOut(vboard::Current().trace().json_lines(), buffer, size);
  } catch (const std::exception& e) {
    LastError() = e.what();
    return CopyOut("", buffer, size);
  }
}

HWAX_API void HwaxClearTrace(void) {
  Try([] { vboard::Current().trace().clear(); });
}

HWAX_API void HwaxSetTraceEnabled(int enabled) {
  Try([&] { vboard::Current().trace().set_enabled(enabled != 0); });
}

HWAX_API uint32_t HwaxOpenMappings(void) {
  try {
    // A failure also answers 0 and leaves LastError as it was.
    return static_cast<uint32_t>(vboard::Current().memory().open_mappings().size());
  } catch (...) {
    return 0;
  }
}

HWAX_API uint32_t HwaxUnmapErrors(void) {
  try {
    return vboard::Current().memory().unmap_errors();
  } catch (...) {
    return 0;
  }
}

HWAX_API int HwaxAddFault(const char* fault_json) {
  return Try([&] {
    if (!fault_json) throw std::invalid_argument("HwaxAddFault: no rule given");
    nlohmann::json rule = vboard::ParseProfileText(fault_json, "fault rule");
    try {
      vboard::Current().add_fault(rule);
    } catch (const vboard::SettingError& e) {
      // Rethrown with a prefix so the host can tell that the rule it passed was refused; Try then
      // stores this text.
      throw std::invalid_argument("fault rule: " + std::string(e.what()));
    }
  });
}

HWAX_API int HwaxBoardHalted(char* detail, size_t size) {
  try {
    const std::optional<vboard::BoardHalt>& halt = vboard::Current().halted();
    // The buffer is written in either case, so a running board leaves an empty string there, not
    // stale text.
    CopyOut(halt ? halt->detail : std::string(), detail, size);
    return halt ? halt->kind : 0;
  } catch (const std::exception& e) {
    LastError() = e.what();
    CopyOut("", detail, size);
    return 0;
  }
}

HWAX_API void HwaxSetHaltCallback(HWAX_HALT_FN callback) {
  Try([&] {
    if (!callback) {
      vboard::Current().set_halt_handler(nullptr);
      return;
    }
    // The function pointer is captured by value because the handler runs long after this call
    // returns. The detail text belongs to the halt record, so a host that wants to keep it copies
    // it.
    vboard::Current().set_halt_handler(
        [callback](const vboard::BoardHalt& halt) { callback(halt.kind, halt.detail.c_str()); });
  });
}

HWAX_API size_t HwaxDebugOutput(char* buffer, size_t size) {
  try {
    std::string text;
    // No separator is added: line breaks appear just where the captured text has them.
    for (const std::string& line : vboard::Current().debug_lines()) text += line;
    return CopyOut(text, buffer, size);
  } catch (const std::exception& e) {
    LastError() = e.what();
    return CopyOut("", buffer, size);
  }
}

HWAX_API size_t HwaxDefaultStateDir(char* buffer, size_t size) {
  try {
    return CopyOut(vboard::DefaultStateDir().string(), buffer, size);
  } catch (const std::exception& e) {
    LastError() = e.what();
    return CopyOut("", buffer, size);
  }
}

HWAX_API int HwaxReadFlash(uint32_t offset, void* buffer, uint32_t size) {
  return Try([&] {
    vboard::SpiFlash* flash = vboard::Current().find<vboard::SpiFlash>();
    if (!flash) throw std::invalid_argument("HwaxReadFlash: the board has no SPI flash");
    // The null test comes first, so a null buffer never reaches the read.
    if (!buffer || !flash->read(offset, static_cast<uint8_t*>(buffer), size))
      throw std::invalid_argument("HwaxReadFlash: the range is outside the flash");
  });
}

HWAX_API const void* HwaxMapFlash(uint32_t* size) {
  const void* view = nullptr;
  Try([&] {
    vboard::SpiFlash* flash = vboard::Current().find<vboard::SpiFlash>();
    if (!flash) throw std::invalid_argument("HwaxMapFlash: the board has no SPI flash");
    vboard::AliasedBytes::Alias alias = flash->view();
    if (!alias.pointer) {
      // No aliases here: a copy stands in, kept alive the same way.
      auto copy = std::make_shared<std::vector<uint8_t>>(flash->contents());
      alias.pointer = copy->data();
      // The shared_ptr owns the vector, so the bytes stay at the same address until the view is
      // ended.
      alias.keep = copy;
    }
    view = alias.pointer;
    std::lock_guard<std::mutex> hold(FlashViews().lock);
    FlashViews().open.emplace(view, std::move(alias.keep));
    // Written only on success; after a failure the caller's size is unchanged.
    if (size) *size = flash->size();
  });
  return view;
}

HWAX_API void HwaxUnmapFlash(const void* view) {
  // Locals are destroyed in reverse order, so declaring this before the lock guard means the mutex
  // is released first and the mapping is taken down after it. Swapping the two lines would run the
  // release with the mutex held.
  std::shared_ptr<void> gone;  // released outside the lock
  std::lock_guard<std::mutex> hold(FlashViews().lock);
  auto it = FlashViews().open.find(view);
  // Null, an unknown address or a view already ended is ignored.
  if (it == FlashViews().open.end()) return;
  gone = std::move(it->second);
  FlashViews().open.erase(it);
}

HWAX_API int HwaxPendingCapsule(void) {
  try {
    vboard::SecureFlash* secure = vboard::Current().find<vboard::SecureFlash>();
    // A board without this device answers 0, the same as one with nothing pending.
    return secure && secure->has_pending() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

HWAX_API int HwaxClearNvScheduled(void) {
  try {
    vboard::FlashService* service = vboard::Current().find<vboard::FlashService>();
    return service && service->clear_nv_pending() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

HWAX_API size_t HwaxBuildCapsule(const void* rom, size_t rom_size, void* capsule, size_t capsule_size) {
  size_t written = 0;
  Try([&] {
    if (!rom || !capsule) throw std::invalid_argument("HwaxBuildCapsule: no ROM image or no capsule buffer");
    if (capsule_size < firmware::kCapsuleImageSize)
      throw std::invalid_argument("HwaxBuildCapsule: the capsule buffer is too small");
    const uint8_t* bytes = static_cast<const uint8_t*>(rom);
    std::vector<uint8_t> built = firmware::BuildCapsule(std::vector<uint8_t>(bytes, bytes + rom_size),
                                                                vboard::CapsuleKeyOf(vboard::Current()));
    std::memcpy(capsule, built.data(), built.size());
    written = built.size();
  });
  return written;
}

HWAX_API int HwaxCapsuleTagState(const void* capsule, size_t size) {
  try {
    if (!capsule) return -1;
    switch (firmware::CheckCapsuleTag(static_cast<const uint8_t*>(capsule), size,
                                              vboard::CapsuleKeyOf(vboard::Current()))) {
      case firmware::TagState::kValid: return 0;
      case firmware::TagState::kMissing: return 1;
      case firmware::TagState::kMismatch: return 2;
    }
  } catch (const std::exception& e) {
    LastError() = e.what();
  }
  return -1;
}

HWAX_API size_t HwaxHaltSaveError(char* buffer, size_t size) {
  try {
    const std::optional<vboard::BoardHalt>& halt = vboard::Current().halted();
    // A board that has not halted and one whose save succeeded both give an empty string;
    // HwaxBoardHalted tells them apart.
    return CopyOut(halt ? halt->save_error : std::string(), buffer, size);
  } catch (const std::exception& e) {
    LastError() = e.what();
    return CopyOut("", buffer, size);
  }
}

}  // extern "C"
