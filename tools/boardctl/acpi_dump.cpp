// Turning a machine's ACPI dump into a board profile's "acpi" section (acpi_dump.h).
#include "acpi_dump.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "errors.h"
#include "fwaccess/acpi_layout.h"
#include "platform/hwax/host_board.h"

namespace boardctl {

namespace {

namespace fs = std::filesystem;
using hwax::HexText;

constexpr size_t kRsdpSize = 20;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint64_t Le64(const std::vector<uint8_t>& b, size_t at) { return uint64_t(Le32(b, at + 4)) << 32 | Le32(b, at); }

// A 32-bit pointer field, else its 64-bit form; 0 when neither is set or below 4 GiB.
uint64_t Pointer(const std::vector<uint8_t>& table, size_t field32, size_t field64) {
  const size_t length = Le32(table, 4);
  if (field32 + 4 <= length && Le32(table, field32)) return Le32(table, field32);
  if (field64 + 8 <= length) {
    const uint64_t wide = Le64(table, field64);
    if (wide && wide <= 0xFFFFFFFFull) return wide;
  }
  return 0;
}

std::optional<uint32_t> NamedInteger(const std::vector<uint8_t>& aml, const char* name) {
  for (size_t i = kAcpiHeaderSize; i + 10 <= aml.size(); ++i)
    if (aml[i] == 0x08 && std::equal(name, name + 4, aml.begin() + i + 1) && aml[i + 5] == 0x0C)
      return Le32(aml, i + 6);
  return std::nullopt;
}

struct Found {
  fs::path file;
  std::vector<uint8_t> bytes;
};

// Of several DSDTs in a dump, the one the FADT points to. The files say nothing of where
// they were, but the dump's pointers do: the FADT's DSDT address, and after it the nearest
// address another pointer names (the RSDT's entries, the RSDT, the FACS). Firmware lays its
// tables end to end, so the FADT's DSDT is the one that reaches exactly that far. Throws
// when none or more than one does.
size_t TheFadtsDsdt(const fs::path& dir, const std::map<std::string, Found>& single, const std::optional<Found>& rsdp,
                    const std::vector<Found>& dsdts) {
  std::string names;
  for (const Found& d : dsdts) names += (names.empty() ? "" : ", ") + d.file.filename().string();
  const std::string refused = dir.string() + " holds " + std::to_string(dsdts.size()) + " DSDT tables (" + names + ")";
  const std::vector<uint8_t>& fadt = single.at("FACP").bytes;
  const uint64_t at = Pointer(fadt, 40, 140);
  if (!at) throw UsageError(refused + " and its FADT names none of them; keep one");
  std::vector<uint64_t> pointers = {Pointer(fadt, 36, 132)};
  if (rsdp) pointers.push_back(Le32(rsdp->bytes, 16));
  if (auto rsdt = single.find("RSDT"); rsdt != single.end())
    for (size_t e = kAcpiHeaderSize; e + 4 <= rsdt->second.bytes.size(); e += 4) pointers.push_back(Le32(rsdt->second.bytes, e));
  uint64_t next = 0;
  for (uint64_t p : pointers)
    if (p > at && (next == 0 || p < next)) next = p;
  std::optional<size_t> chosen;
  for (size_t i = 0; i < dsdts.size(); ++i) {
    if (next == 0 || at + dsdts[i].bytes.size() != next) continue;
    if (chosen) throw UsageError(refused + " that fit the FADT's DSDT address " + HexText(at) + " alike; keep one");
    chosen = i;
  }
  if (!chosen)
    throw UsageError(refused + "; none of them is told apart as the one at the FADT's DSDT address " + HexText(at) +
                     "; keep one");
  return *chosen;
}

}  // namespace

AcpiImport ImportAcpiDump(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw UsageError(dir.string() + " is not a directory; name the folder of the dump");
  AcpiImport out;
  std::optional<Found> rsdp;
  std::map<std::string, Found> single;  // RSDT, FACP, FACS, DSDT
  std::vector<std::pair<std::string, Found>> others;
  std::vector<Found> dsdts;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file(ec)) files.push_back(e.path());
  }
  if (ec) throw UsageError("cannot read the directory " + dir.string() + ": " + ec.message());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = file.filename().string();
    if (!in.good() && !in.eof()) {
      out.skipped.push_back(name + ": cannot be read");
      continue;
    }
    if (bytes.size() >= kRsdpSize && std::equal(bytes.begin(), bytes.begin() + 8, "RSD PTR ")) {
      if (rsdp) throw UsageError(dir.string() + " holds two RSDPs (" + rsdp->file.filename().string() + ", " + name + ")");
      rsdp = Found{file, std::move(bytes)};
      continue;
    }
    if (bytes.size() < kAcpiHeaderSize || Le32(bytes, 4) != bytes.size()) {
      out.skipped.push_back(name + ": not an ACPI table (its header's Length is not its size)");
      continue;
    }
    const std::string signature(bytes.begin(), bytes.begin() + 4);
    if (signature == "XSDT") {
      out.skipped.push_back(name + ": the XSDT (the board and the plug-in use the RSDT)");
      continue;
    }
    if (signature == "DSDT") {
      dsdts.push_back(Found{file, std::move(bytes)});
    } else if (signature == "RSDT" || signature == "FACP" || signature == "FACS") {
      if (single.count(signature))
        throw UsageError(dir.string() + " holds two " + signature + " tables (" +
                         single[signature].file.filename().string() + ", " + name + "); keep one");
      single[signature] = Found{file, std::move(bytes)};
    } else {
      others.emplace_back(signature, Found{file, std::move(bytes)});
    }
  }
  if (dsdts.size() == 1) single["DSDT"] = std::move(dsdts.front());
  if (dsdts.size() > 1) {
    if (!single.count("FACP"))
      throw UsageError(dir.string() + " holds no FACP table; a board needs the FADT (FACP) and the DSDT");
    const size_t chosen = TheFadtsDsdt(dir, single, rsdp, dsdts);
    for (size_t i = 0; i < dsdts.size(); ++i)
      if (i != chosen)
        out.skipped.push_back(dsdts[i].file.filename().string() + ": a second DSDT; the FADT's is " +
                              dsdts[chosen].file.filename().string() +
                              ", the one that fills the FADT's DSDT address up to the next table");
    single["DSDT"] = std::move(dsdts[chosen]);
  }
  for (const char* needed : {"FACP", "DSDT"})
    if (!single.count(needed))
      throw UsageError(dir.string() + " holds no " + needed + " table; a board needs the FADT (FACP) and the DSDT");

  const std::vector<uint8_t>& fadt = single["FACP"].bytes;
  std::map<std::string, uint64_t> kept;
  std::map<std::string, std::string> why;
  if (const uint64_t facs = Pointer(fadt, 36, 132); facs && single.count("FACS"))
    kept["FACS"] = facs, why["FACS"] = "as the FADT's FIRMWARE_CTRL says";
  if (const uint64_t dsdt = Pointer(fadt, 40, 140))
    kept["DSDT"] = dsdt, why["DSDT"] = Le32(fadt, 40) ? "as the FADT's DSDT says" : "as the FADT's X_DSDT says";
  if (rsdp && single.count("RSDT") && Le32(rsdp->bytes, 16))
    kept["RSDT"] = Le32(rsdp->bytes, 16), why["RSDT"] = "as the RSDP's RsdtAddress says";

  // An address where the built-in board already has memory of its own (low RAM, the BIOS
  // area) would split the table over two regions: the board lays it out.
  const nlohmann::json& regions = hwax::DefaultProfile()["memory"]["regions"];
  for (auto it = kept.begin(); it != kept.end();) {
    const uint64_t first = it->second, end = it->second + single[it->first].bytes.size() + 0x2000;
    std::string clash;
    for (const nlohmann::json& r : regions) {
      const uint64_t base = hwax::ParseUnsigned(r["base"]), size = hwax::ParseUnsigned(r["size"]);
      if (first < base + size && base < end) clash = r["name"].get<std::string>();
    }
    if (clash.empty()) {
      ++it;
      continue;
    }
    out.moved.push_back(it->first + ": the dump's address " + HexText(it->second) + " lies over the board's " + clash +
                        " region");
    it = kept.erase(it);
  }

  auto entry = [&](const Found& f, std::optional<uint64_t> address) {
    nlohmann::json j = {{"file", fs::absolute(f.file).lexically_normal().string()}};
    if (address) j["address"] = HexText(*address);
    return j;
  };
  nlohmann::json tables = nlohmann::json::object();
  const std::map<std::string, const char*> roles = {{"RSDT", "rsdt"}, {"FACP", "fadt"}, {"FACS", "facs"}, {"DSDT", "dsdt"}};
  for (const auto& [signature, found] : single) {
    std::optional<uint64_t> address;
    if (kept.count(signature)) address = kept[signature];
    tables[roles.at(signature)] = entry(found, address);
    out.tables.push_back({signature, found.file, address, address ? why[signature] : "laid out by the board"});
  }
  // Neither the FADT nor the others have an address the dump gives, so the RSDT is pointed
  // at where the board puts them.
  if (single.count("RSDT")) tables["rsdt"]["fixup"] = {"pointers"};
  // A FADT that names a FACS the dump lacks, or no DSDT at all, is pointed at the board's
  // tables. One that names no FACS (hardware-reduced ACPI) stays as it is.
  if ((Pointer(fadt, 36, 132) && !kept.count("FACS")) || !kept.count("DSDT")) tables["fadt"]["fixup"] = {"pointers"};
  if (rsdp) {
    tables["rsdp"] = entry(*rsdp, std::nullopt);
    if (!kept.count("RSDT")) tables["rsdp"]["fixup"] = {"pointers"};
    out.tables.push_back({"RSD PTR", rsdp->file, std::nullopt, "in the BIOS area at the board's RSDP offset"});
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [signature, found] : others) {
    list.push_back(entry(found, std::nullopt));
    out.tables.push_back({signature, found.file, std::nullopt, "laid out by the board, listed in the RSDT"});
  }
  if (!list.empty()) tables["others"] = list;
  out.acpi = {{"tables", tables}};

  const std::vector<uint8_t>& dsdt = single["DSDT"].bytes;
  out.ramb = NamedInteger(dsdt, "RAMB");
  out.flhb = NamedInteger(dsdt, "FLHB");
  out.anvm = NamedInteger(dsdt, "ANVM");
  return out;
}

}  // namespace boardctl
