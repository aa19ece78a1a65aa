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

constexpr const char* kFooter =
    "ID and TYPE are hex (0x0100) or decimal. The default caller id 0x0100 is a direct-flash caller:\n"
    "the library writes the flash itself. Output files are never replaced without --force.\n"
    "update asks before it writes; without a terminal it needs --yes. --force also installs a capsule\n"
    "whose firmware identity is another board's.\n"
    "Exit codes: 0 success, 1 a failure status of the library (printed with its name and message) or an\n"
    "update cancelled, 2 bad usage or bad input, 3 the virtual board lost power, 4 verify failed: the\n"
    "image read back after an update differs from the capsule's (or `verify` found that the installed\n"
    "firmware differs from it). The manual is docs/flashtool.md.";

void AddCommands(CLI::App& app, Selection& selection) {
  AddVersionCommand(app, selection);
  AddCheckCommand(app, selection);
  AddUpdateCommand(app, selection);
  AddVerifyCommand(app, selection);
  AddReadCommand(app, selection);
  AddPrecheckCommand(app, selection);
  AddCapsuleCommands(app, selection);
}

}  // namespace

// Parsing only fills options and selection. The Session is made after it succeeds, so --help or a
// bad command line returns before one exists.
int RunFlashtool(const std::vector<std::string>& args, Console console) {
  CLI::App app{kDescription, "flashtool"};
  app.footer(kFooter);
  // Has to come before AddCommands: a CLI11 subcommand copies this setting from its parent when it
  // is created, and later ones would refuse a global option after the command.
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
  tools_common::AddGeneratedDocsFlags(app, console.out,
                                      {.program = "flashtool",
                                       .summary = "check, write and read the board's BIOS through the update library",
                                       .value_words = {},
                                       .passed_options = {}});

  // CLI11 takes arguments from the back of the vector, so `update --yes` is passed as {"--yes",
  // "update"}.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // The handlers run from derived to base: the help and version exceptions derive from
  // CLI::Success, and that from CLI::ParseError. With ParseError first, --help would end as a
  // usage error.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    console.out << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp& e) {
    console.out << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    console.out << e.what() << '\n';
    return kExitOk;
  } catch (const CLI::Success&) {
    return kExitOk;  // --man-page, --bash-completion
  } catch (const CLI::ParseError& e) {
    const tools_common::ParseErrorText text = tools_common::DescribeParseError(app, e, "flashtool");
    if (options.json) {
      // sizeof counts the terminating NUL, which here makes up for the space after the program
      // name: 10 characters come off "flashtool update" and leave "update". A bare "flashtool" has
      // 9, so min keeps substr in range and the empty rest becomes null.
      const std::string command = text.path.substr(std::min(text.path.size(), sizeof("flashtool")));
      // The replace handler substitutes bytes that are not valid UTF-8, which an argument may
      // hold; the default one would throw out of this catch block.
      console.out << Json{{"command", command.empty() ? Json(nullptr) : Json(command)}, {"error", text.message}}.dump(
                         -1, ' ', false, Json::error_handler_t::replace)
                  << '\n';
    }
    console.err << "flashtool: " << text.message << "; see '" << text.path << " --help'\n";
    return kExitUsage;
  }

  // Returned unchanged when the command throws an exception whose message is empty, because error
  // then stays empty too.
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
    // An error from the command is kept over one from Finish. If only Finish throws, the run still
    // returns kExitUsage, even when the command gave kExitOk.
    try {
      session->Finish();
    } catch (const std::exception& e) {
      if (error.empty()) error = e.what();
    }
  }
  if (!error.empty()) {
    // With --json the error object is printed only if the session has not emitted yet, or was
    // never constructed; console.err gets the message either way.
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
