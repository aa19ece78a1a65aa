// The programmer's socket loop (programmer_server.h).
#include "programmer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/hwax/host_board.h"
#include "platform/hwax/host_flash_chip.h"
#include "serprog_device.h"

namespace programmer {

namespace {

// SIGINT and SIGTERM end the loop through a pipe the loop polls.
int g_stop_pipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_stop_pipe[1], &byte, 1);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::string PeerText(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

bool SendAll(int fd, const uint8_t* data, size_t size) {
  while (size) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

void Refuse(int fd, const std::string& why) {
  const std::string line = "boardctl board programmer: " + why + "\n";
  SendAll(fd, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

class ChipTarget : public serprog::SpiTarget {
 public:
  explicit ChipTarget(hwax::FlashChipSession& chip) : chip_(chip) {}
  void transfer(const uint8_t* out, size_t out_length, uint8_t* in, size_t in_length) override {
    chip_.transfer(out, out_length, in, in_length);
  }
  void pass(uint64_t ns) override { chip_.pass(ns); }

 private:
  hwax::FlashChipSession& chip_;
};

constexpr size_t kReplyPiece = 1 << 20;

// One connected client: its board, its protocol state, the bytes of a frame not yet whole.
struct Client {
  Fd socket;
  std::string peer;
  std::unique_ptr<hwax::FlashChipSession> chip;
  std::unique_ptr<ChipTarget> target;
  std::unique_ptr<serprog::Device> device;
  std::vector<uint8_t> pending;
  std::vector<uint8_t> reply;
};

std::string SessionSummary(const hwax::FlashChipSummary& s) {
  return std::to_string(s.erases) + " sectors erased, " + std::to_string(s.programs) + " programs (" +
         std::to_string(s.bytes_programmed) + " bytes), " + std::to_string(s.chip_time_ns / 1'000'000) +
         " ms of chip time";
}

// Ends the client's session: what the chip did is saved, the board let go. False when the
// save failed.
bool EndClient(Client& client, const std::string& why, const ServerEvents& events) {
  bool ok = true;
  std::string line = "client " + client.peer + " " + why;
  if (client.chip) {
    line += ": " + SessionSummary(client.chip->summary());
    if (const std::string halt = client.chip->halt_detail(); !halt.empty()) line += "; " + halt + " (saved as it stood)";
    try {
      client.chip->save();
      line += "; saved";
    } catch (const std::exception& e) {
      line += "; NOT saved, the board is as it was before the session: " + std::string(e.what());
      ok = false;
    }
  }
  events.note(line);
  client.device.reset();
  client.target.reset();
  client.chip.reset();
  client.socket.reset();
  client.pending.clear();
  client.pending.shrink_to_fit();
  return ok;
}

// Reads what the client sent and answers the whole frames; false when the connection ends.
bool ServeClient(Client& client, std::string& why) {
  uint8_t buffer[64 * 1024];
  const ssize_t n = ::recv(client.socket.get(), buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    why = client.pending.empty() ? "disconnected" : "disconnected in the middle of a command (not carried out)";
    return false;
  }
  client.pending.insert(client.pending.end(), buffer, buffer + n);
  bool close = false;
  // Answered in pieces of about a megabyte, so that a burst of reads needs no more memory.
  size_t used = 0;
  for (;;) {
    client.reply.clear();
    const size_t step = client.device->consume(client.pending.data() + used, client.pending.size() - used,
                                               client.reply, close, kReplyPiece);
    used += step;
    if (!client.reply.empty() && !SendAll(client.socket.get(), client.reply.data(), client.reply.size())) {
      why = "went away while it was answered";
      return false;
    }
    if (close || step == 0 || used == client.pending.size()) break;
  }
  client.pending.erase(client.pending.begin(), client.pending.begin() + std::ptrdiff_t(used));
  // A chip without power answers nothing but ones; flashrom would poll its busy bit forever.
  if (!client.chip->halt_detail().empty()) {
    why = "was cut off: the board lost power";
    return false;
  }
  if (close) {
    why = "sent a length past the maxima and was disconnected";
    return false;
  }
  return true;
}

}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    throw std::invalid_argument("--listen \"" + text + "\" is not ADDR:PORT (127.0.0.1:0 picks a free port)");
  const std::string port = text.substr(colon + 1);
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535)
    throw std::invalid_argument("--listen \"" + text + "\": the port is a number from 0 to 65535");
  return {text.substr(0, colon), uint16_t(std::stoul(port))};
}

int Serve(const std::filesystem::path& board_dir, const ListenAddress& address, const ServerEvents& events) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int e = ::getaddrinfo(address.host.c_str(), nullptr, &hints, &found); e != 0)
    throw std::runtime_error("cannot listen on " + address.host + ": " + ::gai_strerror(e));
  sockaddr_in bind_to = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  ::freeaddrinfo(found);
  bind_to.sin_port = htons(address.port);

  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (listener.get() < 0 || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&bind_to), sizeof bind_to) != 0 ||
      ::listen(listener.get(), 4) != 0)
    throw std::runtime_error("cannot listen on " + address.host + ":" + std::to_string(address.port) + ": " +
                             std::strerror(errno));
  sockaddr_in bound = {};
  socklen_t bound_size = sizeof bound;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &bound_size);
  char host[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &bound.sin_addr, host, sizeof host);

  if (::pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(std::strerror(errno));
  Fd stop_read(g_stop_pipe[0]), stop_write(g_stop_pipe[1]);
  struct sigaction stop = {};
  stop.sa_handler = OnStopSignal;
  struct sigaction old_int, old_term;
  ::sigaction(SIGINT, &stop, &old_int);
  ::sigaction(SIGTERM, &stop, &old_term);
  std::signal(SIGPIPE, SIG_IGN);
  events.listening(host, ntohs(bound.sin_port));

  int status = 0;
  Client client;
  for (;;) {
    pollfd fds[3] = {{stop_read.get(), POLLIN, 0}, {listener.get(), POLLIN, 0}, {client.socket.get(), POLLIN, 0}};
    if (::poll(fds, client.socket.get() >= 0 ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    if (fds[0].revents) {
      if (client.socket.get() >= 0 && !EndClient(client, "was connected when the programmer stopped", events))
        status = 1;
      events.note("stopped");
      break;
    }
    if (client.socket.get() >= 0 && fds[2].revents) {
      std::string why;
      if (!ServeClient(client, why) && !EndClient(client, why, events)) status = 1;
    }
    if (fds[1].revents & POLLIN) {
      sockaddr_in peer = {};
      socklen_t peer_size = sizeof peer;
      Fd incoming(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC));
      if (incoming.get() < 0) continue;
      if (client.socket.get() >= 0) {
        Refuse(incoming.get(), "refused: another client (" + client.peer + ") holds the board's flash chip; one client at a time");
        events.note("client " + PeerText(peer) + " refused: " + client.peer + " is connected");
        continue;
      }
      try {
        client.chip = hwax::FlashChipSession::Open(board_dir);
      } catch (const std::exception& e) {
        Refuse(incoming.get(), std::string("refused: ") + e.what());
        events.note("client " + PeerText(peer) + " refused: " + e.what());
        continue;
      }
      ::setsockopt(incoming.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      client.peer = PeerText(peer);
      client.socket.reset(incoming.release());
      client.target = std::make_unique<ChipTarget>(*client.chip);
      client.device = std::make_unique<serprog::Device>(*client.target);
      events.note("client " + client.peer + " connected: the board is off, its flash chip is on the programmer");
    }
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGTERM, &old_term, nullptr);
  g_stop_pipe[0] = g_stop_pipe[1] = -1;
  return status;
}

}  // namespace programmer
