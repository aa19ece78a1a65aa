// Command line, command table and error handling of one flashtool run.
#include "flashtool.h"

#include <algorithm>
#include <ostream>

#include "command.h"
#include "command_line.h"
#include "errors.h"
#include "generated_docs.h"
#include "tool_version.h"

namespace flashtool {

namespace {

constexpr const char* kDescription =
    "flashtool: check, write and read the board's BIOS through the firmware-update library";

// What the exit codes mean: for the help footers and the man page alike.
const std::vector<tools_common::DocsEntry> kExitCodes = {
    {"0", "success (an update of the firmware that is installed already writes nothing and ends with 0 too)"},
    {"1", "a failure status of the library (printed with its name and message), or an update cancelled"},
    {"2", "bad usage or bad input"},
    {"3", "the virtual board lost power during the run (a fault rule); its state is saved as the loss left it"},
    {"4", "verify failed: the image read back after an update differs from the capsule's, or `verify` found "
          "that the installed firmware differs from it"},
};

constexpr const char* kFooterStart =
    "ID and TYPE are hex (0x0100) or decimal. The default caller id 0x0100 is a direct-flash caller:\n"
    "the library writes the flash itself. Output files are never replaced without --force.\n"
    "update asks before it writes; without a terminal it needs --yes. --force also installs a capsule\n"
    "whose firmware identity is another board's, or the firmware that is installed already.\n"
    "'flashtool help COMMAND' shows a command's options; 'man flashtool' the manual (docs/flashtool.md).\n";

// The examples that end each command's help, by the command's words.
const std::vector<tools_common::DocsEntry> kExamples = {
    {"help", "flashtool help update"},
    {"version", "flashtool version\nflashtool --json version"},
    {"check", "flashtool check new.cap\nflashtool check new.cap --flags partial --svg plan.svg"},
    {"update", "flashtool update new.cap --backup old.bin\nflashtool --caller-id 0x0200 update -y new.cap"},
    {"verify", "flashtool verify new.cap"},
    {"read", "flashtool read installed.bin"},
    {"precheck", "flashtool precheck 1"},
    {"capsule build", "flashtool capsule build rom.bin new.cap\nflashtool capsule build --from-board mine.cap"},
    {"capsule info", "flashtool capsule info new.cap\nflashtool --board /tmp/b capsule info new.cap"},
};

tools_common::DocsOptions ManualFacts() {
  return {
      .program = "flashtool",
      .summary = "check, write and read the board's BIOS through the update library",
      .description =
          "flashtool is the flash tool that loads the firmware-update library. It opens the virtual board (a "
          "state directory), loads the library, writes FLUP_caller_id and calls the library's exports in "
          "their calling order: check a capsule, update the BIOS from it with a progress bar and a verify, "
          "read the installed image, or build and show capsules.\n\n"
          "The default caller id 0x0100 is a direct-flash caller: the library writes the flash itself. A "
          "BIOS-flash caller (0x0200) hands the capsule to the BIOS, which installs it at the board's next "
          "restart (boardctl board reboot). Output files are never replaced without --force. With --json "
          "every run prints one JSON object, an error too.",
      .exit_codes = kExitCodes,
      .environment = {{"BOARDKIT_BOARD", "The board's state directory when --board is not given."},
                      {"XDG_STATE_HOME", "Without --board and BOARDKIT_BOARD the board is "
                                         "$XDG_STATE_HOME/boardkit, or ~/.local/state/boardkit when it is unset."},
                      {"BOARDKIT_LOCK_WAIT_MS", "How long a run waits for another run's lock on the board, in "
                                                "milliseconds (default 30000)."}},
      .files = {{"DIR", "The board's state directory: --board DIR, else $BOARDKIT_BOARD, else "
                         "$XDG_STATE_HOME/boardkit, else ~/.local/state/boardkit."},
                {"DIR/flash.bin", "The board's 16 MiB flash chip, which update writes and read reads."},
                {"DIR/pending_capsule.bin", "The capsule the BIOS keeps for the next restart (after an update by a "
                                            "BIOS-flash caller)."},
                {"DIR/flash_service.json", "Whether a ClearNV is scheduled for the next restart."},
                {"DIR/variables.json", "The UEFI variables, among them the BIOS settings ClearNV resets."},
                {"DIR/profile.json", "The board's profile (docs/board-profile.md)."}},
      .examples = {{"flashtool check new.cap", "Check a capsule and show what an update would write."},
                   {"flashtool update new.cap --backup old.bin", "Save the installed image, then update."},
                   {"flashtool verify new.cap", "Does the installed firmware hold what the capsule brings?"},
                   {"flashtool capsule build --from-board mine.cap", "A capsule of the installed firmware."}},
      .see_also = "boardctl(1); docs/flashtool.md and docs/flash-tool-guide.md in the sources.",
      .value_words = {},
      .passed_options = {}};
}

void AddCommands(CLI::App& app, Selection& selection) {
  AddHelpCommand(app, selection);
  AddVersionCommand(app, selection);
  AddCheckCommand(app, selection);
  AddUpdateCommand(app, selection);
  AddVerifyCommand(app, selection);
  AddReadCommand(app, selection);
  AddPrecheckCommand(app, selection);
  AddCapsuleCommands(app, selection);
}

}  // namespace

int RunFlashtool(const std::vector<std::string>& args, Console console) {
  CLI::App app{kDescription, "flashtool"};
  app.footer(kFooterStart + tools_common::ExitCodesText(kExitCodes));
  app.fallthrough();  // global options may also follow the command
  app.require_subcommand(1);

  GlobalOptions options;
  app.add_option("--board", options.board, tools_common::kBoardOptionHelp)->type_name("DIR");
  app.add_option("--library", options.library, "Update library to load (default: FlashAgentX64.so beside flashtool, else in ../lib/boardkit)")
      ->type_name("PATH");
  app.add_option("--caller-id", options.caller_id, "FLUP_caller_id to write (default 0x0100, a direct-flash caller)")
      ->type_name("ID");
  app.add_flag("--json", options.json, "Print one JSON object per command");
  app.add_option("--trace", options.trace, "Write the board's trace (every driver call) to FILE as JSON lines")
      ->type_name("FILE");
  app.add_flag("--force", options.force,
               "Replace output files that exist; update or check with a capsule for another board");

  Selection selection;
  AddCommands(app, selection);
  app.set_version_flag("--version", tools_common::VersionLine("flashtool"));
  tools_common::SetCommandFooters(app, kExamples, kExitCodes);
  tools_common::AddGeneratedDocsFlags(app, console.out, ManualFacts(), kExamples);

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    console.out << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp& e) {
    console.out << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    if (std::find(args.begin(), args.end(), "--json") != args.end())
      console.out << Json{{"command", "--version"},
                          {"tool", "flashtool"},
                          {"version", tools_common::ProjectVersion()},
                          {"commit", tools_common::BuildCommit()}}
                         .dump()
                  << '\n';
    else
      console.out << e.what() << '\n';
    return kExitOk;
  } catch (const CLI::Success&) {
    return kExitOk;  // --man-page, --bash-completion
  } catch (const CLI::ParseError& e) {
    const tools_common::ParseErrorText text = tools_common::DescribeParseError(app, e, "flashtool");
    if (options.json) {
      const std::string command = text.path.substr(std::min(text.path.size(), sizeof("flashtool")));
      console.out << Json{{"command", command.empty() ? Json(nullptr) : Json(command)}, {"error", text.message}}.dump(
                         -1, ' ', false, Json::error_handler_t::replace)
                  << '\n';
    }
    console.err << "flashtool: " << text.message << "; see '" << text.path << " --help'\n";
    return kExitUsage;
  }

  int code = kExitUsage;
  std::string error;
  std::unique_ptr<Session> session;
  try {
    session = std::make_unique<Session>(options, console);
    session->set_command(selection.command);
    code = selection.run(*session);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // What the library did to the board happened: the board is saved and the trace written
  // even when the command failed.
  if (session) {
    try {
      session->Finish();
    } catch (const std::exception& e) {
      if (error.empty()) error = e.what();
    }
  }
  if (!error.empty()) {
    if (options.json && !(session && session->emitted())) {
      console.out << Json{{"command", selection.command}, {"error", error}}.dump(-1, ' ', false,
                                                                                  Json::error_handler_t::replace)
                  << '\n';
    }
    console.err << "flashtool: " << error << '\n';
    return kExitUsage;
  }
  return code;
}

}  // namespace flashtool
