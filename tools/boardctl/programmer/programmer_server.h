// The TCP side of `boardctl board programmer`: a listening socket, one client at a time, the
// board's chip held for as long as that client is connected.
//
// At each client's connection the server opens the board alone (hwax::FlashChipSession: other
// runs are told the board is off) and feeds the client's bytes to a serprog Device over the
// chip; at its disconnect (or Ctrl-C, SIGTERM) it saves what the chip erased and programmed
// in one transaction and lets the board go. A second client while one is connected gets one
// line of text saying why and is closed. A client whose board cannot be opened (another run
// holds it) gets the same treatment with the board's reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace programmer {

struct ListenAddress {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
};
// "ADDR:PORT" (ADDR an IPv4 address or a host name); throws std::invalid_argument.
ListenAddress ParseListenAddress(const std::string& text);

struct ServerEvents {
  // The address bound, once listening: the line to give flashrom.
  std::function<void(const std::string& host, uint16_t port)> listening;
  // One line per event of a client (connected, refused, disconnected with its counts).
  std::function<void(const std::string& line)> note;
};

// Serves until SIGINT or SIGTERM; returns 0, or 1 when a save failed (the reason noted).
// Throws std::runtime_error when the address cannot be bound.
int Serve(const std::filesystem::path& board_dir, const ListenAddress& address, const ServerEvents& events);

}  // namespace programmer
