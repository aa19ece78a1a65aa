// What the update carries over from the installed firmware, on mutated images: the record
// store merge, the "BSA_" block, and the read-back's firmware-volume header skip.
//
// Input: a selector byte, then for the merge and the "BSA_" block two areas (installed,
// image), each a 16-bit place and length and its bytes over erased flash (0xFF); for the
// header skip the bytes of two blocks written at the start of FV_MAIN.
//
// Each area is its own allocation, handed to the library as if it sat at its flash offset,
// so a read or write outside it is caught by ASan. The results are checked against what the
// update promises:
//   merge     answers no: the image is unchanged; yes: the installed header, the installed
//             records but "SICF", the image's "SICF" record, 0xFF to the end; merging again
//             changes nothing
//   BSA_      only the image block's data may change, and then to the installed data
//   header    a range written on a healthy flash reads back as the data, whatever the header
//             fields say
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_board.h"
#include "updater/bsa_carry_over.h"
#include "updater/flash_channel.h"
#include "updater/flash_service.h"
#include "updater/record_store.h"
#include "updater/region_writer.h"
#include "updater/update_state.h"

namespace {

using fuzzsupport::InputReader;

constexpr uint32_t kStoreAt = 0x564000, kStoreSize = 0x4000;
constexpr uint32_t kUsMainAt = 0x690000, kUsMainSize = 0x40000;
constexpr uint32_t kFvMainAt = 0x6D0000;
constexpr uint32_t kSicf = 0x46434953, kEnd = 0xFFFFFFFF;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// An area of `size` bytes of erased flash with the input's bytes at the place it names.
std::vector<uint8_t> Area(InputReader& in, uint32_t size) {
  std::vector<uint8_t> area(size, 0xFF);
  const uint32_t place = in.u16() % size;
  size_t n = 0;
  const uint8_t* bytes = in.bytes(std::min<uint32_t>(in.u16(), size - place), &n);
  std::memcpy(area.data() + place, bytes, n);
  return area;
}

// The records of a store as the merge reads them: [offset, span) pairs until the end tag;
// false when a record runs past the block.
bool Records(const std::vector<uint8_t>& s, std::vector<std::pair<uint32_t, uint32_t>>& out) {
  for (uint64_t at = 8; at < kStoreSize;) {
    if (at + 4 > kStoreSize) return false;
    if (Le32(&s[at]) == kEnd) return true;
    if (at + 8 > kStoreSize) return false;
    const uint64_t span = 8 + ((uint64_t(Le32(&s[at + 4])) + 3) & ~uint64_t(3));
    if (at + span > kStoreSize) return false;
    out.emplace_back(uint32_t(at), uint32_t(span));
    at += span;
  }
  return true;
}

// The merged block, or empty where the merge must answer no.
std::vector<uint8_t> ExpectedMerge(const std::vector<uint8_t>& installed, const std::vector<uint8_t>& image) {
  std::vector<std::pair<uint32_t, uint32_t>> image_records, installed_records;
  Records(image, image_records);  // the image's walk stops at its first bad record
  auto sicf = std::find_if(image_records.begin(), image_records.end(),
                           [&](auto r) { return Le32(&image[r.first]) == kSicf; });
  if (sicf == image_records.end()) return {};
  if (!Records(installed, installed_records)) return {};
  std::vector<uint8_t> out(installed.begin(), installed.begin() + 8);
  for (auto [at, span] : installed_records)
    if (Le32(&installed[at]) != kSicf) out.insert(out.end(), installed.begin() + at, installed.begin() + at + span);
  out.insert(out.end(), image.begin() + sicf->first, image.begin() + sicf->first + sicf->second);
  if (out.size() > kStoreSize) return {};
  out.resize(kStoreSize, 0xFF);
  return out;
}

void FuzzMerge(InputReader& in) {
  std::vector<uint8_t> installed = Area(in, kStoreSize), image = Area(in, kStoreSize);
  const std::vector<uint8_t> before = image, expected = ExpectedMerge(installed, image);
  const bool merged = MergeRecordStore(installed.data() - kStoreAt, image.data() - kStoreAt);
  if (merged != !expected.empty()) Fail(merged ? "merged a store it should have left" : "refused a store it should merge");
  if (!merged && image != before) Fail("the merge answered no but changed the image");
  if (merged && image != expected) Fail("the merged block is not the installed records plus the image's SICF");
  if (merged) {
    const std::vector<uint8_t> once = image;
    if (!MergeRecordStore(installed.data() - kStoreAt, image.data() - kStoreAt) || image != once)
      Fail("merging twice changed the block");
  }
}

void FuzzBsa(InputReader& in) {
  std::vector<uint8_t> installed = Area(in, kUsMainSize), image = Area(in, kUsMainSize);
  const std::vector<uint8_t> before = image;
  CarryOverBsaBlock(installed.data() - kUsMainAt, image.data() - kUsMainAt);
  if (image == before) return;
  auto find = [](const std::vector<uint8_t>& v) {
    static constexpr uint8_t kTag[] = {'B', 'S', 'A', '_'};
    return std::search(v.begin(), v.end(), std::begin(kTag), std::end(kTag)) - v.begin();
  };
  const size_t at = find(before), from = find(installed);
  if (at + 8 > kUsMainSize || from + 8 > kUsMainSize) Fail("the BSA_ data changed although a block is missing");
  const uint64_t length = Le32(&before[at + 4]);
  if (at + 8 + length > kUsMainSize || from + 8 + length > kUsMainSize || Le32(&installed[from + 4]) != length)
    Fail("the BSA_ data changed although the blocks cannot be carried over");
  for (size_t i = 0; i < kUsMainSize; ++i) {
    const bool data = i >= at + 8 && i < at + 8 + length;
    if (!data && image[i] != before[i]) Fail("the carry-over changed a byte outside the image's BSA_ data");
    if (data && image[i] != installed[from + 8 + (i - at - 8)]) Fail("the BSA_ data is not the installed data");
  }
}

void FuzzHeaderSkip(vboard::Board& board, InputReader& in) {
  std::vector<uint8_t> blocks(0x2000, 0xFF);
  size_t n = 0;
  const uint8_t* bytes = in.bytes(blocks.size(), &n);
  std::memcpy(blocks.data(), bytes, n);
  const UpdateState state = {};  // a real update: no flags, no callback
  if (OpenFlashChannel() != 0) Fail("the flash channel did not open on a healthy board");
  FlashEnable(state);
  WriteRange(state, kFvMainAt, blocks.data(), uint32_t(blocks.size()));
  FlashDisable(state);
  CloseFlashChannel();
  std::vector<uint8_t> flash(blocks.size());
  board.memory().read(0xFF000000 + kFvMainAt, flash.data(), flash.size());
  if (flash != blocks) Fail("a range written on a healthy flash does not read back as its data");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vboard::Board& board = fuzzsupport::OpenQuietBoard();
  // The secure-flash buffers stay mapped from the first open of the flash channel on.
  static size_t lasting = 0, lasting_buffers = 0;
  InputReader in(data, size);
  switch (in.u8() % 3) {
    case 0: FuzzMerge(in); break;
    case 1: FuzzBsa(in); break;
    case 2:
      FuzzHeaderSkip(board, in);
      if (lasting == 0) {
        lasting = board.memory().open_mappings().size();
        lasting_buffers = board.memory().live_allocations();
      }
      break;
  }
  fuzzsupport::RequireReleased(board, lasting, "a carry-over");
  if (board.memory().live_allocations() > lasting_buffers) Fail("a physical buffer was left allocated");
  return 0;
}
