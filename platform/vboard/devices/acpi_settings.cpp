// The profile's "acpi" section (acpi_settings.h): every key checked as it is read.
#include "acpi_settings.h"

#include "../board.h"
#include "../profile.h"

namespace vboard::acpi {

namespace {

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

}  // namespace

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

}  // namespace vboard::acpi
