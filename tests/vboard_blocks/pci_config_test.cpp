// PCI configuration space: a function the profile declares beside an absent one, read and
// written through the driver's mappings, and a function a device model adds with a hooked
// BAR.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/hwax/hwax.h"
#include "platform/vboard/board.h"
#include "platform/vboard/current_board.h"

namespace {

// Exercises PCI configuration space through the memory window at 0xC0000000, where a function's 4
// KiB sit at bus << 20 | device << 15 | function << 12. The helpers map one dword, copy it and
// unmap it; a write reaches the function at the unmap, not at the copy. A test first opens a
// board, whose functions come from the profile or from board.pci().add(), and then compares what
// the window, the trace and the memory object report.
constexpr HWAX_PHYS kEcam = 0xC0000000;

uint32_t ConfigRead(HWAX_PHYS function, uint32_t offset) {
  HWAX_HANDLE h = nullptr;
  auto* p = static_cast<uint8_t*>(MapPhysToLin(function + offset, 4, &h));
  EXPECT_NE(p, nullptr);
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  UnmapPhysicalMemory(h, p);
  return v;
}

void ConfigWrite(HWAX_PHYS function, uint32_t offset, uint32_t value) {
  HWAX_HANDLE h = nullptr;
  auto* p = static_cast<uint8_t*>(MapPhysToLin(function + offset, 4, &h));
  // ASSERT_NE returns from this helper alone, before the copy; the calling test carries on with
  // its next line.
  ASSERT_NE(p, nullptr);
  std::memcpy(p, &value, 4);
  UnmapPhysicalMemory(h, p);
}

TEST(PciConfig, ADeclaredFunctionAnswersBesideAnAbsentOne) {
  vboard::Board& board = vboard::OpenProfileText(R"({"version": 1, "pci": {"functions": [
      {"address": "00:1f.4", "vendor": "0x8086", "device": "0xA323",
       "registers": [{"offset": "0x08", "hex": "10 00 05 0C"}, {"offset": "0x40", "hex": "01 00 00 00"}]}]}})");
  // For 00:1f.4 the offset is 0xF8000 | 0x4000 = 0xFC000, so the function starts at 0xC00FC000.
  const HWAX_PHYS smbus = kEcam + (31 << 15 | 4 << 12);
  const HWAX_PHYS absent = kEcam + (31 << 15 | 3 << 12);
  // The vendor id fills the low 16 bits and the device id the high 16.
  EXPECT_EQ(ConfigRead(smbus, 0x00), 0xA3238086u);
  // The profile lists bytes in address order, so "10 00 05 0C" reads as 0x0C050010.
  EXPECT_EQ(ConfigRead(smbus, 0x08), 0x0C050010u);
  EXPECT_EQ(ConfigRead(absent, 0x00), 0xFFFFFFFFu) << "an absent function reads all ones";
  EXPECT_EQ(ConfigRead(kEcam + (1u << 20), 0x00), 0xFFFFFFFFu) << "so does a bus with nothing on it";

  ConfigWrite(smbus, 0x40, 0x00000011);
  EXPECT_EQ(ConfigRead(smbus, 0x40), 0x11u);
  ConfigWrite(smbus, 0x00, 0x12345678);
  EXPECT_EQ(ConfigRead(smbus, 0x00), 0xA3238086u) << "the ids are read-only";
  ConfigWrite(absent, 0x40, 0x11);
  EXPECT_EQ(ConfigRead(absent, 0x40), 0xFFFFFFFFu);

  const auto writes = board.trace().of("config write");
  // The two are the write to 0x40 and the one to the read-only ids: it is traced although it
  // changes nothing. The write to the absent function leaves no event.
  ASSERT_EQ(writes.size(), 2u) << "only the present function's registers see writes";
  EXPECT_EQ(writes[0].args["function"], "00:1f.4");
  EXPECT_EQ(writes[0].args["offset"], "0x40");
}

TEST(PciConfig, ADeviceModelImplementsABarWithAHook) {
  vboard::Board& board = vboard::OpenProfileText(R"({"version": 1})");
  // An I/O BAR of 32 ports: a write of all ones reads back the size mask.
  uint32_t bar = 0xEFA1;
  vboard::PciFunction& f = board.pci().add({0, 31, 4}, 0x8086, 0xA323);
  f.hook(0x20, {.read = [&] { return bar; },
                .write = [&](uint32_t value, uint32_t lanes) {
                  bar = ((bar & ~lanes) | ((value & lanes) & ~0x1Fu)) | 1;
                }});
  const HWAX_PHYS at = kEcam + (31 << 15 | 4 << 12);
  ConfigWrite(at, 0x20, 0xFFFFFFFF);
  EXPECT_EQ(ConfigRead(at, 0x20), 0xFFFFFFE1u);
  ConfigWrite(at, 0x20, 0x0000EFA0);
  EXPECT_EQ(ConfigRead(at, 0x20), 0xEFA1u);
  EXPECT_EQ(board.memory().read_value(at + 0x21, 1), 0xEFu) << "a byte read takes its lane of the hooked dword";
  EXPECT_EQ(board.memory().read_value(at + 0x1F, 2), 0xA100u) << "an access across dwords is taken lane by lane";

  EXPECT_THROW(board.pci().add({0, 31, 4}, 0x8086, 0), std::logic_error);
}

// One mapping of bus 0 (1 MiB) spans the present functions and the window between them, as
// on real hardware: each function's registers where it sits, all ones elsewhere, and a write
// through the mapping reaches the function at unmap.
TEST(PciConfig, AMappingOfAWholeBusSpansItsFunctions) {
  vboard::Board& board = vboard::OpenProfileText(R"({"version": 1, "pci": {"functions": [
      {"address": "00:00.0", "vendor": "0x8086", "device": "0x7F00"},
      {"address": "00:1f.4", "vendor": "0x8086", "device": "0xA323"}]}})");
  HWAX_HANDLE h = nullptr;
  // 1 MiB is one bus: 32 devices of 8 functions with 4 KiB each.
  auto* bus0 = static_cast<uint8_t*>(MapPhysToLin(kEcam, 0x100000, &h));
  ASSERT_NE(bus0, nullptr);
  uint32_t v = 0;
  std::memcpy(&v, bus0, 4);
  EXPECT_EQ(v, 0x7F008086u);
  std::memcpy(&v, bus0 + (3 << 15), 4);
  EXPECT_EQ(v, 0xFFFFFFFFu) << "no function at 0:3.0";
  std::memcpy(&v, bus0 + (31 << 15 | 4 << 12), 4);
  EXPECT_EQ(v, 0xA3238086u);
  bus0[(31 << 15 | 4 << 12) + 0x40] = 0x5A;
  EXPECT_EQ(UnmapPhysicalMemory(h, bus0), 1);
  EXPECT_EQ(board.memory().read_value(kEcam + (31 << 15 | 4 << 12) + 0x40, 1), 0x5Au);
  // The range starts halfway into the function's 4 KiB and ends halfway into the next slot, so the
  // function would be mapped in part.
  EXPECT_EQ(MapPhysToLin(kEcam + (31 << 15 | 4 << 12) + 0x800, 0x1000, &h), nullptr) << "a function cut by the range: no single view";
}

TEST(PciConfig, ProfileMistakesAreNamed) {
  // Device 32 is one past the highest number, 31. In the last case 0xFFE plus 3 bytes ends at
  // 0x1001, one byte past 0x1000.
  struct {
    const char* profile;
    const char* error;
  } cases[] = {
      {R"({"version": 1, "pci": {"functions": [{"address": "0:32.0", "vendor": 1, "device": 2}]}})",
       "/pci/functions/0/address: a PCI function is written bus:device.function"},
      {R"({"version": 1, "pci": {"functions": [{"address": "00:01.0", "vendor": 1, "device": 2},
                                               {"address": "00:01.0", "vendor": 1, "device": 2}]}})",
       "/pci/functions/1/address: function 00:01.0 is listed twice"},
      {R"({"version": 1, "pci": {"functions": [{"address": "00:01.0", "vendor": 1, "device": 2,
          "registers": [{"offset": "0xFFE", "hex": "01 02 03"}]}]}})",
       "/pci/functions/0/registers/0/hex: runs past the 4 KiB configuration space"},
  };
  for (const auto& c : cases) {
    try {
      vboard::OpenProfileText(c.profile);
      ADD_FAILURE() << "accepted: " << c.profile;
    } catch (const vboard::ProfileError& e) {
      // Matched as a substring, so text before or after the path and reason does not matter.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
