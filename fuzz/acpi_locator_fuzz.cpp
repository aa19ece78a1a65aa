// The ACPI table locator, the BIOS mailbox lookup and the update library's DSDT name lookups
// over firmware tables the input makes.
//
// Input: a mode byte (which signature to look for besides FACP, DSDT and FACS), a 16-bit
// place and length for bytes put into the 128 KiB BIOS area (where the RSDP is searched),
// and the rest as the contents of the board's ACPI table region. The board has no
// firmware-table service, so every lookup walks the tables in memory: the deliverables'
// own parsing sees every byte. Every lookup must leave no mapping open.
//
// The mailbox is compiled into this harness so that its cached address can be cleared with
// the table locator's cache before each input, as a fresh load of the plug-in starts.
#include <cstring>

#include "fuzz_board.h"
#include "fwaccess/bios_mailbox.cpp"  // NOLINT: the cached address is file-local
#include "updater/dsdt_record.h"

namespace {

using fuzzsupport::InputReader;

constexpr uint64_t kBiosArea = 0xE0000, kBiosAreaSize = 0x20000;
constexpr uint32_t kExtraSignatures[] = {AcpiSignature("SSDT"), AcpiSignature("APIC"),
                                         AcpiSignature("RSDT"), 0};
// "Setup", the variable the plug-in reads most.
constexpr char16_t kSetup[] = u"Setup";
constexpr VENDOR_GUID kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

struct Fixture {
  vboard::Board* board;
  vboard::MemoryRegion* tables;
};

Fixture& Board() {
  static Fixture f = [] {
    vboard::Board& board = fuzzsupport::OpenQuietBoard({{"acpi", {{"firmware_table_service", false}}}});
    vboard::MemoryRegion* tables = board.memory().covering(0x7FF00000, 1);
    if (tables == nullptr) std::abort();
    return Fixture{&board, tables};
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = Board();
  InputReader in(data, size);
  const uint8_t mode = in.u8();
  const uint32_t place = uint32_t(in.u16()) * 2 % kBiosAreaSize;
  size_t bios_len = 0;
  const uint8_t* bios = in.bytes(in.u16(), &bios_len);
  bios_len = std::min<size_t>(bios_len, kBiosAreaSize - place);

  uint8_t* area = f.board->memory().pointer(kBiosArea, kBiosAreaSize);
  std::memset(area, 0, kBiosAreaSize);
  std::memcpy(area + place, bios, bios_len);
  std::fill(f.tables->bytes.begin(), f.tables->bytes.end(), 0);
  size_t table_len = 0;
  const uint8_t* tables = in.bytes(f.tables->bytes.size(), &table_len);
  std::memcpy(f.tables->bytes.data(), tables, table_len);

  g_firmware_cache = {};
  g_mailbox_address = 0;

  static uint8_t copy[4096];
  GetAcpiTable(AcpiSignature("FACP"), copy, sizeof copy);
  FindAcpiTable(AcpiSignature("DSDT"));
  FindAcpiTable(AcpiSignature("FACS"));
  FindAcpiTable(kExtraSignatures[mode % std::size(kExtraSignatures)]);
  GetPmEventPort();
  GetFacsAddress();
  fuzzsupport::RequireReleased(*f.board, 0, "the table lookups");

  VARIABLE_FIELD field = {kSetup, kSetupGuid, 2, 1, 0};
  field.value = MailboxGetVariable(field) & 0xFF;
  MailboxSetVariable(field);  // the value it holds: the board keeps its state
  fuzzsupport::RequireReleased(*f.board, 0, "the mailbox exchange");

  DsdtRecord record;
  if (FindDsdtRecord("FLHB", 32, record)) ReleaseDsdtRecord(record);
  if (FindDsdtRecord("ANVM", 24, record)) ReleaseDsdtRecord(record);
  fuzzsupport::RequireReleased(*f.board, 0, "the DSDT name lookups");
  if (f.board->memory().live_allocations() != 0) {
    std::fprintf(stderr, "the DSDT name lookups left %zu physical buffers\n",
                 f.board->memory().live_allocations());
    std::abort();
  }
  return 0;
}
