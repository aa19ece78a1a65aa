// One run of boardctl: the board it works on, the one load of the plug-in, and the output.
//
// The board is opened first (--board DIR, else the per-user state directory), the plug-in is
// loaded after it so that process attach already sees that board, and both happen only when
// a command needs them: `board init` never loads the plug-in, and a script loads it once for
// all its lines. Finish() writes the trace and saves the board's state, whatever the
// commands did.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "item_text.h"
#include "platform/hwax/host_board.h"
#include "plugin_host.h"

namespace boardctl {

struct GlobalOptions {
  std::optional<std::filesystem::path> board;   // --board DIR
  std::optional<std::filesystem::path> plugin;  // --plugin PATH
  bool json = false;                            // --json
  bool log = false;                             // --log
  std::optional<std::filesystem::path> trace;   // --trace FILE
  bool existing_board = false;                  // --existing-board (hidden): never make a board
};

// A debug-output text without its line break (CR-LF in the plug-in's formats), inner CR-LFs
// made plain line feeds.
std::string DebugLineText(std::string text);

class Session {
 public:
  Session(GlobalOptions options, std::ostream& out, std::ostream& err);
  ~Session();

  const GlobalOptions& options() const { return options_; }
  // The command being run ("get", "board show"), for the JSON error of a power loss.
  void set_command(std::string command) { command_ = std::move(command); }
  bool json() const { return options_.json; }
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }

  // --board DIR, else the per-user default. Throws UsageError for a new --board DIR whose
  // folder above is missing (tools_common::MissingBoardParent).
  std::filesystem::path board_dir() const;
  // Opens the board on first use (creating it from the built-in profile if DIR is new).
  hwax::HostBoard& board();
  // Said by a command that changes nothing before it first touches the board: the board is
  // then opened with a shared lock, beside other readers, and never saved. Ignored in a
  // script (its later lines may save) and once the board is open.
  void will_not_save();
  bool board_open() const { return board_ != nullptr; }
  // Said by a long-lived run (serve) before it first touches the board: the board is opened
  // with HostBoard::OpenLeased and each request takes the lock for itself (board().lease()).
  void keep_board_leased() { leased_ = true; }
  // A request of a long-lived run begins: it saves on its own again (SaveNow, Finish), as one
  // run of boardctl would.
  void begin_request();
  // Opens the board, then loads the plug-in, on first use.
  PluginHost& host();
  bool host_loaded() const { return host_ != nullptr; }
  // Unloads the plug-in (a long-lived run whose board another run changed: a fresh load reads
  // what that run left, as the next boardctl run would); host() loads it again.
  void unload_plugin() { host_.reset(); }

  // Set while the lines of a script run; commands that would pull the board out from under a
  // loaded plug-in refuse then.
  bool in_script() const { return in_script_; }
  void set_in_script(bool on) { in_script_ = on; }

  // Runs one command; with --log prints the debug-output lines the command caused.
  int Run(const Runner& runner);
  // Prints one JSON document on one line. Outside a script (and a long-lived run, whose
  // requests save on their own) the last one waits for Finish(),
  // so that a save that fails there is told in it (board_saved, save_error and error) and
  // the command prints one document, not a result and then an error.
  void Emit(const Json& document);
  // Whether a printed document already carries the run's error (main prints none then).
  bool error_emitted() const { return error_emitted_; }

  // For a run that only reads (will_not_save) but let virtual time pass (sensors --watch):
  // saves the clock's position alone, taking the board exclusively for that moment only.
  // Nothing when the board is saved as a whole at the end anyway.
  void SaveClock();

  // The debug-output lines the plug-in wrote while it attached (kept apart: the board's own
  // list is emptied after every command, so a long script does not grow).
  const std::vector<std::string>& attach_lines() const { return attach_lines_; }

  // Opens the trace file (--trace) before anything is done, so that a trace that cannot be
  // written stops the run before it changes the board. Throws UsageError.
  void OpenTrace();
  // Saves the board now, outside a script, so that a command's result can say whether its
  // change was saved; the reason when it was not. Finish() then saves nothing more.
  std::optional<std::string> SaveNow();
  // While held (outside a script), Finish() saves nothing: a command refused before it made
  // any item call changed nothing, so it writes no file.
  void hold_save(bool held) { hold_save_ = held && !in_script_; }
  // Saves the board's state (throws when that fails), then writes the trace. A trace that
  // cannot be written now is reported on stderr and does not fail the run: what the command
  // did is done and saved.
  void Finish();

 private:
  void PrintLog();
  std::string SaveErrorText(const std::string& why) const;
  void Print(const Json& document);
  // The document waiting for Finish(), with `error` (when not empty) told in it.
  void PrintHeld(const std::string& error);

  GlobalOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<hwax::HostBoard> board_;
  bool read_only_ = false;
  bool leased_ = false;
  std::unique_ptr<PluginHost> host_;
  std::vector<std::string> attach_lines_;
  bool in_script_ = false;
  std::string command_;
  bool finished_ = false;
  bool saved_ = false;
  bool hold_save_ = false;
  std::optional<std::string> save_error_;
  std::optional<Json> held_;
  bool error_emitted_ = false;
  std::unique_ptr<std::ofstream> trace_file_;
};

}  // namespace boardctl
