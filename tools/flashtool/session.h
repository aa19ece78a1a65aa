// One run of flashtool: the board it works on, the one load of the update library, the
// console and the output of the command.
//
// The board is opened first, through the driver's control interface (board_link.h), from
// --board DIR or the per-user state directory, with its trace off unless --trace; then the
// library is loaded, so that everything the library does reaches that board. Finish() saves
// the board's state (the flash, the variables, a pending capsule) when the library ran, and
// writes the trace.
//
// With --json every run prints exactly one object: the command's result, its error, or, when
// the board loses power inside the library, the power-loss object (printed from the board's
// halt call-back, where the run ends with status 3).
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent_library.h"
#include "flup_codes.h"

namespace flashtool {

using Json = nlohmann::ordered_json;

// A number in JSON is a number, with its "0x%08X" text beside it: j[key], j[key + "_hex"].
inline void PutHex(Json& j, const std::string& key, uint32_t value) {
  j[key] = value;
  j[key + "_hex"] = Hex32(value);
}

// The caller id the tool writes unless --caller-id says otherwise: a direct-flash caller
// (bits 8-15 are 0x01, the low 16 bits are not 0x0101), so the library writes the flash.
inline constexpr uint32_t kDefaultCallerId = 0x0100;

struct GlobalOptions {
  std::optional<std::filesystem::path> board;    // --board DIR
  std::optional<std::filesystem::path> library;  // --library PATH
  std::optional<std::string> caller_id;          // --caller-id ID
  bool json = false;                             // --json
  std::optional<std::filesystem::path> trace;    // --trace FILE
  bool force = false;                            // --force: replace outputs, take another board's capsule
};

// Where the tool talks: its streams and whether a person is at a terminal.
struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool interactive = false;  // stdin and stderr are terminals: the tool may ask
  bool err_terminal = false; // stderr is a terminal: the progress bar is drawn
};

class Session {
 public:
  Session(GlobalOptions options, Console console);
  ~Session();

  const GlobalOptions& options() const { return options_; }
  bool json() const { return options_.json; }
  Console& console() { return console_; }
  std::ostream& out() { return console_.out; }
  std::ostream& err() { return console_.err; }

  uint32_t caller_id() const { return caller_id_; }
  std::filesystem::path board_dir() const;
  // Opens the board on first use.
  void open_board();
  // A command that writes nothing opens the board as a reader (the lock shared), before
  // anything else opens it.
  void open_board_to_read();
  bool board_open() const { return board_open_; }
  // Opens the board, loads the library and writes FLUP_caller_id, on first use.
  AgentLibrary& library();
  bool library_loaded() const { return library_ != nullptr; }

  // The outcome of a library call: with --json one object (command, status, status_name,
  // message, block_count and `fields`), else `text` on success or the status with its name
  // and message on stderr. `message` stands for FLUP_message when a later call (the verify's
  // read) replaced the text of the call reported. Returns the exit code.
  int Outcome(const std::string& command, uint32_t status, Json fields, const std::string& text,
              const std::optional<std::string>& message = std::nullopt);
  // A command's result that needs no library (capsule build and info).
  int Done(const std::string& command, Json fields, const std::string& text);
  // Bad usage in --json mode: one object with "error" (and `fields`).
  void EmitError(const std::string& command, const std::string& message, Json fields = Json::object());
  // Whether this run printed its JSON object already.
  bool emitted() const { return emitted_; }

  // The command being run, for the power-loss object; `stage` says how far it got.
  void set_command(std::string command) { command_ = std::move(command); }
  void set_stage(std::string stage) { stage_ = std::move(stage); }

  // Saves the board when the library ran and it is not saved yet; the reason when that
  // failed. The result object is printed after it, so it can say so.
  std::optional<std::string> SaveBoard();
  // Saves the board when the library ran, writes the trace. Throws on failure.
  void Finish();

 private:
  GlobalOptions options_;
  Console console_;
  static void BK_CDECL Halted(int kind, const char* detail);
  void Emit(const Json& j);

  uint32_t caller_id_ = kDefaultCallerId;
  bool board_open_ = false;
  bool to_read_ = false;
  bool emitted_ = false;
  std::string command_, stage_;
  std::unique_ptr<AgentLibrary> library_;
  bool finished_ = false;
  bool saved_ = false;
  std::optional<std::string> save_error_;
};

}  // namespace flashtool
