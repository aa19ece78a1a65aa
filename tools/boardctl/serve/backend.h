// What the web view's request handlers ask of the board, as one interface: the handlers
// (http_handlers.h) stay a pure layer over it, which the server drives over the board
// (board_service.h) and the fuzz harness over a stand-in.
#pragma once

#include <string>
#include <vector>

namespace boardctl::serve {

// The answer to one boardctl command line run under --json.
struct CommandAnswer {
  enum class Kind {
    kDone,      // the command ran; `document` is what it printed (an item status may be in it)
    kRefused,   // bad usage or input: `document` is the CLI's error object
    kBusy,      // the board's lock could not be had in time: `document` is the error object
    kFailed,    // anything else went wrong: `document` is the error object
  };
  Kind kind = Kind::kDone;
  std::string document;  // one JSON document, as the CLI prints it (without the line break)
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs `words` as boardctl would run them with --json ("get", "--", "Fast Boot"), under the
  // board's lock for this call: exclusive when `write`, else shared.
  virtual CommandAnswer Run(const std::vector<std::string>& words, bool write) = 0;
  // The page's live document (sensors, board, log) as JSON text.
  virtual std::string Live() = 0;
  // The page's view of every item: its descriptor, what `get` answers, and the value and the
  // values it takes in its unit, as the CLI words them (JSON text).
  virtual std::string ItemsView() = 0;
  // The flash chip's map (SVG).
  virtual std::string FlashSvg() = 0;
  // Every sensor in Prometheus' text format.
  virtual std::string Metrics() = 0;
};

}  // namespace boardctl::serve
