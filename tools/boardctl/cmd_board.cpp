// boardctl board init | show | reset: the virtual board's own state directory, apart from
// the plug-in (these commands never load it).
//
// init and reset replace saved state, so they refuse to run inside a script, where a loaded
// plug-in and the board it attached to would outlive them.
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "command.h"
#include "errors.h"
#include "session.h"

namespace boardctl {

namespace {

// Each Add function here registers one subcommand, binds its options to a shared struct and gives
// Choose the handler to run with the session. The init and reset handlers work by path: they pass
// board_dir() straight to hwax and do not open the board through s.board(). The show handler does
// open it, after telling the session not to save. Both replacing handlers turn lock and profile
// errors into UsageError and print notes on s.err(), apart from the result.
struct InitOptions {
  std::string profile;
};

struct ShowOptions {
  bool json = false;
  // Unset means the option was not given, which differs from the empty string. RunShow therefore
  // tests the optional first and the text second.
  std::optional<std::string> state;  // --state [SECTION]: "" for every device
};

// Must run before the handler touches the directory; command only completes the quoted name in the
// message.
void RefuseInScript(const Session& s, const char* command) {
  if (s.in_script()) {
    throw UsageError(std::string("'board ") + command + "' cannot run inside a script; run it on its own first");
  }
}

int RunInit(Session& s, const InitOptions& o) {
  RefuseInScript(s, "init");
  const std::filesystem::path dir = s.board_dir();
  // Declared outside the try so that the notes are still there to print once the call has
  // succeeded.
  std::vector<std::string> notes;
  try {
    notes = hwax::InitDirectory(dir, o.profile);
  } catch (const hwax::BoardLockError& e) {
    // A lock error is passed on with its own text alone; only a profile error gets the added
    // assurance that the board is unchanged.
    throw UsageError(e.what());
  } catch (const hwax::BoardProfileError& e) {
    throw UsageError(std::string(e.what()) + "; the board in " + dir.string() + " is unchanged, fix the profile and retry");
  }
  for (const std::string& note : notes) s.err() << "boardctl: warning: " << note << '\n';
  if (s.json()) {
    Json j;
    j["board"] = dir.string();
    // Null stands for the built-in profile, so the key is present either way. Both arms are
    // wrapped in Json because the conditional needs one common type.
    j["profile"] = o.profile.empty() ? Json(nullptr) : Json(o.profile);
    s.Emit(j);
  } else {
    s.out() << "board " << dir.string() << " initialised from "
            << (o.profile.empty() ? std::string("the built-in profile") : o.profile) << '\n';
  }
  return kExitOk;
}

// The profile is what `board init` reads back, so --json prints it alone; the devices'
// state (each device's describe()) follows it in the text form, or alone with --state.
int RunShow(Session& s, const ShowOptions& o) {
  // Comes before the first s.board() call, since showing a board must not write it back.
  s.will_not_save();
  const nlohmann::json& profile = s.board().profile();
  const bool one_line = s.json() || o.json;
  // An indent of -1 gives a single line, and the replace handler puts U+FFFD in place of bytes
  // that are not valid UTF-8 instead of throwing. Otherwise the output is indented by two spaces.
  auto dump = [one_line](const nlohmann::json& j) {
    return one_line ? j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : j.dump(2);
  };
  // --state takes precedence over --json: when both are given the profile is not printed, and
  // --json only selects the one-line layout.
  if (o.state) {
    const nlohmann::json state = s.board().describe();
    if (o.state->empty()) {
      s.out() << dump(state) << '\n';
    } else if (state.contains(*o.state)) {
      s.out() << dump(state[*o.state]) << '\n';
    } else {
      std::string sections;
      for (const auto& [name, section] : state.items()) sections += (sections.empty() ? "" : ", ") + name;
      throw UsageError("the board has no section \"" + *o.state + "\" (sections: " + sections + ")");
    }
  } else if (one_line) {
    s.out() << dump(profile) << '\n';
  } else {
    s.out() << dump(profile) << '\n' << "state:\n" << dump(s.board().describe()) << '\n';
  }
  return kExitOk;
}

// Unlike init it is given no profile path, so ResetDirectory has only the directory to work from.
// That is why its profile error points to 'board init' instead of asking for a retry.
int RunReset(Session& s) {
  RefuseInScript(s, "reset");
  const std::filesystem::path dir = s.board_dir();
  std::vector<std::string> notes;
  try {
    notes = hwax::ResetDirectory(dir);
  } catch (const hwax::BoardLockError& e) {
    throw UsageError(e.what());
  } catch (const hwax::BoardProfileError& e) {
    throw UsageError(std::string(e.what()) + "; the board in " + dir.string() +
                     " is unchanged, start it afresh with 'board init'");
  }
  for (const std::string& note : notes) s.err() << "boardctl: warning: " << note << '\n';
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

// The parser writes into *o after this function has returned, and the lambda reads it later still;
// the shared pointer captured by value keeps the struct alive for both.
void AddBoardInitCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<InitOptions>();
  CLI::App* sub = parent.add_subcommand(
      "init", "Make the state directory a fresh board of PROFILE (default: the built-in profile)");
  FreshEachParse(sub, o);
  sub->add_option("--profile", o->profile, "Board profile (JSON) to start from; checked before anything is replaced")
      ->type_name("FILE");
  Choose(sub, selection, [o](Session& s) { return RunInit(s, *o); });
}

void AddBoardShowCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<ShowOptions>();
  CLI::App* sub = parent.add_subcommand("show", "Print the board's profile and its devices' state");
  FreshEachParse(sub, o);
  sub->add_flag("--json", o->json, "The profile alone, one JSON document on one line");
  sub->add_option("--state", o->state, "The devices' state alone, as one JSON document; with SECTION one device's")
      ->expected(0, 1)
      ->default_str("")
      ->type_name("[SECTION]");
  Choose(sub, selection, [o](Session& s) { return RunShow(s, *o); });
}

void AddBoardResetCommand(CLI::App& parent, Selection& selection) {
  CLI::App* sub = parent.add_subcommand("reset", "Put the board's saved state back to its profile's initial state");
  Choose(sub, selection, RunReset);
}

}  // namespace boardctl
