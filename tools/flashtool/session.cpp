// Board, library and output of one flashtool run.
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "errors.h"
#include "flup_codes.h"
#include "output_file.h"
#include "platform/vboard/board.h"
#include "platform/vboard/state_dir.h"

namespace flashtool {

Session::Session(GlobalOptions options, Console console) : options_(std::move(options)), console_(console) {
  if (!options_.caller_id.empty()) caller_id_ = ParseNumber(options_.caller_id, "caller id");
  // The trace file is checked before any work is done, like every output.
  if (options_.trace) CheckOutput(*options_.trace, options_.force);
}

Session::~Session() = default;

std::filesystem::path Session::board_dir() const {
  return options_.board ? *options_.board : vboard::DefaultStateDir();
}

vboard::Board& Session::board() {
  if (!board_) {
    try {
      board_ = &vboard::OpenDirectory(board_dir());
    } catch (const vboard::ProfileError& e) {
      throw UsageError(std::string("cannot open the board: ") + e.what());
    }
    board_->trace().clear();
    board_->trace().set_enabled(options_.trace.has_value());
    // A power loss ends the run inside the library, with the board's state saved as it
    // stood: the trace is written here, then the run ends with status 3.
    std::optional<std::filesystem::path> trace_file = options_.trace;
    vboard::Board* board = board_;
    board_->set_halt_handler([trace_file, board](const vboard::BoardHalt& halt) {
      int status = kExitPowerLoss;
      if (!halt.save_error.empty()) {
        std::fprintf(stderr, "virtual board: saving the state at power loss failed: %s\n", halt.save_error.c_str());
        status = 1;
      }
      if (trace_file) {
        try {
          vboard::WriteFileAtomic(*trace_file, board->trace().json_lines());
        } catch (const std::exception& e) {
          std::fprintf(stderr, "virtual board: %s\n", e.what());
        }
      }
      std::fprintf(stderr, "virtual board: %s\n", halt.detail.c_str());
      std::fflush(nullptr);
      std::_Exit(status);
    });
  }
  return *board_;
}

AgentLibrary& Session::library() {
  if (!library_) {
    board();
    library_ = AgentLibrary::Load(options_.library ? *options_.library : DefaultLibraryPath());
    library_->caller_id() = caller_id_;
  }
  return *library_;
}

int Session::Outcome(const std::string& command, uint32_t status, Json fields, const std::string& text) {
  AgentLibrary& l = library();
  if (json()) {
    Json j;
    j["command"] = command;
    j["status"] = status;
    j["status_name"] = StatusName(status);
    j["message"] = l.message();
    j["block_count"] = l.block_count();
    j["caller_id"] = Hex32(caller_id_);
    for (auto& [key, value] : fields.items()) j[key] = value;
    out() << j.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  } else if (status == 0) {
    out() << text;
  } else {
    err() << "flashtool: " << command << " failed: " << Hex32(status) << ' ' << StatusName(status) << ": \""
          << l.message() << "\"\n";
  }
  return status == 0 ? kExitOk : kExitFailureStatus;
}

int Session::Done(const std::string& command, Json fields, const std::string& text) {
  if (json()) {
    Json j;
    j["command"] = command;
    j["status"] = 0;
    j["status_name"] = StatusName(0);
    j["message"] = nullptr;  // the library was not called
    j["block_count"] = nullptr;
    for (auto& [key, value] : fields.items()) j[key] = value;
    out() << j.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  } else {
    out() << text;
  }
  return kExitOk;
}

void Session::EmitError(const std::string& command, const std::string& message) {
  Json j;
  j["command"] = command;
  j["error"] = message;
  out() << j.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

void Session::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!board_) return;
  if (library_) board_->save();
  if (options_.trace) WriteOutput(*options_.trace, board_->trace().json_lines(), options_.force);
}

}  // namespace flashtool
