// boardctl serve [--listen ADDR:PORT]: a live view of the board in a browser, and the CLI's
// JSON documents over HTTP (http_handlers.h has the routes and the guards, board_service.h
// how the board is shared with other runs). The first line on stdout is the address to
// open, with the token that writes need: http://127.0.0.1:PORT/?token=... It serves until
// Ctrl-C (or SIGTERM), then saves the board's clock and exits 0.
//
// The HTTP side is cpp-httplib: it reads each request whole (a bounded body) before the
// handlers see it, so a client that goes away mid-request reaches nothing; the guards that
// need no body run before the body is read.
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>

#include <httplib.h>
#include <unistd.h>

#include "command.h"
#include "errors.h"
#include "serve/board_service.h"
#include "serve/http_handlers.h"
#include "session.h"

namespace boardctl {

namespace {

constexpr const char* kDefaultListen = "127.0.0.1:7380";
constexpr size_t kMaxBody = 16 * 1024;

struct ServeOptions {
  std::string listen = kDefaultListen;
};

struct ListenAddress {
  std::string host;  // as bound: "127.0.0.1", "::1"
  int port = 0;
  bool loopback = false;
  std::string url_host() const { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }
};

ListenAddress ParseListen(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    throw UsageError("--listen \"" + text + "\" is not ADDR:PORT; e.g. 127.0.0.1:" + std::string(kDefaultListen).substr(10));
  ListenAddress a;
  a.host = text.substr(0, colon);
  if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
  const std::string port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(port) > 65535)
    throw UsageError("--listen \"" + text + "\": the port is a number from 0 (any free port) to 65535");
  a.port = int(std::stoul(port));
  a.loopback = a.host == "localhost" || a.host == "::1" || a.host.rfind("127.", 0) == 0;
  if (a.host == "localhost") a.host = "127.0.0.1";
  return a;
}

// 32 bytes from the system's generator, as hex.
std::string NewToken() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw UsageError(std::string("cannot draw a token from the system's random generator: ") + std::strerror(errno));
    }
    got += size_t(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

serve::HeaderList HeadersOf(const httplib::Request& req) {
  serve::HeaderList headers;
  for (const auto& [k, v] : req.headers) headers.emplace_back(k, v);
  return headers;
}

size_t ContentLengthOf(const httplib::Request& req) {
  const std::string text = req.get_header_value("Content-Length");
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return text.empty() ? 0 : SIZE_MAX;
  return size_t(std::stoull(text));
}

void Answer(const serve::HttpResponse& from, httplib::Response& res) {
  res.status = from.status;
  for (const auto& [k, v] : from.headers) res.set_header(k, v);
  res.set_content(from.body, from.content_type.empty() ? "text/plain" : from.content_type.c_str());
}

int RunServe(Session& s, const ServeOptions& o) {
  if (s.in_script()) throw UsageError("'serve' cannot run inside a script; run it on its own");
  const ListenAddress address = ParseListen(o.listen);
  if (!address.loopback)
    s.err() << "boardctl: warning: serving on " << address.host
            << ", which other machines may reach: anyone who can connect reads the board, and anyone "
               "with the token changes it\n";

  // Ctrl-C and SIGTERM are taken by one thread of their own (below), never by the server's.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  serve::BoardService service(s.options());
  service.Start();

  httplib::Server server;
  // Headers and body go out as two writes; without this a kept-alive client waits for the
  // delayed acknowledgement of the first (tens of milliseconds) before it sees the second.
  // Set before the socket is made: accepted sockets take it from the listening one.
  server.set_tcp_nodelay(true);
  const int port = address.port == 0 ? server.bind_to_any_port(address.host) : address.port;
  if (port < 0 || (address.port != 0 && !server.bind_to_port(address.host, address.port)))
    throw UsageError("cannot listen on " + o.listen + ": " + std::strerror(errno) +
                     "; give another --listen ADDR:PORT (port 0 picks a free one)");

  serve::GuardSettings guard;
  guard.token = NewToken();
  guard.port = unsigned(port);
  guard.max_body = kMaxBody;
  guard.hosts = {address.url_host()};
  for (const std::string& name : serve::LoopbackNames())
    if (name != address.url_host()) guard.hosts.push_back(name);
  if (address.host == "0.0.0.0" || address.host == "::") {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && *name) guard.hosts.emplace_back(name);
  }
  for (std::string& h : guard.hosts)
    for (char& c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
  const serve::Handlers handlers(service, guard);

  server.set_payload_max_length(kMaxBody);
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    serve::HeaderList headers = HeadersOf(req);
    std::optional<serve::HttpResponse> refused = handlers.Precheck(req.method, req.target, headers, ContentLengthOf(req));
    if (!refused) return httplib::Server::HandlerResponse::Unhandled;
    serve::AddStandardHeaders(*refused);
    Answer(*refused, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto handle = [&](const httplib::Request& req, httplib::Response& res) {
    Answer(handlers.Handle({req.method, req.target, HeadersOf(req), req.body}), res);
  };
  server.Get(".*", handle);
  server.Post(".*", handle);
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "the request failed";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    serve::HttpResponse r;
    r.status = 500;
    r.content_type = "application/json";
    r.body = Json{{"command", nullptr}, {"error", what}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    serve::AddStandardHeaders(r);
    Answer(r, res);
  });

  // A signal that came before the server listens is kept until it does.
  std::atomic<bool> listen_ended{false};
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    while (!listen_ended) {
      server.stop();
      if (!listen_ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  // A wildcard address is opened on this machine through loopback.
  const std::string shown_host = address.host == "0.0.0.0" ? "127.0.0.1" : address.host == "::" ? "[::1]"
                                                                                                 : address.url_host();
  std::cout << "http://" << shown_host << ":" << port << "/?token=" << guard.token << std::endl;
  s.err() << "boardctl: serving the board in " << service.board_dir().string() << " until Ctrl-C\n";
  s.err().flush();
  server.listen_after_bind();
  listen_ended = true;
  // A listener that ended by itself lets the signal thread go too (a signal that stopped it
  // has been taken already; this one then stays pending until exit).
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  service.Stop();
  s.err() << "boardctl: serve stopped; the board's clock is saved\n";
  return kExitOk;
}

}  // namespace

void AddServeCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<ServeOptions>();
  CLI::App* sub = parent.add_subcommand(
      "serve", "Serve a live view of the board in a browser, and the JSON documents over HTTP, until Ctrl-C");
  FreshEachParse(sub, o);
  sub->add_option("--listen", o->listen,
                  "Address and port to listen on (default 127.0.0.1:7380; port 0 picks a free one; another "
                  "address than loopback is warned about)")
      ->type_name("ADDR:PORT");
  Choose(sub, selection, [o](Session& s) { return RunServe(s, *o); });
}

}  // namespace boardctl
