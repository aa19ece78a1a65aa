// Building the board's ACPI tables and placing them in memory (acpi_table_builder.h).
#include "acpi_table_builder.h"

#include <algorithm>
#include <stdexcept>

#include "../board.h"
#include "../profile.h"

namespace vboard::acpi {

namespace {

constexpr uint64_t kReaderSlack = 0x2000;
// The buffers a DSDT publishes by name are at least the mailbox's 64 KiB.
constexpr uint64_t kPublishedWindow = 0x10000;
constexpr const char* kPublishedNames[] = {"RAMB", "FLHB", "ANVM"};

void PutText(Bytes& b, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) b[at + i] = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
}
uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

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

}  // namespace

void TableBuilder::Build(Board& board) {
  Layout();
  PlaceRsdp(board);
  PlaceTables(board);
}

const TableSource* TableBuilder::Given(const char* role) const {
  auto it = s_.tables.find(role);
  return it != s_.tables.end() && it->second.bytes ? &it->second : nullptr;
}
const TableSource* TableBuilder::Override(const char* role) const {
  auto it = s_.tables.find(role);
  return it != s_.tables.end() ? &it->second : nullptr;
}

Placed TableBuilder::Table(const char* role, uint64_t align, const Bytes& built_or_empty) const {
  Placed p;
  p.role = role;
  p.align = align;
  p.source = Given(role);
  p.bytes = p.source ? *p.source->bytes : built_or_empty;
  if (p.source && p.source->address) p.address = *p.source->address;
  return p;
}

void TableBuilder::Layout() {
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
void TableBuilder::LayOutFrom(uint64_t base) {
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
uint64_t TableBuilder::TablesBase() {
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

Bytes TableBuilder::BuildDsdt() const {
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

uint64_t TableBuilder::AddressOf(const std::string& role) const {
  auto it = address_.find(role);
  return it == address_.end() ? 0 : it->second;
}

// The RSDT lists the filler entries, the FADT, then the further tables.
std::vector<uint32_t> TableBuilder::RsdtList() const {
  std::vector<uint32_t> list(s_.filler_entries, uint32_t(AddressOf("filler")));
  list.push_back(uint32_t(AddressOf("fadt")));
  for (size_t i = 0; i < s_.others.size(); ++i) list.push_back(uint32_t(AddressOf("other-" + std::to_string(i))));
  return list;
}

void TableBuilder::FillRsdt(Placed& p) const {
  if (p.source && !p.source->fix_pointers) return;
  const std::vector<uint32_t> list = RsdtList();
  if (!p.source) p.bytes = TableHeader("RSDT", kHeaderSize + 4 * list.size(), 1);
  p.bytes.resize(kHeaderSize + 4 * list.size(), 0);
  le::Put32(&p.bytes[4], uint32_t(p.bytes.size()));
  for (size_t i = 0; i < list.size(); ++i) le::Put32(&p.bytes[kHeaderSize + 4 * i], list[i]);
  p.changed = true;
}

void TableBuilder::FillFadt(Placed& p) const {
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

Bytes TableBuilder::BuildFadt() const {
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
void TableBuilder::Finish(Placed& p) const {
  const TableSource* over = p.source ? p.source : Override(p.role.c_str());
  if (over && over->length) le::Put32(&p.bytes[4], *over->length), p.changed = true;
  if (p.role == "facs") return;  // the FACS has no checksum
  if (!p.source || p.changed || p.source->fix_checksum) FixChecksum(p.bytes, 9, p.bytes.size());
}

void TableBuilder::PlaceRsdp(Board& board) {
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

void TableBuilder::PlaceTables(Board& board) {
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
void TableBuilder::AddMemoryForOwnAddresses(Board& board) {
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

std::string TableBuilder::Label(const Placed& p) {
  return p.bytes.size() >= 4 ? std::string(p.bytes.begin(), p.bytes.begin() + 4) + " (" + p.role + ")" : p.role;
}
std::string TableBuilder::Where(const Placed& p) { return p.source ? p.source->pointer + "/address" : "/acpi/tables_base"; }

}  // namespace vboard::acpi
