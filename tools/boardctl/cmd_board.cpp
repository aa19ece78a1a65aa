// boardctl board init | show | reset: the virtual board's own state directory, apart from
// the plug-in (these commands never load it).
//
// init and reset replace saved state, so they refuse to run inside a script, where a loaded
// plug-in and the board it attached to would outlive them.
#include <memory>
#include <ostream>
#include <string>

#include "command.h"
#include "errors.h"
#include "platform/vboard/board.h"
#include "platform/vboard/devices/super_io/super_io.h"
#include "session.h"

namespace boardctl {

namespace {

struct InitOptions {
  std::string profile;
};

struct ShowOptions {
  bool json = false;
};

void RefuseInScript(const Session& s, const char* command) {
  if (s.in_script()) {
    throw UsageError(std::string("'board ") + command + "' cannot run inside a script; run it on its own first");
  }
}

int RunInit(Session& s, const InitOptions& o) {
  RefuseInScript(s, "init");
  const std::filesystem::path dir = s.board_dir();
  try {
    vboard::InitDirectory(dir, o.profile);
  } catch (const vboard::ProfileError& e) {
    throw UsageError(std::string(e.what()) + "; the board in " + dir.string() + " is unchanged, fix the profile and retry");
  }
  if (s.json()) {
    Json j;
    j["board"] = dir.string();
    j["profile"] = o.profile.empty() ? Json(nullptr) : Json(o.profile);
    s.Emit(j);
  } else {
    s.out() << "board " << dir.string() << " initialised from "
            << (o.profile.empty() ? std::string("the built-in profile") : o.profile) << '\n';
  }
  return kExitOk;
}

int RunShow(Session& s, const ShowOptions& o) {
  const nlohmann::json& profile = s.board().profile();
  if (s.json() || o.json) {
    s.out() << profile.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  } else {
    s.out() << profile.dump(2) << '\n';
    if (vboard::SuperIo* chip = vboard::SuperIoOf(s.board())) {
      s.out() << "Super I/O chip at virtual time " << s.board().clock().now() << " ms:\n";
      for (const std::string& line : chip->describe_lines()) s.out() << "  " << line << '\n';
    }
  }
  return kExitOk;
}

int RunReset(Session& s) {
  RefuseInScript(s, "reset");
  const std::filesystem::path dir = s.board_dir();
  try {
    vboard::ResetDirectory(dir);
  } catch (const vboard::ProfileError& e) {
    throw UsageError(std::string(e.what()) + "; the board in " + dir.string() +
                     " is unchanged, start it afresh with 'board init'");
  }
  if (s.json()) {
    Json j;
    j["board"] = dir.string();
    s.Emit(j);
  } else {
    s.out() << "board " << dir.string() << " reset to its profile's initial state\n";
  }
  return kExitOk;
}

}  // namespace

void AddBoardInitCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<InitOptions>();
  CLI::App* sub = parent.add_subcommand(
      "init", "Make the state directory a fresh board of PROFILE (default: the built-in profile)");
  sub->add_option("--profile", o->profile, "Board profile (JSON) to start from; checked before anything is replaced")
      ->type_name("FILE");
  Choose(sub, selection, [o](Session& s) { return RunInit(s, *o); });
}

void AddBoardShowCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<ShowOptions>();
  CLI::App* sub = parent.add_subcommand("show", "Print the board's profile");
  sub->add_flag("--json", o->json, "One JSON document on one line");
  Choose(sub, selection, [o](Session& s) { return RunShow(s, *o); });
}

void AddBoardResetCommand(CLI::App& parent, Selection& selection) {
  CLI::App* sub = parent.add_subcommand("reset", "Put the board's saved state back to its profile's initial state");
  Choose(sub, selection, RunReset);
}

}  // namespace boardctl
