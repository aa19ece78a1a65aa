// The programmer child process and the bare client (programmer_process.h).
#include "programmer_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace programmer_test {

Result Shell(const std::string& command) {
  Result run;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  char buffer[4096];
  // Read to the end before pclose: a command that fills the pipe blocks until someone reads it,
  // and pclose waits for the command to end.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  // Follows the shell's own convention, so a process killed by signal 9 gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Returns once the child has printed its first line, so the port is known by the time a test
// connects.
ProgrammerProcess::ProgrammerProcess(const std::filesystem::path& board) {
  int pipe[2];
  if (::pipe(pipe) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipe[1], 1);
    ::dup2(pipe[1], 2);
    ::close(pipe[0]);
    ::close(pipe[1]);
    ::execl(BOARDCTL_PATH, BOARDCTL_PATH, "--board", board.c_str(), "board", "programmer", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe[1]);
  // With the parent's copy of the write end closed, read reports end of file when the child is
  // gone; otherwise the reading loops here would block forever.
  out_ = pipe[0];
  // If the child ends early, for example with 127 after a failed exec, this returns whatever came
  // before the end, and the check below turns it into an exception that shows the text.
  const std::string first = read_until("\n");
  const size_t at = first.find("-p serprog:ip=");
  if (first.rfind("flashrom -p serprog:ip=", 0) != 0 || at == std::string::npos)
    throw std::runtime_error("the programmer's first line: " + first);
  programmer_ = first.substr(at, first.find('\n') - at);
  port_ = uint16_t(std::stoul(programmer_.substr(programmer_.rfind(':') + 1)));
}

ProgrammerProcess::~ProgrammerProcess() {
  // stop() and kill_now() set pid_ to -1 once the child is reaped, so no signal goes to a process
  // id the system may have given to another process.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

std::string ProgrammerProcess::read_until(const std::string& text) {
  for (;;) {
    const size_t found = buffered_.find(text);
    if (found != std::string::npos) {
      // The line's end is looked for after the match. When the text is itself "\n" the search
      // starts on the match, or it would run on to the end of the following line.
      const size_t end = buffered_.find('\n', found + text.size() - (text == "\n" ? 1 : 0));
      const size_t cut = end == std::string::npos ? buffered_.size() : end + 1;
      std::string lines = buffered_.substr(0, cut);
      // Returned lines are gone from the buffer, so a later call matches newer output and not the
      // same line again.
      buffered_.erase(0, cut);
      return lines;
    }
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    // At the end of output the remainder is returned without the text in it, so callers have to
    // check the result for what they waited for.
    if (n <= 0) {
      std::string rest;
      rest.swap(buffered_);
      return rest;
    }
    buffered_.append(buffer, size_t(n));
  }
}

Result ProgrammerProcess::stop() {
  Result run;
  ::kill(pid_, SIGINT);
  // Output that arrived but was not yet returned by read_until comes first; lines already returned
  // are not repeated.
  run.out = buffered_;
  buffered_.clear();
  char buffer[4096];
  // Drained before waitpid, since a child still printing on its way out could block on a full pipe
  // and never exit.
  for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) run.out.append(buffer, size_t(n));
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

void ProgrammerProcess::kill_now() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // The child is already reaped, so its locks and socket are released when the caller goes on. The
  // pipe stays open for the destructor.
  pid_ = -1;
}

RawClient::RawClient(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("connect failed");
}

RawClient::~RawClient() { close(); }

void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close harmless: a test may close early, and the destructor closes again.
  fd_ = -1;
}

void RawClient::send(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take part of the data, hence the loop. MSG_NOSIGNAL makes a connection closed by
    // the peer an error return instead of a SIGPIPE that would end the test binary.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    done += size_t(n);
  }
}

// Blocks until count bytes have come or the connection ends. Asking for more than is expected
// therefore also proves the close: receive(64) giving one byte means that the peer hung up after
// it.
std::vector<uint8_t> RawClient::receive(size_t count) {
  std::vector<uint8_t> bytes(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::recv(fd_, bytes.data() + done, count - done, 0);
    if (n <= 0) break;
    done += size_t(n);
  }
  bytes.resize(done);
  return bytes;
}

std::string RawClient::receive_all() {
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, size_t(n));
  return text;
}

}  // namespace programmer_test
