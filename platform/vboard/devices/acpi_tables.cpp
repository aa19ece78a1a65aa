// The board firmware's ACPI tables, built from the profile's "acpi" section.
//
// An RSDP ("RSD PTR ", revision 0) sits in the 128 KiB BIOS area from 0xE0000 at the
// profile's offset. The RSDT, FACS, FADT, further tables, filler tables and DSDT follow one
// another in a table region at "tables_base", which leaves 8 KiB after the last table so
// that a reader may map two full pages at any of them. The DSDT's AML carries the profile's
// named 32-bit integers (Name (RAMB, 0x7FE00000) encodes as 08 'RAMB' 0C and the value),
// between optional raw AML before and after them. The tables the board builds point at one
// another and carry right checksums.
//
// Any table may be given instead, from a file or hex text (a table dumped from a real
// machine), and may carry an address of its own. Given bytes stay exactly as given, bad
// checksum, hardware-reduced FADT and all: only what the profile asks for changes them (a
// "fixup" of the pointers or the checksum, a "length" override, the FADT fields the "fadt"
// section names), and a table the board changed gets its checksum recomputed. A table at
// its own address keeps the pointers it holds; each gets memory of its own when no region
// of the profile holds it. With "from_memory" the board places no table at all: memory
// regions (from files) hold what a machine's memory held.
//
// The firmware's own view of the tables is memory's: the RSDP (where the board put it, else
// the first one at a 16-byte boundary of the BIOS area), the RSDT it points to, the tables
// that lists, the FADT among them (by signature, else by a DSDT field that points at a
// DSDT) and the FACS and DSDT the FADT names (the 64-bit fields where the 32-bit ones are 0).
//
// The operating system's firmware-table service (GetSystemFirmwareTable, provider 'ACPI') is
// installed through the board's hook unless "firmware_table_service" is false. It answers
// from that view at the time of the call: the tables the RSDT lists and the DSDT, by
// signature; the table's size when it fits (copied), the size without copying when the
// buffer is too small, 0 for an unknown signature or another provider. A fault rule
// {"op": "GetSystemFirmwareTable"} (optionally with the table signature as "address") makes
// it answer 0.
#include "acpi_tables.h"

#include <algorithm>
#include <map>

#include "../board.h"
#include "../device_registry.h"
#include "../profile.h"
#include "firmware/le_fields.h"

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
constexpr uint64_t kReaderSlack = 0x2000;
// The buffers a DSDT publishes by name are at least the mailbox's 64 KiB.
constexpr uint64_t kPublishedWindow = 0x10000;
constexpr const char* kPublishedNames[] = {"RAMB", "FLHB", "ANVM"};
// No real RSDT lists more; a bigger Length is a broken table, not a reason to read 4 GiB.
constexpr uint32_t kMaxRsdtEntries = 4096;
constexpr uint32_t kMaxDsdtScan = 16u << 20;

constexpr size_t kFadtFirmwareCtrl = 36;
constexpr size_t kFadtDsdt = 40;
constexpr size_t kFadtSmiCommand = 48;
constexpr size_t kFadtPm1aEventBlock = 56;
constexpr size_t kFadtXFirmwareCtrl = 132;
constexpr size_t kFadtXDsdt = 140;

constexpr uint8_t kAmlNameOp = 0x08;
constexpr uint8_t kAmlDWordPrefix = 0x0C;

using Bytes = std::vector<uint8_t>;

void PutText(Bytes& b, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) b[at + i] = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
}
uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
uint32_t Signature(const std::string& s) { return le::Get32(reinterpret_cast<const uint8_t*>(s.data())); }

// Byte `at` makes the sum of the first `length` bytes 0.
void FixChecksum(Bytes& b, size_t at, size_t length) {
  if (at >= b.size()) return;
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

// The first named 32-bit integer `name` in AML bytes (08 'NAME' 0C value).
std::optional<uint32_t> NamedInteger(const uint8_t* aml, size_t size, const std::string& name) {
  for (size_t i = 0; i + 10 <= size; ++i)
    if (aml[i] == kAmlNameOp && std::equal(name.begin(), name.end(), aml + i + 1) && aml[i + 5] == kAmlDWordPrefix)
      return le::Get32(aml + i + 6);
  return std::nullopt;
}

// --- settings --------------------------------------------------------------------------------

struct TableSource {
  std::string pointer;            // "/acpi/tables/fadt", for errors
  std::optional<Bytes> bytes;     // from "file" or "hex"
  std::optional<uint32_t> length; // header Length override
  std::optional<uint64_t> address;
  bool fix_pointers = false;      // point the table at where the board put the others
  bool fix_checksum = false;
};

struct Name {
  std::string name;
  uint32_t value;
};

struct AcpiSettings {
  uint64_t rsdp_offset = kDefaultRsdpOffset;
  std::optional<uint64_t> tables_base;
  bool firmware_table_service = true;
  bool from_memory = false;
  std::string fadt_signature = "FACP";
  std::optional<uint32_t> smi_cmd, pm1a_evt_blk, firmware_ctrl, dsdt_address;
  std::vector<Name> names;
  Bytes aml_before, aml_after;
  uint32_t filler_entries = 0;
  std::map<std::string, TableSource> tables;  // by role: rsdp, rsdt, fadt, facs, dsdt
  std::vector<TableSource> others;            // further tables the RSDT lists after the FADT
};

constexpr const char* kTableRoles[] = {"rsdp", "rsdt", "fadt", "facs", "dsdt"};

bool ValidName(const std::string& name) {
  if (name.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char c = name[i];
    bool ok = (c >= 'A' && c <= 'Z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

TableSource ReadTable(Board& board, const ProfileNode& table, const std::string& copy_name, bool need_bytes) {
  table.expect_object({"file", "hex", "address", "length", "fixup", "keep_addresses"});
  TableSource src;
  src.pointer = table.pointer();
  if (table.has("file") && table.has("hex")) table.fail("give either \"file\" or \"hex\", not both");
  if (table.has("file")) src.bytes = board.input_file(table["file"], copy_name);
  if (table.has("hex")) src.bytes = table["hex"].hex_bytes();
  if (need_bytes && !src.bytes) table.fail("a further table needs its bytes (\"file\" or \"hex\")");
  if (src.bytes && src.bytes->size() < 8) table.fail("a table has at least its signature and length");
  if (table.has("length")) src.length = uint32_t(table["length"].unsigned_value(0xFFFFFFFF));
  if (table.has("address")) {
    if (!src.bytes) table["address"].fail("only a given table (\"file\" or \"hex\") has an address of its own");
    src.address = table["address"].unsigned_value(0xFFFFFFFF);
  }
  if (table.has("fixup")) {
    ProfileNode fixup = table["fixup"];
    fixup.expect_array();
    for (size_t i = 0; i < fixup.size(); ++i) {
      const std::string what = fixup.at(i).text();
      if (what == "pointers")
        src.fix_pointers = true;
      else if (what == "checksum")
        src.fix_checksum = true;
      else
        fixup.at(i).fail("a fix-up is \"pointers\" or \"checksum\"");
    }
  }
  // Older profiles: "keep_addresses": false asked for the pointers to be pointed at the
  // board's tables.
  if (table.has("keep_addresses") && !table["keep_addresses"].boolean()) src.fix_pointers = true;
  return src;
}

AcpiSettings ReadSettings(Board& board, const ProfileNode& acpi, uint64_t default_smi_port) {
  AcpiSettings s;
  acpi.expect_object(
      {"rsdp_offset", "tables_base", "firmware_table_service", "from_memory", "fadt", "dsdt", "rsdt", "tables"});
  s.rsdp_offset = acpi.unsigned_or("rsdp_offset", kDefaultRsdpOffset, kBiosAreaSize - kRsdpSize);
  if (acpi.has("tables_base")) {
    s.tables_base = acpi["tables_base"].unsigned_value(0xFFFFFFFF);
    if (*s.tables_base % 16) acpi["tables_base"].fail("tables start on a 16-byte boundary");
  }
  s.firmware_table_service = acpi.boolean_or("firmware_table_service", true);
  s.from_memory = acpi.boolean_or("from_memory", false);
  if (s.from_memory) {
    for (const char* key : {"tables_base", "fadt", "dsdt", "rsdt", "tables"})
      if (acpi.has(key))
        acpi[key].fail("the tables come from memory (\"from_memory\"); the board builds none, so drop this key");
    return s;
  }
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
    t.expect_object({"rsdp", "rsdt", "fadt", "facs", "dsdt", "others"});
    for (const char* role : kTableRoles)
      if (t.has(role)) s.tables[role] = ReadTable(board, t[role], std::string("acpi-") + role + ".bin", false);
    if (t.has("others")) {
      ProfileNode others = t["others"];
      others.expect_array();
      for (size_t i = 0; i < others.size(); ++i)
        s.others.push_back(ReadTable(board, others.at(i), "acpi-other-" + std::to_string(i) + ".bin", true));
    }
    if (s.tables.count("rsdp") && s.tables["rsdp"].length)
      t["rsdp"]["length"].fail("an RSDP has no Length to rewrite");
  }
  // A table from a file keeps its own SMI_CMD and PM1a_EVT_BLK unless the profile names them.
  if (s.tables.count("fadt") && s.tables["fadt"].bytes) {
    if (!explicit_smi) s.smi_cmd.reset();
    if (!explicit_pm1a) s.pm1a_evt_blk.reset();
  }
  return s;
}

// --- the device ------------------------------------------------------------------------------

// One table as the board places it.
struct Placed {
  std::string role;  // rsdt, facs, fadt, other-N, filler, dsdt
  Bytes bytes;
  const TableSource* source = nullptr;  // null for a table the board built
  uint64_t address = 0;
  bool changed = false;  // the board changed given bytes (checksum recomputed)
  uint64_t align = 16;
};

class AcpiTables : public Device, public AcpiTablesApi {
 public:
  AcpiTables(Board& board, AcpiSettings settings) : board_(board), s_(std::move(settings)) {}

  void attach(Board& board) override {
    if (!s_.from_memory) {
      Layout();
      PlaceRsdp(board);
      PlaceTables(board);
    }
    if (s_.firmware_table_service) {
      board.set_firmware_table_service([this](uint32_t provider, uint32_t id, void* buffer, uint32_t size) {
        return Serve(provider, id, buffer, size);
      });
    }
  }

  uint64_t table_address(const std::string& role) const override {
    auto it = address_.find(role);
    if (it != address_.end()) return it->second;
    if (role == "rsdp") return RsdpAddress();
    if (role == "rsdt") return RsdtAddress();
    if (role == "fadt") return FadtAddress();
    if (role == "facs") return FacsAddress();
    if (role == "dsdt") return DsdtAddress();
    return 0;
  }
  uint32_t fadt_firmware_ctrl() const override { return FadtField(kFadtFirmwareCtrl); }
  uint32_t fadt_pm1a_event_block() const override { return FadtField(kFadtPm1aEventBlock); }
  uint32_t fadt_smi_command() const override { return FadtField(kFadtSmiCommand); }
  std::optional<uint32_t> dsdt_integer(const std::string& name) const override {
    const uint64_t dsdt = DsdtAddress();
    const std::optional<uint32_t> length = Length(dsdt);
    if (!dsdt || !length || *length < kHeaderSize) return std::nullopt;
    Bytes aml(std::min(*length, kMaxDsdtScan));
    if (!board_.memory().read(dsdt, aml.data(), aml.size())) return std::nullopt;
    return NamedInteger(aml.data() + kHeaderSize, aml.size() - kHeaderSize, name);
  }

 private:
  // --- memory's view ---------------------------------------------------------------------

  std::optional<uint32_t> Mem32(uint64_t at) const {
    uint8_t b[4];
    if (!at || !board_.memory().read(at, b, 4)) return std::nullopt;
    return le::Get32(b);
  }
  std::optional<uint32_t> Length(uint64_t table) const { return Mem32(table + 4); }
  bool HasSignature(uint64_t table, uint32_t signature) const { return Mem32(table) == signature; }

  uint64_t RsdpAddress() const {
    if (rsdp_address_) return rsdp_address_;
    uint8_t sig[8];
    for (uint64_t at = kBiosAreaBase; at + kRsdpSize <= kBiosAreaBase + kBiosAreaSize; at += 16)
      if (board_.memory().read(at, sig, 8) && std::equal(sig, sig + 8, "RSD PTR ")) return at;
    return 0;
  }
  uint64_t RsdtAddress() const {
    const uint64_t rsdp = RsdpAddress();
    return rsdp ? Mem32(rsdp + 16).value_or(0) : 0;
  }
  std::vector<uint64_t> RsdtEntries() const {
    const uint64_t rsdt = RsdtAddress();
    const std::optional<uint32_t> length = Length(rsdt);
    std::vector<uint64_t> entries;
    if (!length || *length < kHeaderSize) return entries;
    const uint32_t count = std::min<uint32_t>((*length - kHeaderSize) / 4, kMaxRsdtEntries);
    for (uint32_t i = 0; i < count; ++i) {
      std::optional<uint32_t> entry = Mem32(rsdt + kHeaderSize + 4 * i);
      if (!entry) break;
      entries.push_back(*entry);
    }
    return entries;
  }
  uint64_t FadtAddress() const {
    const std::vector<uint64_t> entries = RsdtEntries();
    for (uint64_t e : entries)
      if (HasSignature(e, Signature("FACP"))) return e;
    // A FADT under another signature is known by its shape.
    for (uint64_t e : entries)
      if (std::optional<uint32_t> dsdt = Mem32(e + kFadtDsdt); dsdt && HasSignature(*dsdt, Signature("DSDT")))
        return e;
    return 0;
  }
  // A FADT field inside the table's Length; 0 otherwise.
  uint32_t FadtField(size_t offset, uint64_t fadt = 0) const {
    if (!fadt) fadt = FadtAddress();
    const std::optional<uint32_t> length = Length(fadt);
    if (!length || offset + 4 > *length) return 0;
    return Mem32(fadt + offset).value_or(0);
  }
  uint64_t FadtField64(size_t offset) const {
    return uint64_t(FadtField(offset + 4)) << 32 | FadtField(offset);
  }
  uint64_t DsdtAddress() const {
    const uint32_t dsdt = FadtField(kFadtDsdt);
    return dsdt ? dsdt : FadtField64(kFadtXDsdt);
  }
  uint64_t FacsAddress() const {
    const uint32_t facs = FadtField(kFadtFirmwareCtrl);
    return facs ? facs : FadtField64(kFadtXFirmwareCtrl);
  }

  // --- building and placing --------------------------------------------------------------

  const TableSource* Given(const char* role) const {
    auto it = s_.tables.find(role);
    return it != s_.tables.end() && it->second.bytes ? &it->second : nullptr;
  }
  const TableSource* Override(const char* role) const {
    auto it = s_.tables.find(role);
    return it != s_.tables.end() ? &it->second : nullptr;
  }

  Placed Table(const char* role, uint64_t align, const Bytes& built_or_empty) const {
    Placed p;
    p.role = role;
    p.align = align;
    p.source = Given(role);
    p.bytes = p.source ? *p.source->bytes : built_or_empty;
    if (p.source && p.source->address) p.address = *p.source->address;
    return p;
  }

  void Layout() {
    Bytes facs(kFacsSize, 0);
    PutText(facs, 0, "FACS", 4);
    le::Put32(&facs[4], kFacsSize);
    le::Put32(&facs[8], 0x56425244);  // hardware signature
    facs[32] = 2;                // version

    // rsdt | facs | fadt | others | filler | dsdt, then room for a page-sized read. The
    // RSDT and FADT are built once the addresses are known; their sizes are known now.
    const size_t rsdt_entries = s_.filler_entries + 1 + s_.others.size();
    tables_.push_back(Table("rsdt", 16, Bytes(kHeaderSize + 4 * rsdt_entries, 0)));
    tables_.push_back(Table("facs", 64, facs));
    tables_.push_back(Table("fadt", 16, Bytes(kFadtSize, 0)));
    for (size_t i = 0; i < s_.others.size(); ++i) {
      Placed p;
      p.role = "other-" + std::to_string(i);
      p.source = &s_.others[i];
      p.bytes = *p.source->bytes;
      if (p.source->address) p.address = *p.source->address;
      tables_.push_back(std::move(p));
    }
    if (s_.filler_entries) {
      Bytes filler = TableHeader("SSDT", kHeaderSize, 2);
      PutText(filler, 16, "VBRDFILL", 8);
      Placed p;
      p.role = "filler";
      p.bytes = filler;
      p.align = 64;
      tables_.push_back(std::move(p));
    }
    tables_.push_back(Table("dsdt", 64, BuildDsdt()));

    LayOutFrom(TablesBase());
    for (Placed& p : tables_) address_[p.role] = p.address;
    rsdp_address_ = Override("rsdp") && Override("rsdp")->address ? *Override("rsdp")->address
                                                                   : kBiosAreaBase + s_.rsdp_offset;
    address_["rsdp"] = rsdp_address_;

    for (Placed& p : tables_) {
      if (p.role == "rsdt") FillRsdt(p);
      if (p.role == "fadt") FillFadt(p);
    }
    for (Placed& p : tables_) Finish(p);
  }

  // Offsets of the tables without an address of their own, from `base`.
  void LayOutFrom(uint64_t base) {
    uint64_t cursor = base;
    laid_out_ = false;
    for (Placed& p : tables_) {
      if (p.source && p.source->address) continue;
      p.address = AlignUp(cursor, p.align);
      cursor = p.address + p.bytes.size();
      laid_out_ = true;
    }
    area_base_ = base;
    area_size_ = AlignUp(cursor - base + kReaderSlack, 0x1000);
  }

  // The profile's tables_base; by default 0x7FF00000, moved up past any buffer the DSDT
  // publishes that the tables would cover (a RAMB at 0x7FF00000 is the firmware's, not ours).
  uint64_t TablesBase() {
    std::vector<std::pair<std::string, uint64_t>> published;
    const Placed& dsdt = tables_.back();
    for (const char* name : kPublishedNames)
      if (dsdt.bytes.size() > kHeaderSize)
        if (std::optional<uint32_t> v = NamedInteger(dsdt.bytes.data() + kHeaderSize, dsdt.bytes.size() - kHeaderSize, name))
          published.emplace_back(name, *v);
    LayOutFrom(s_.tables_base.value_or(kDefaultTablesBase));
    if (!laid_out_) return area_base_;
    auto collision = [&]() -> const std::pair<std::string, uint64_t>* {
      for (const auto& p : published)
        if (p.second < area_base_ + area_size_ && area_base_ < p.second + kPublishedWindow) return &p;
      return nullptr;
    };
    if (s_.tables_base) {
      if (const auto* p = collision())
        throw SettingError("/acpi/tables_base",
                           "the ACPI tables at " + HexText(area_base_) + "+" + HexText(area_size_) +
                               " would cover the buffer the DSDT names " + p->first + " at " + HexText(p->second) +
                               "; choose another tables_base");
      return area_base_;
    }
    for (size_t tries = 0; tries <= published.size(); ++tries) {
      const auto* p = collision();
      if (!p) break;
      LayOutFrom(AlignUp(p->second + kPublishedWindow, kPublishedWindow));
    }
    return area_base_;
  }

  Bytes BuildDsdt() const {
    Bytes b = TableHeader("DSDT", kHeaderSize, 2);
    b.insert(b.end(), s_.aml_before.begin(), s_.aml_before.end());
    for (const Name& n : s_.names) {
      b.push_back(kAmlNameOp);
      b.insert(b.end(), n.name.begin(), n.name.end());
      b.push_back(kAmlDWordPrefix);
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(n.value >> (8 * i)));
    }
    b.insert(b.end(), s_.aml_after.begin(), s_.aml_after.end());
    le::Put32(&b[4], uint32_t(b.size()));
    return b;
  }

  uint64_t AddressOf(const std::string& role) const {
    auto it = address_.find(role);
    return it == address_.end() ? 0 : it->second;
  }

  // The RSDT lists the filler entries, the FADT, then the further tables.
  std::vector<uint32_t> RsdtList() const {
    std::vector<uint32_t> list(s_.filler_entries, uint32_t(AddressOf("filler")));
    list.push_back(uint32_t(AddressOf("fadt")));
    for (size_t i = 0; i < s_.others.size(); ++i) list.push_back(uint32_t(AddressOf("other-" + std::to_string(i))));
    return list;
  }

  void FillRsdt(Placed& p) const {
    if (p.source && !p.source->fix_pointers) return;
    const std::vector<uint32_t> list = RsdtList();
    if (!p.source) p.bytes = TableHeader("RSDT", kHeaderSize + 4 * list.size(), 1);
    p.bytes.resize(kHeaderSize + 4 * list.size(), 0);
    le::Put32(&p.bytes[4], uint32_t(p.bytes.size()));
    for (size_t i = 0; i < list.size(); ++i) le::Put32(&p.bytes[kHeaderSize + 4 * i], list[i]);
    p.changed = true;
  }

  void FillFadt(Placed& p) const {
    if (!p.source) p.bytes = BuildFadt();
    const size_t n = p.bytes.size();
    auto put = [&](size_t at, uint32_t v) {
      if (at + 4 <= n) le::Put32(&p.bytes[at], v), p.changed = true;
    };
    if (!p.source || p.source->fix_pointers) {
      put(kFadtFirmwareCtrl, uint32_t(AddressOf("facs")));
      put(kFadtDsdt, uint32_t(AddressOf("dsdt")));
      if (kFadtXDsdt + 8 <= n) le::Put64(&p.bytes[kFadtXDsdt], AddressOf("dsdt"));
      if (kFadtXFirmwareCtrl + 8 <= n) le::Put64(&p.bytes[kFadtXFirmwareCtrl], 0);
    }
    if (s_.firmware_ctrl) put(kFadtFirmwareCtrl, *s_.firmware_ctrl);
    if (s_.dsdt_address) put(kFadtDsdt, *s_.dsdt_address);
    if (s_.smi_cmd) put(kFadtSmiCommand, *s_.smi_cmd);
    if (s_.pm1a_evt_blk) put(kFadtPm1aEventBlock, *s_.pm1a_evt_blk);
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

  // Length override and checksum: always right on a built table; on given bytes only when
  // the board changed them or the profile asks.
  void Finish(Placed& p) const {
    const TableSource* over = p.source ? p.source : Override(p.role.c_str());
    if (over && over->length) le::Put32(&p.bytes[4], *over->length), p.changed = true;
    if (p.role == "facs") return;  // the FACS has no checksum
    if (!p.source || p.changed || p.source->fix_checksum) FixChecksum(p.bytes, 9, p.bytes.size());
  }

  void PlaceRsdp(Board& board) {
    Bytes rsdp;
    if (const TableSource* given = Given("rsdp")) {
      rsdp = *given->bytes;
      if (given->fix_pointers && rsdp.size() >= kRsdpSize) le::Put32(&rsdp[16], uint32_t(AddressOf("rsdt")));
      if (given->fix_pointers || given->fix_checksum) {
        FixChecksum(rsdp, 8, kRsdpSize);
        if (rsdp.size() >= 36) FixChecksum(rsdp, 32, rsdp.size());
      }
    } else {
      rsdp.assign(kRsdpSize, 0);
      PutText(rsdp, 0, "RSD PTR ", 8);
      PutText(rsdp, 9, "VBOARD", 6);
      rsdp[15] = 0;  // revision 0: RSDT only
      le::Put32(&rsdp[16], uint32_t(AddressOf("rsdt")));
      FixChecksum(rsdp, 8, kRsdpSize);
    }
    if (!board.memory().covering(kBiosAreaBase, kBiosAreaSize))
      board.memory().add_region("acpi_bios_area", kBiosAreaBase, kBiosAreaSize, false);
    if (!board.memory().write(rsdp_address_, rsdp.data(), rsdp.size()))
      throw SettingError(Given("rsdp") ? Given("rsdp")->pointer : "/acpi/rsdp_offset",
                         "no memory holds the RSDP at " + HexText(rsdp_address_));
  }

  void PlaceTables(Board& board) {
    // No two tables share bytes.
    for (size_t i = 0; i < tables_.size(); ++i)
      for (size_t j = i + 1; j < tables_.size(); ++j) {
        const Placed &a = tables_[i], &b = tables_[j];
        if (a.address < b.address + b.bytes.size() && b.address < a.address + a.bytes.size())
          throw SettingError(Where(b), "the " + Label(b) + " at " + HexText(b.address) + " overlaps the " + Label(a) +
                                           " at " + HexText(a.address));
      }
    if (laid_out_ && !board.memory().covering(area_base_, area_size_)) {
      try {
        board.memory().add_region("acpi_tables", area_base_, area_size_, true);
      } catch (const std::logic_error& e) {
        throw SettingError("/acpi/tables_base", std::string("the ACPI tables' region: ") + e.what());
      }
    }
    AddMemoryForOwnAddresses(board);
    for (const Placed& p : tables_) {
      if (!board.memory().write(p.address, p.bytes.data(), p.bytes.size()))
        throw SettingError(Where(p), "no memory region holds the " + Label(p) + " at " + HexText(p.address) + "+" +
                                         HexText(p.bytes.size()));
    }
  }

  // Tables at their own addresses, with room for a page-sized read after each, get memory:
  // one region per run of pages they share, unless a region of the profile holds the run.
  void AddMemoryForOwnAddresses(Board& board) {
    struct Run {
      uint64_t first, end;
      std::string tables, pointer;
    };
    std::vector<Run> runs;
    for (const Placed& p : tables_) {
      if (!p.source || !p.source->address) continue;
      runs.push_back({p.address & ~uint64_t(0xFFF),
                      AlignUp(p.address + std::max<uint64_t>(p.bytes.size(), kReaderSlack), 0x1000), Label(p), Where(p)});
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    std::vector<Run> merged;
    for (Run& r : runs) {
      if (!merged.empty() && r.first <= merged.back().end) {
        merged.back().end = std::max(merged.back().end, r.end);
        merged.back().tables += ", " + r.tables;
      } else {
        merged.push_back(std::move(r));
      }
    }
    for (const Run& r : merged) {
      if (board.memory().covering(r.first, r.end - r.first)) continue;
      try {
        board.memory().add_region("acpi_tables " + HexText(r.first), r.first, r.end - r.first, true);
      } catch (const std::logic_error& e) {
        throw SettingError(r.pointer, "the tables at their own addresses (" + r.tables +
                                          ") need memory that another region partly holds: " + e.what());
      }
    }
  }

  static std::string Label(const Placed& p) {
    return p.bytes.size() >= 4 ? std::string(p.bytes.begin(), p.bytes.begin() + 4) + " (" + p.role + ")" : p.role;
  }
  static std::string Where(const Placed& p) { return p.source ? p.source->pointer + "/address" : "/acpi/tables_base"; }

  // GetSystemFirmwareTable('ACPI', signature, ...) over the tables as memory holds them now.
  uint32_t Serve(uint32_t provider, uint32_t id, void* buffer, uint32_t size) {
    if (provider != kAcpiProvider) return 0;
    if (board_.faults().should_fail("GetSystemFirmwareTable", id)) return 0;
    uint64_t at = 0;
    for (uint64_t e : RsdtEntries())
      if (HasSignature(e, id)) {
        at = e;
        break;
      }
    if (!at && HasSignature(DsdtAddress(), id)) at = DsdtAddress();
    const std::optional<uint32_t> length = at ? Length(at) : std::nullopt;
    if (!length) return 0;
    if (buffer != nullptr && *length <= size && !board_.memory().read(at, buffer, *length)) return 0;
    return *length;
  }

  Board& board_;
  AcpiSettings s_;
  std::vector<Placed> tables_;
  std::map<std::string, uint64_t> address_;
  uint64_t rsdp_address_ = 0;
  uint64_t area_base_ = 0, area_size_ = 0;
  bool laid_out_ = false;
};

std::unique_ptr<Device> MakeAcpiTables(Board& board) {
  nlohmann::json none = nlohmann::json::object();
  const nlohmann::json& section = board.profile().contains("acpi") ? board.profile()["acpi"] : none;
  return std::make_unique<AcpiTables>(
      board,
      ReadSettings(board, ProfileNode(section, "/acpi"), board.number("/smi/command_port", kDefaultSmiCommandPort)));
}

}  // namespace


// The section is checked while the device reads it (it reads the table files as it goes).
VBOARD_DEVICE_ENTRY(acpi_tables) = {"acpi_tables", &MakeAcpiTables, {"acpi"}, nullptr, {"GetSystemFirmwareTable"}};

}  // namespace vboard
