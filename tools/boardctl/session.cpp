// One run of boardctl (session.h): opening the board, loading the plug-in once, and the
// output.
#include "session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>

#include "command_line.h"
#include "errors.h"

namespace boardctl {

std::string DebugLineText(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

Session::Session(GlobalOptions options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err) {}

// The plug-in goes before the board: its callbacks are never called after this.
Session::~Session() {
  PrintHeld("");
  host_.reset();
}

std::filesystem::path Session::board_dir() const {
  if (!options_.board) return hwax::DefaultStateDir();
  if (const std::optional<std::string> missing = tools_common::MissingBoardParent(*options_.board))
    throw UsageError(*missing);
  return *options_.board;
}

hwax::HostBoard& Session::board() {
  if (!board_) {
    const std::filesystem::path dir = board_dir();
    std::error_code ec;
    if (options_.existing_board && !std::filesystem::exists(hwax::ProfilePath(dir), ec))
      throw UsageError("no board in " + dir.string() + " (--existing-board makes none)");
    try {
      board_ = leased_ ? hwax::HostBoard::OpenLeased(dir) : hwax::HostBoard::Open(dir, read_only_);
      // The trace is recorded only when asked for: a long script or watch would otherwise
      // keep every driver call in memory.
      board_->set_trace_enabled(trace_file_ != nullptr);
    } catch (const hwax::BoardLockError& e) {
      throw UsageError(e.what());
    } catch (const hwax::BoardProfileError& e) {
      std::error_code ec;
      if (!std::filesystem::exists(hwax::ProfilePath(dir), ec)) throw UsageError(e.what());
      throw UsageError(std::string(e.what()) + "; fix it, or start the board afresh with 'boardctl --board " +
                       dir.string() + " board init'");
    }
    for (const std::string& warning : board_->short_variable_warnings())
      err_ << "boardctl: warning: " << hwax::ProfilePath(dir).string() << ": " << warning << '\n';
    // A power loss (a fault rule) ends the run where it happens, with the board's state
    // saved as it stood, as the board's host always has.
    board_->set_halt_handler([json = options_.json, command = command_](const hwax::Halt& halt) {
      if (json) {
        const Json j{{"command", command.empty() ? Json(nullptr) : Json(command)},
                     {"error", "virtual board: " + halt.detail}};
        std::printf("%s\n", j.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
      }
      if (!halt.save_error.empty())
        std::fprintf(stderr, "virtual board: saving the state at the halt failed: %s\n", halt.save_error.c_str());
      std::fprintf(stderr, "virtual board: %s\n", halt.detail.c_str());
      std::fflush(nullptr);
      std::_Exit(halt.save_error.empty() ? kExitPowerLoss : kExitItemStatus);
    });
    // A board that works but is likely not what its author meant says so once per run.
    for (const std::string& warning : board_->warnings()) err_ << "boardctl: warning: " << warning << '\n';
  }
  return *board_;
}

void Session::begin_request() {
  finished_ = false;
  saved_ = false;
  hold_save_ = false;
  save_error_.reset();
}

void Session::will_not_save() {
  if (!board_ && !in_script_) read_only_ = true;
}

PluginHost& Session::host() {
  if (!host_) {
    hwax::HostBoard& b = board();
    b.clear_debug_lines();
    host_ = PluginHost::Load(options_.plugin ? *options_.plugin : DefaultPluginPath());
    // --log shows what the command did, not the attach that happened on its way.
    attach_lines_ = b.debug_lines();
    b.clear_debug_lines();
  }
  return *host_;
}

int Session::Run(const Runner& runner) {
  if (!runner) throw UsageError("no command given; see 'boardctl --help'");
  if (board_) board_->clear_debug_lines();
  const int code = runner(*this);
  if (board_) {
    if (options_.log) PrintLog();
    board_->clear_debug_lines();
  }
  return code;
}

void Session::PrintLog() {
  // Under --json stdout carries one document per command, so the log goes to stderr.
  std::ostream& to = options_.json ? err_ : out_;
  // Each command's lines are printed after it and dropped, so a script prints nothing twice.
  for (const std::string& line : board_->debug_lines()) to << DebugLineText(line) << '\n';
}

void Session::SaveClock() {
  if (!board_) return;
  try {
    board_->save_clock();
  } catch (const hwax::BoardSaveError& e) {
    throw UsageError(std::string("cannot save the board's clock in ") + board_->state_dir().string() + ": " +
                     e.what());
  }
}

void Session::Print(const Json& document) {
  out_ << document.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

void Session::Emit(const Json& document) {
  PrintHeld("");
  // A long-lived run (serve) hands each request's document on at once.
  if (in_script_ || finished_ || leased_)
    Print(document);
  else
    held_ = document;
}

void Session::PrintHeld(const std::string& error) {
  if (!held_) return;
  Json document = std::move(*held_);
  held_.reset();
  if (!error.empty() && document.is_object()) {
    if (!document.contains("board_saved")) document["board_saved"] = false;
    if (!document.contains("save_error")) document["save_error"] = error;
    document["error"] = error;
    error_emitted_ = true;
  }
  Print(document);
}

void Session::OpenTrace() {
  if (!options_.trace) return;
  trace_file_ = std::make_unique<std::ofstream>(*options_.trace, std::ios::binary | std::ios::trunc);
  if (!*trace_file_) {
    trace_file_.reset();
    throw UsageError("cannot write the trace to " + options_.trace->string() + ": " + std::strerror(errno) +
                     "; check that its folder exists and is writable (nothing was done)");
  }
}

std::string Session::SaveErrorText(const std::string& why) const {
  return "cannot save the board in " + board_dir().string() + ": " + why;
}

std::optional<std::string> Session::SaveNow() {
  if (!board_ || in_script_ || saved_) return save_error_;
  saved_ = true;
  try {
    board_->save();
  } catch (const std::exception& e) {
    save_error_ = SaveErrorText(e.what());
  }
  return save_error_;
}

void Session::Finish() {
  if (finished_) return;
  finished_ = true;
  // The board first: a trace that cannot be written must not cost the board its state.
  std::string error;
  if (saved_) {
    error = save_error_.value_or("");
  } else if (board_ && !hold_save_) {
    try {
      board_->save();
    } catch (const std::exception& e) {
      error = SaveErrorText(e.what());
    }
  }
  PrintHeld(error);
  if (trace_file_) {
    if (board_) *trace_file_ << board_->trace_json_lines();
    trace_file_->flush();
    if (!*trace_file_) {
      err_ << "boardctl: the command ran" << (board_ && error.empty() ? " and the board was saved" : "")
           << ", but the trace could not be written to " << options_.trace->string()
           << " (is the disk full?)\n";
    }
    trace_file_.reset();
  }
  if (!error.empty()) throw UsageError(error);
}

}  // namespace boardctl
