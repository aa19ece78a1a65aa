// `boardctl board programmer` as a child process, and a bare serprog client, for the tests
// that drive the programmer through its socket. No test waits on the wall clock: the child's
// first line is read as it comes, and it is stopped by a signal and read to its end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace programmer_test {

struct Result {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out;
};

// Runs a shell command, its stdout and stderr together.
Result Shell(const std::string& command);

class ProgrammerProcess {
 public:
  explicit ProgrammerProcess(const std::filesystem::path& board);
  ~ProgrammerProcess();

  // "-p serprog:ip=127.0.0.1:PORT", from the first line.
  const std::string& flashrom_programmer() const { return programmer_; }
  uint16_t port() const { return port_; }
  // The lines up to and including one that contains `text` (blocking).
  std::string read_until(const std::string& text);
  // SIGINT (Ctrl-C), then everything it printed until it ended.
  Result stop();
  // SIGKILL: no chance to save.
  void kill_now();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string programmer_;
  uint16_t port_ = 0;
  std::string buffered_;
};

// A serprog client of our own on the programmer's port.
class RawClient {
 public:
  explicit RawClient(uint16_t port);
  ~RawClient();
  void send(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> receive(size_t count);  // fewer when the connection ended
  std::string receive_all();                    // until the programmer closes
  void close();

 private:
  int fd_ = -1;
};

}  // namespace programmer_test
