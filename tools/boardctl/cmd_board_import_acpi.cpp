// boardctl board import-acpi DIR: makes the state directory a fresh board of the built-in
// profile whose ACPI tables are a machine's own, from a dump directory (acpi_dump.h). The
// variable mailbox follows the DSDT's RAMB; the flash side keeps the built-in board's buffers
// (a dump's FLHB and ANVM need not leave room for them). The table files
// are copied into the state directory, as `board init` copies every file a profile names.
#include <fstream>
#include <memory>
#include <ostream>
#include <random>

#include "acpi_dump.h"
#include "command.h"
#include "errors.h"
#include "session.h"

namespace boardctl {

namespace {

namespace fs = std::filesystem;

struct ImportOptions {
  std::string dir;
};

nlohmann::json ImportedProfile(const AcpiImport& import) {
  nlohmann::json profile = hwax::DefaultProfile();
  profile["acpi"] = import.acpi;
  // The mailbox is where the DSDT's RAMB says (the built-in address without one).
  profile["variable_mailbox"].erase("address");
  return profile;
}

// The profile goes through a file so that `board init`'s own path checks and copies it.
fs::path WriteTemporaryProfile(const nlohmann::json& profile) {
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("boardctl-import-" + std::to_string(random()));
  fs::create_directories(dir);
  const fs::path file = dir / "profile.json";
  std::ofstream(file) << profile.dump(2) << '\n';
  return file;
}

int RunImport(Session& s, const ImportOptions& o) {
  if (s.in_script()) throw UsageError("'board import-acpi' cannot run inside a script; run it on its own first");
  const AcpiImport import = ImportAcpiDump(o.dir);
  const fs::path board_dir = s.board_dir();
  const fs::path profile_file = WriteTemporaryProfile(ImportedProfile(import));
  std::string error;
  try {
    hwax::InitDirectory(board_dir, profile_file);
  } catch (const hwax::BoardProfileError& e) {
    error = e.what();
  }
  std::error_code ec;
  fs::remove_all(profile_file.parent_path(), ec);
  if (!error.empty())
    throw UsageError(error + "; the board in " + board_dir.string() + " is unchanged");

  if (s.json()) {
    Json tables = Json::array();
    for (const ImportedTable& t : import.tables)
      tables.push_back({{"signature", t.signature},
                        {"file", t.file.string()},
                        {"address", t.address ? Json(*t.address) : Json(nullptr)},
                        {"address_hex", t.address ? Json(hwax::HexText(*t.address)) : Json(nullptr)},
                        {"where", t.where}});
    s.Emit({{"board", board_dir.string()}, {"dump", o.dir}, {"tables", tables}, {"skipped", import.skipped}, {"moved", import.moved}});
    return kExitOk;
  }
  s.out() << "board " << board_dir.string() << " made from the ACPI dump in " << o.dir << ":\n";
  for (const ImportedTable& t : import.tables) {
    s.out() << "  " << t.signature << " (" << t.file.filename().string() << ") ";
    if (t.address) s.out() << "at " << hwax::HexText(*t.address) << ", ";
    s.out() << t.where << '\n';
  }
  for (const std::string& skipped : import.skipped) s.out() << "  skipped " << skipped << '\n';
  for (const std::string& moved : import.moved) s.out() << "  laid out by the board instead: " << moved << '\n';
  if (!import.ramb)
    s.out() << "  the DSDT names no RAMB: setup items will find no mailbox (see 'boardctl board diagnose')\n";
  return kExitOk;
}

}  // namespace

void AddBoardImportAcpiCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<ImportOptions>();
  CLI::App* sub = parent.add_subcommand(
      "import-acpi", "Make the state directory a fresh board with the ACPI tables of a machine's dump directory");
  sub->add_option("DIR", o->dir, "One binary file per table (acpidump -b, or a copy of /sys/firmware/acpi/tables)")
      ->required()
      ->type_name("");
  Choose(sub, selection, [o](Session& s) { return RunImport(s, *o); });
}

}  // namespace boardctl
