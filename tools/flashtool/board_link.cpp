// Thin C++ over the driver's control interface.
#include "board_link.h"

#include <utility>

#include "errors.h"
#include "platform/hwax/hwax_control.h"

namespace flashtool::board {

namespace {

// Capacity of the buffer BuildCapsule offers: 0x01000000 bytes (16 MiB) for the ROM image and
// 0x1000 (4 KiB) beyond it.
constexpr size_t kCapsuleSize = 0x01001000;

void Require(int ok, const std::string& what) {
  if (!ok) throw UsageError(what + ": " + HwaxLastError());
}

// A text the control interface copies out: asked for its length first.
template <class F>
std::string Text(F&& copy) {
  // The first call only measures, without the terminator. For a length of 5 the second call is
  // given 6 bytes, the last being the string's own terminator slot.
  std::string text(copy(nullptr, 0), '\0');
  copy(text.data(), text.size() + 1);
  return text;
}

}  // namespace

std::filesystem::path DefaultDir() { return Text(HwaxDefaultStateDir); }

void Open(const std::filesystem::path& dir, bool to_read) {
  Require((to_read ? HwaxOpenBoardToRead : HwaxOpenBoard)(dir.string().c_str()), "cannot open the board");
}

void Save() {
  // This is a runtime_error, not the UsageError that Require throws, so a handler for UsageError
  // alone does not catch it.
  if (!HwaxSaveBoard()) throw std::runtime_error(std::string("cannot save the board: ") + HwaxLastError());
}

void SetTrace(bool enabled) {
  // The clearing happens for both values, so switching the trace off also discards it; TraceJson
  // has to be called before that.
  HwaxClearTrace();
  HwaxSetTraceEnabled(enabled ? 1 : 0);
}

std::string TraceJson() { return Text(HwaxTraceJson); }

std::vector<uint8_t> ReadFlash(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  Require(HwaxReadFlash(0, bytes.data(), size), "cannot read the board's flash");
  return bytes;
}

FlashImage::FlashImage(FlashImage&& other) noexcept : data_(other.data_), size_(other.size_) {
  // The source gives up its pointer so that the mapping is released once, by the new holder.
  other.data_ = nullptr;
  other.size_ = 0;
}

FlashImage& FlashImage::operator=(FlashImage&& other) noexcept {
  // Without this test a self-assignment would unmap the very flash it is meant to keep. After
  // release() this object is empty, so the swaps leave `other` empty.
  if (this != &other) {
    release();
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }
  return *this;
}

void FlashImage::release() {
  if (data_) HwaxUnmapFlash(data_);
  // Clearing the pointer lets a caller release early: the destructor's later call then finds
  // nothing to unmap.
  data_ = nullptr;
  size_ = 0;
}

FlashImage MapFlash() {
  FlashImage image;
  image.data_ = static_cast<const uint8_t*>(HwaxMapFlash(&image.size_));
  // When the mapping fails, the throw destroys an image whose pointer is null, so no unmap is
  // attempted.
  Require(image.data_ != nullptr, "cannot read the board's flash");
  return image;
}

bool PendingCapsule() { return HwaxPendingCapsule() != 0; }
bool ClearNvScheduled() { return HwaxClearNvScheduled() != 0; }

std::vector<uint8_t> BuildCapsule(const std::vector<uint8_t>& rom) {
  std::vector<uint8_t> capsule(kCapsuleSize);
  size_t size = HwaxBuildCapsule(rom.data(), rom.size(), capsule.data(), capsule.size());
  // A size of 0 is the failure signal; any other value is the length actually used, to which the
  // buffer is then cut.
  Require(size != 0, "cannot build the capsule");
  capsule.resize(size);
  return capsule;
}

std::string TagState(const uint8_t* capsule, size_t size) {
  switch (HwaxCapsuleTagState(capsule, size)) {
    case 0: return "valid";
    case 1: return "missing";
    case 2: return "mismatch";
  }
  // Any state other than the three above means the check itself failed, which is kept apart from a
  // bad tag.
  throw UsageError(std::string("cannot check the capsule's tag: ") + HwaxLastError());
}

void OnHalt(HWAX_HALT_FN handler) { HwaxSetHaltCallback(handler); }

std::string HaltSaveError() { return Text(HwaxHaltSaveError); }

}  // namespace flashtool::board
