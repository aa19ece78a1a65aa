// The board firmware's ACPI tables, built from the profile's "acpi" section.
//
// An RSDP ("RSD PTR ", revision 0) sits in the 128 KiB BIOS area from 0xE0000 at the
// profile's offset. The RSDT, FACS, FADT, filler tables and DSDT follow one another in a
// table region at "tables_base", which leaves 4 KiB after the last table so that a reader may
// map a full page at any of them. Every checksum is right. The DSDT's AML carries the
// profile's named 32-bit integers (Name (RAMB, 0x7FE00000) encodes as 08 'RAMB' 0C and the
// value), between optional raw AML before and after them.
//
// Any table may come from a file or hex text instead (a table dumped from a real machine).
// The board places it at its own address, so a FADT's FIRMWARE_CTRL, DSDT and X_DSDT are
// pointed at the board's FACS and DSDT (unless "keep_addresses"), and SMI_CMD and
// PM1a_EVT_BLK are replaced only where the profile's "fadt" names them. A "length" override
// rewrites a table's header Length (for tests of firmware that lies about it). Checksums are
// recomputed after every change.
//
// The operating system's firmware-table service (GetSystemFirmwareTable, provider 'ACPI') is
// installed through the board's hook unless "firmware_table_service" is false. It answers
// from the tables in memory as they are at the time of the call: the tables the RSDT lists
// and the DSDT, by signature; the table's size when it fits (copied), the size without
// copying when the buffer is too small, 0 for an unknown signature or another provider. A
// fault rule {"op": "GetSystemFirmwareTable"} (optionally with the table signature as
// "address") makes it answer 0.
#include "acpi_tables.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "../board.h"
#include "../device_registry.h"
#include "../profile.h"
#include "../le_fields.h"

namespace vboard {

namespace {

constexpr uint64_t kBiosAreaBase = 0xE0000;
constexpr uint64_t kBiosAreaSize = 0x20000;
constexpr uint64_t kDefaultRsdpOffset = 0x104A0;
constexpr uint64_t kDefaultTablesBase = 0x7FF00000;
constexpr uint64_t kDefaultPm1aEventBlock = 0x1800;
constexpr uint64_t kDefaultSmiCommandPort = 0xB2;
constexpr uint32_t kAcpiProvider = 0x41435049;  // 'ACPI'

constexpr size_t kRsdpSize = 20;
constexpr size_t kHeaderSize = 36;
constexpr size_t kFadtSize = 276;
constexpr size_t kFacsSize = 64;
constexpr size_t kReaderSlack = 0x1000;

constexpr size_t kFadtFirmwareCtrl = 36;
constexpr size_t kFadtDsdt = 40;
constexpr size_t kFadtSmiCommand = 48;
constexpr size_t kFadtPm1aEventBlock = 56;
constexpr size_t kFadtXFirmwareCtrl = 132;
constexpr size_t kFadtXDsdt = 140;

constexpr uint8_t kAmlNameOp = 0x08;
constexpr uint8_t kAmlDWordPrefix = 0x0C;

using Bytes = std::vector<uint8_t>;

// A FADT field, 0 when a short table from a file lacks it.
uint32_t FieldOf(const Bytes& b, size_t at) { return at + 4 > b.size() ? 0 : le::Get32(&b[at]); }
void PutText(Bytes& b, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) b[at + i] = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
}
uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Byte `at` makes the sum of the first `length` bytes 0.
void FixChecksum(Bytes& b, size_t at, size_t length) {
  b[at] = 0;
  uint8_t sum = 0;
  for (size_t i = 0; i < length && i < b.size(); ++i) sum = uint8_t(sum + b[i]);
  b[at] = uint8_t(-sum);
}

Bytes TableHeader(const std::string& signature, size_t length, uint8_t revision) {
  Bytes b(length, 0);
  PutText(b, 0, signature, 4);
  le::Put32(&b[4], uint32_t(length));
  b[8] = revision;
  PutText(b, 10, "VBOARD", 6);
  PutText(b, 16, "VBRDTBL", 8);
  le::Put32(&b[24], 1);
  PutText(b, 28, "VBRD", 4);
  le::Put32(&b[32], 0x20240101);
  return b;
}

// --- settings --------------------------------------------------------------------------------

struct TableSource {
  std::optional<Bytes> bytes;       // from "file" or "hex"
  std::optional<uint32_t> length;   // header Length override
  bool keep_addresses = false;      // a FADT from a file keeps its own FACS/DSDT addresses
};

struct NamedInteger {
  std::string name;
  uint32_t value;
};

struct AcpiSettings {
  uint64_t rsdp_offset = kDefaultRsdpOffset;
  uint64_t tables_base = kDefaultTablesBase;
  bool firmware_table_service = true;
  std::string fadt_signature = "FACP";
  std::optional<uint32_t> smi_cmd, pm1a_evt_blk, firmware_ctrl, dsdt_address;
  std::vector<NamedInteger> names;
  Bytes aml_before, aml_after;
  uint32_t filler_entries = 0;
  std::map<std::string, TableSource> tables;  // by role: rsdt, fadt, facs, dsdt
};

constexpr const char* kTableRoles[] = {"rsdt", "fadt", "facs", "dsdt"};

bool ValidName(const std::string& name) {
  if (name.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char c = name[i];
    bool ok = (c >= 'A' && c <= 'Z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

Bytes ReadTableFile(const ProfileNode& file) {
  std::error_code ec;
  if (std::filesystem::exists(file.text(), ec) && !std::filesystem::is_regular_file(file.text(), ec))
    file.fail("\"" + file.text() + "\" is not a regular file (a table file holds the table's bytes)");
  std::ifstream in(file.text(), std::ios::binary);
  if (!in) file.fail("cannot read \"" + file.text() + "\" (paths are taken relative to the current folder)");
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

AcpiSettings ReadSettings(const ProfileNode& acpi, uint64_t default_smi_port) {
  AcpiSettings s;
  acpi.expect_object({"rsdp_offset", "tables_base", "firmware_table_service", "fadt", "dsdt", "rsdt", "tables"});
  s.rsdp_offset = acpi.unsigned_or("rsdp_offset", kDefaultRsdpOffset, kBiosAreaSize - kRsdpSize);
  s.tables_base = acpi.unsigned_or("tables_base", kDefaultTablesBase, 0xFFFFFFFF);
  if (s.tables_base % 16) acpi["tables_base"].fail("tables start on a 16-byte boundary");
  s.firmware_table_service = acpi.boolean_or("firmware_table_service", true);
  s.smi_cmd = uint32_t(default_smi_port);
  s.pm1a_evt_blk = uint32_t(kDefaultPm1aEventBlock);
  bool explicit_smi = false, explicit_pm1a = false;
  if (acpi.has("fadt")) {
    ProfileNode f = acpi["fadt"];
    f.expect_object({"signature", "smi_cmd", "pm1a_evt_blk", "firmware_ctrl", "dsdt"});
    s.fadt_signature = f.text_or("signature", "FACP");
    if (s.fadt_signature.size() != 4) f["signature"].fail("a table signature has four characters");
    if (f.has("smi_cmd")) s.smi_cmd = uint32_t(f["smi_cmd"].unsigned_value(0xFFFFFFFF)), explicit_smi = true;
    if (f.has("pm1a_evt_blk"))
      s.pm1a_evt_blk = uint32_t(f["pm1a_evt_blk"].unsigned_value(0xFFFFFFFF)), explicit_pm1a = true;
    if (f.has("firmware_ctrl")) s.firmware_ctrl = uint32_t(f["firmware_ctrl"].unsigned_value(0xFFFFFFFF));
    if (f.has("dsdt")) s.dsdt_address = uint32_t(f["dsdt"].unsigned_value(0xFFFFFFFF));
  }
  if (acpi.has("dsdt")) {
    ProfileNode d = acpi["dsdt"];
    d.expect_object({"names", "aml_before", "aml_after"});
    if (d.has("names")) {
      ProfileNode names = d["names"];
      names.expect_array();
      for (size_t i = 0; i < names.size(); ++i) {
        ProfileNode n = names.at(i);
        n.expect_object({"name", "value"});
        std::string name = n["name"].text();
        if (!ValidName(name)) n["name"].fail("an AML name is four characters A-Z, 0-9 or _, not starting with a digit");
        s.names.push_back({name, uint32_t(n["value"].unsigned_value(0xFFFFFFFF))});
      }
    }
    if (d.has("aml_before")) s.aml_before = d["aml_before"].hex_bytes();
    if (d.has("aml_after")) s.aml_after = d["aml_after"].hex_bytes();
  }
  if (acpi.has("rsdt")) {
    ProfileNode r = acpi["rsdt"];
    r.expect_object({"filler_entries"});
    s.filler_entries = uint32_t(r.unsigned_or("filler_entries", 0, 4096));
  }
  if (acpi.has("tables")) {
    ProfileNode t = acpi["tables"];
    t.expect_object({"rsdt", "fadt", "facs", "dsdt"});
    for (const char* role : kTableRoles) {
      if (!t.has(role)) continue;
      ProfileNode table = t[role];
      table.expect_object({"file", "hex", "length", "keep_addresses"});
      TableSource src;
      if (table.has("file") && table.has("hex")) table.fail("give either \"file\" or \"hex\", not both");
      if (table.has("file")) src.bytes = ReadTableFile(table["file"]);
      if (table.has("hex")) src.bytes = table["hex"].hex_bytes();
      if (src.bytes && src.bytes->size() < 8) table.fail("a table has at least its signature and length");
      if (table.has("length")) src.length = uint32_t(table["length"].unsigned_value(0xFFFFFFFF));
      src.keep_addresses = table.boolean_or("keep_addresses", false);
      s.tables[role] = std::move(src);
    }
  }
  // A table from a file keeps its own SMI_CMD and PM1a_EVT_BLK unless the profile names them.
  if (s.tables.count("fadt") && s.tables["fadt"].bytes) {
    if (!explicit_smi) s.smi_cmd.reset();
    if (!explicit_pm1a) s.pm1a_evt_blk.reset();
  }
  return s;
}

void CheckAcpi(const ProfileNode& acpi) { ReadSettings(acpi, kDefaultSmiCommandPort); }

// --- the device ------------------------------------------------------------------------------

class AcpiTables : public Device, public AcpiTablesApi {
 public:
  AcpiTables(Board& board, AcpiSettings settings) : board_(board), s_(std::move(settings)) {}

  void attach(Board& board) override {
    Layout();
    PlaceRsdp(board);
    PlaceTables(board);
    if (s_.firmware_table_service) {
      board.set_firmware_table_service([this](uint32_t provider, uint32_t id, void* buffer, uint32_t size) {
        return Serve(provider, id, buffer, size);
      });
    }
  }

  uint64_t table_address(const std::string& role) const override {
    auto it = address_.find(role);
    return it == address_.end() ? 0 : it->second;
  }
  uint32_t fadt_firmware_ctrl() const override { return FieldOf(fadt_, kFadtFirmwareCtrl); }
  uint32_t fadt_pm1a_event_block() const override { return FieldOf(fadt_, kFadtPm1aEventBlock); }
  uint32_t fadt_smi_command() const override { return FieldOf(fadt_, kFadtSmiCommand); }
  std::optional<uint32_t> dsdt_integer(const std::string& name) const override {
    for (const NamedInteger& n : s_.names)
      if (n.name == name) return n.value;
    return std::nullopt;
  }

 private:
  // Table contents (before addresses are known, sizes only matter).
  void Layout() {
    facs_ = Source("facs", [] {
      Bytes b(kFacsSize, 0);
      PutText(b, 0, "FACS", 4);
      le::Put32(&b[4], kFacsSize);
      le::Put32(&b[8], 0x56425244);  // hardware signature
      b[32] = 2;                // version
      return b;
    });
    dsdt_ = Source("dsdt", [this] { return BuildDsdt(); });
    Bytes filler = TableHeader("SSDT", kHeaderSize, 2);
    PutText(filler, 16, "VBRDFILL", 8);
    FixChecksum(filler, 9, kHeaderSize);
    filler_ = filler;

    // rsdt | facs | fadt | filler | dsdt, then room for a page-sized read.
    const size_t rsdt_entries = s_.filler_entries + 1;
    const uint64_t base = s_.tables_base;
    address_["rsdt"] = base;
    const size_t rsdt_size = SourceSize("rsdt", kHeaderSize + 4 * rsdt_entries);
    address_["facs"] = AlignUp(base + rsdt_size, 64);
    address_["fadt"] = AlignUp(address_["facs"] + facs_.size(), 16);
    fadt_ = Source("fadt", [this] { return BuildFadt(); });
    address_["filler"] = AlignUp(address_["fadt"] + fadt_.size(), 64);
    address_["dsdt"] = AlignUp(address_["filler"] + filler_.size(), 64);
    end_ = address_["dsdt"] + dsdt_.size();
    address_["rsdp"] = kBiosAreaBase + s_.rsdp_offset;

    PatchFadt();
    rsdt_ = Source("rsdt", [&] {
      Bytes b = TableHeader("RSDT", kHeaderSize + 4 * rsdt_entries, 1);
      for (size_t i = 0; i < s_.filler_entries; ++i) le::Put32(&b[kHeaderSize + 4 * i], uint32_t(address_["filler"]));
      le::Put32(&b[kHeaderSize + 4 * s_.filler_entries], uint32_t(address_["fadt"]));
      return b;
    });
    Finish(rsdt_, "rsdt", true);
    Finish(fadt_, "fadt", true);
    Finish(dsdt_, "dsdt", true);
    Finish(facs_, "facs", false);  // the FACS has no checksum
  }

  template <class Build>
  Bytes Source(const char* role, Build build) const {
    auto it = s_.tables.find(role);
    if (it != s_.tables.end() && it->second.bytes) return *it->second.bytes;
    return build();
  }

  size_t SourceSize(const char* role, size_t built) const {
    auto it = s_.tables.find(role);
    return it != s_.tables.end() && it->second.bytes ? it->second.bytes->size() : built;
  }

  Bytes BuildDsdt() const {
    Bytes b = TableHeader("DSDT", kHeaderSize, 2);
    b.insert(b.end(), s_.aml_before.begin(), s_.aml_before.end());
    for (const NamedInteger& n : s_.names) {
      b.push_back(kAmlNameOp);
      b.insert(b.end(), n.name.begin(), n.name.end());
      b.push_back(kAmlDWordPrefix);
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(n.value >> (8 * i)));
    }
    b.insert(b.end(), s_.aml_after.begin(), s_.aml_after.end());
    le::Put32(&b[4], uint32_t(b.size()));
    return b;
  }

  Bytes BuildFadt() const {
    Bytes b = TableHeader(s_.fadt_signature, kFadtSize, 6);
    const uint32_t pm = s_.pm1a_evt_blk.value_or(0);
    b[45] = 1;                 // preferred PM profile: desktop
    le::Put16(&b[46], 9);           // SCI interrupt
    b[52] = 0xA0;              // ACPI_ENABLE
    b[53] = 0xA1;              // ACPI_DISABLE
    if (pm != 0) {
      le::Put32(&b[64], pm + 4);    // PM1a_CNT_BLK
      le::Put32(&b[76], pm + 8);    // PM_TMR_BLK
      le::Put32(&b[80], pm + 0x80); // GPE0_BLK
      b[88] = 4;               // PM1_EVT_LEN
      b[89] = 2;               // PM1_CNT_LEN
      b[91] = 4;               // PM_TMR_LEN
      b[92] = 0x20;            // GPE0_BLK_LEN
    }
    le::Put16(&b[96], 0x65);        // P_LVL2_LAT: C2 not supported
    le::Put16(&b[98], 0x3E9);       // P_LVL3_LAT: C3 not supported
    b[106] = 0x0D;             // RTC day alarm index
    b[108] = 0x32;             // RTC century index
    le::Put16(&b[109], 0x0003);     // IAPC_BOOT_ARCH: legacy devices, 8042
    le::Put32(&b[112], 0x000084A5); // flags: WBINVD, C1, power button, RTC S4, reset register
    b[116] = 1;                // RESET_REG: system I/O, 8 bits at 0xCF9
    b[117] = 8;
    le::Put64(&b[120], 0xCF9);
    b[128] = 0x06;             // RESET_VALUE
    b[131] = 0;                // FADT minor version
    if (pm != 0) {
      b[148] = 1;              // X_PM1a_EVT_BLK: system I/O, 32 bits
      b[149] = 32;
      b[151] = 3;
      le::Put64(&b[152], pm);
    }
    return b;
  }

  // Points the FADT at the board's FACS and DSDT and applies the profile's FADT fields.
  void PatchFadt() {
    auto it = s_.tables.find("fadt");
    const bool from_source = it != s_.tables.end() && it->second.bytes;
    const bool keep = from_source && it->second.keep_addresses;
    const size_t n = fadt_.size();
    auto put = [&](size_t at, uint32_t v) {
      if (at + 4 <= n) le::Put32(&fadt_[at], v);
    };
    if (!keep) {
      put(kFadtFirmwareCtrl, uint32_t(address_["facs"]));
      put(kFadtDsdt, uint32_t(address_["dsdt"]));
      if (kFadtXDsdt + 8 <= n) le::Put64(&fadt_[kFadtXDsdt], address_["dsdt"]);
      if (kFadtXFirmwareCtrl + 8 <= n) le::Put64(&fadt_[kFadtXFirmwareCtrl], 0);
    }
    if (s_.firmware_ctrl) put(kFadtFirmwareCtrl, *s_.firmware_ctrl);
    if (s_.dsdt_address) put(kFadtDsdt, *s_.dsdt_address);
    if (s_.smi_cmd) put(kFadtSmiCommand, *s_.smi_cmd);
    if (s_.pm1a_evt_blk) put(kFadtPm1aEventBlock, *s_.pm1a_evt_blk);
  }

  // Length override and checksum.
  void Finish(Bytes& table, const char* role, bool checksum) {
    auto it = s_.tables.find(role);
    if (it != s_.tables.end() && it->second.length) le::Put32(&table[4], *it->second.length);
    if (checksum && table.size() >= 10) FixChecksum(table, 9, table.size());
  }

  void PlaceRsdp(Board& board) {
    Bytes rsdp(kRsdpSize, 0);
    PutText(rsdp, 0, "RSD PTR ", 8);
    PutText(rsdp, 9, "VBOARD", 6);
    rsdp[15] = 0;  // revision 0: RSDT only
    le::Put32(&rsdp[16], uint32_t(address_["rsdt"]));
    FixChecksum(rsdp, 8, kRsdpSize);
    if (!board.memory().covering(kBiosAreaBase, kBiosAreaSize))
      board.memory().add_region("acpi_bios_area", kBiosAreaBase, kBiosAreaSize, false);
    if (!board.memory().write(address_["rsdp"], rsdp.data(), rsdp.size()))
      throw std::logic_error("the BIOS area at 0xE0000 is not one region");
  }

  void PlaceTables(Board& board) {
    const uint64_t base = s_.tables_base;
    const uint64_t size = AlignUp(end_ - base + kReaderSlack, 0x1000);
    if (!board.memory().covering(base, size)) board.memory().add_region("acpi_tables", base, size, true);
    auto place = [&](const char* role, const Bytes& bytes) {
      if (!board.memory().write(address_[role], bytes.data(), bytes.size()))
        throw std::logic_error(std::string("no memory for the ") + role + " at " + HexText(address_[role]));
    };
    place("rsdt", rsdt_);
    place("facs", facs_);
    place("fadt", fadt_);
    place("filler", filler_);
    place("dsdt", dsdt_);
  }

  // GetSystemFirmwareTable('ACPI', signature, ...) over the tables as memory holds them now.
  uint32_t Serve(uint32_t provider, uint32_t id, void* buffer, uint32_t size) {
    if (provider != kAcpiProvider) return 0;
    if (board_.faults().should_fail("GetSystemFirmwareTable", id)) return 0;
    std::optional<uint64_t> at;
    uint8_t header[kHeaderSize];
    auto signature_at = [&](uint64_t address) -> std::optional<uint32_t> {
      if (!board_.memory().read(address, header, 8)) return std::nullopt;
      return le::Get32(header);
    };
    uint8_t rsdt_header[8];
    if (board_.memory().read(address_["rsdt"], rsdt_header, 8)) {
      const uint32_t length = le::Get32(rsdt_header + 4);
      const uint32_t entries = length < kHeaderSize ? 0 : (length - uint32_t(kHeaderSize)) / 4;
      for (uint32_t i = 0; i < entries && !at; ++i) {
        uint8_t entry[4];
        if (!board_.memory().read(address_["rsdt"] + kHeaderSize + 4 * i, entry, 4)) break;
        const uint64_t address = le::Get32(entry);
        if (signature_at(address) == id) at = address;
      }
    }
    if (!at && signature_at(address_["dsdt"]) == id) at = address_["dsdt"];
    if (!at) return 0;
    board_.memory().read(*at, header, 8);
    const uint32_t length = le::Get32(header + 4);
    if (buffer != nullptr && length <= size && !board_.memory().read(*at, buffer, length)) return 0;
    return length;
  }

  Board& board_;
  AcpiSettings s_;
  std::map<std::string, uint64_t> address_;
  Bytes rsdt_, facs_, fadt_, filler_, dsdt_;
  uint64_t end_ = 0;
};

std::unique_ptr<Device> MakeAcpiTables(Board& board) {
  nlohmann::json none = nlohmann::json::object();
  const nlohmann::json& section = board.profile().contains("acpi") ? board.profile()["acpi"] : none;
  return std::make_unique<AcpiTables>(
      board, ReadSettings(ProfileNode(section, "/acpi"), board.number("/smi/command_port", kDefaultSmiCommandPort)));
}

}  // namespace

AcpiTablesApi* AcpiTablesOf(Board& board) { return board.device_as<AcpiTablesApi>("acpi_tables"); }

VBOARD_DEVICE_ENTRY(acpi_tables) = {"acpi_tables", &MakeAcpiTables, {"acpi"}, &CheckAcpi, {"GetSystemFirmwareTable"}};

}  // namespace vboard
