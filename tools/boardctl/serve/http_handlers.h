// The web view's request handlers: one HTTP request in, one response out, with no socket in
// between, so that the server (http_server.cpp) and the fuzz harness drive the same code.
//
// Routes (docs/boardctl.md has them with their documents):
//   GET  /, /page.js, /page.css          the page and its two resources, from the binary
//   GET  /api/sensors, /api/items         `boardctl --json sensors`, `--json items`
//   GET  /api/items/ID                    `--json get ID` (ID an id in hex or a name, %-encoded)
//   POST /api/items/ID                    `--json set`: {"value": V, "save": bool, "apply": bool,
//                                         "operation": N}; V a string, a number, or a list of
//                                         KEY=VALUE strings for a list item
//   GET  /api/live                        the page's live document
//   GET  /api/view/items                  the page's view of every item
//   GET  /flash.svg                       the flash chip's map
//   GET  /metrics                         Prometheus text
//
// Guards, in this order, before anything reaches the board:
//   - the Host header must name the listen address or a loopback name, with the listening
//     port: 403 otherwise (DNS rebinding);
//   - only GET and HEAD read, only POST writes; a POST needs the token (`Authorization:
//     Bearer TOKEN` or `X-Boardkit-Token: TOKEN`, compared in constant time) and
//     `Content-Type: application/json`; no encoded (compressed) bodies; bodies bounded;
//   - a bad id, value or body is the CLI's error text as JSON with status 400.
// No response carries a CORS header; every one carries a Content-Security-Policy that lets
// the page load only the server's own resources, and no-store, nosniff, no-referrer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend.h"

namespace boardctl::serve {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent: "/api/items/Fast%20Boot?x=1"
  HeaderList headers;
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  HeaderList headers;  // besides Content-Type
};

struct GuardSettings {
  std::string token;                // what a write must carry
  std::vector<std::string> hosts;   // host names the Host header may give (lower case)
  unsigned port = 0;                // the listening port, which a Host header with a port must give
  size_t max_body = 16 * 1024;      // bytes
};

// The names a loopback listener answers to, besides its own address.
const std::vector<std::string>& LoopbackNames();

// The target's path, %-decoded; nullopt when it is not a clean absolute path (a NUL, bad
// escapes, no leading '/').
std::optional<std::string> DecodedPath(std::string_view target);

class Handlers {
 public:
  Handlers(Backend& backend, GuardSettings guard) : backend_(backend), guard_(std::move(guard)) {}

  // The guards that need no body (the server runs them before it reads one): a response
  // when the request is refused, nullopt when it may go on. `content_length` as announced.
  std::optional<HttpResponse> Precheck(std::string_view method, std::string_view target, const HeaderList& headers,
                                       size_t content_length) const;
  // The whole request: Precheck, then the route.
  HttpResponse Handle(const HttpRequest& request) const;

  const GuardSettings& guard() const { return guard_; }

 private:
  HttpResponse Route(const HttpRequest& request, const std::string& path) const;
  HttpResponse SetItem(const std::string& id, const std::string& body) const;

  Backend& backend_;
  GuardSettings guard_;
};

// The security headers every response carries.
void AddStandardHeaders(HttpResponse& response);

}  // namespace boardctl::serve
