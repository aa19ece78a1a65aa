// The web view's request handlers (tools/boardctl/serve/http_handlers.h) on one request made of
// the input, over a stand-in for the board. The input is
//   METHOD ' ' TARGET '\n' (NAME ': ' VALUE '\n')* '\n' BODY
// (the seeds in corpus/serve_handlers show it). Besides crashes, a finding is: a change that
// reaches the board without POST, the token and a Host naming the server; a command line that
// is not one of the four the API runs; a response without its guards' headers or with a
// CORS header.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http_handlers.h"

namespace {

using boardctl::serve::CommandAnswer;

constexpr const char* kToken = "t0k3n";
constexpr unsigned kPort = 7380;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

struct StandIn : boardctl::serve::Backend {
  const boardctl::serve::HttpRequest* request = nullptr;
  unsigned char answer_kind = 0;

  CommandAnswer Run(const std::vector<std::string>& words, bool write) override {
    if (words.empty()) Finding("an empty command line");
    const std::string& command = words.front();
    if (write) {
      if (command != "set") Finding("a write that is not a set");
      if (request->method != "POST") Finding("a write without POST");
      bool token = false, host = false;
      for (const auto& [k, v] : request->headers) {
        if (v.find(kToken) != std::string::npos) token = true;
        if (v.find(std::to_string(kPort)) != std::string::npos) host = true;
      }
      if (!token || !host) Finding("a write without the token or the server's Host");
      // set [--save] [--apply] [--op N] -- ID VALUE...
      size_t dashes = 1;
      while (dashes < words.size() && words[dashes] != "--") ++dashes;
      if (dashes + 2 >= words.size()) Finding("a set without its item and value");
      if (words[dashes + 1].empty()) Finding("a set of no item");
    } else if (command == "get") {
      if (words.size() != 3 || words[1] != "--" || words[2].empty()) Finding("a malformed get");
    } else if (command != "sensors" && command != "items") {
      Finding("a command the API does not run");
    }
    return {static_cast<CommandAnswer::Kind>(answer_kind % 4), "{\"ok\":true}"};
  }
  std::string Live() override { return "{}"; }
  std::string ItemsView() override { return "{}"; }
  std::string FlashSvg() override { return "<svg/>"; }
  std::string Metrics() override { return "# none\n"; }
};

boardctl::serve::HttpRequest Parse(std::string_view in) {
  boardctl::serve::HttpRequest r;
  const size_t line_end = in.find('\n');
  std::string_view first = in.substr(0, line_end);
  in = line_end == std::string_view::npos ? std::string_view() : in.substr(line_end + 1);
  const size_t space = first.find(' ');
  r.method = std::string(first.substr(0, space));
  r.target = space == std::string_view::npos ? "" : std::string(first.substr(space + 1));
  while (!in.empty()) {
    const size_t end = in.find('\n');
    std::string_view line = in.substr(0, end);
    in = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);
    if (line.empty()) break;
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos) r.headers.emplace_back(std::string(line), "");
    else r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
  }
  r.body = std::string(in);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  StandIn backend;
  backend.answer_kind = data[0];
  const boardctl::serve::HttpRequest request =
      Parse(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  backend.request = &request;
  boardctl::serve::GuardSettings guard;
  guard.token = kToken;
  guard.hosts = {"127.0.0.1", "localhost", "[::1]"};
  guard.port = kPort;
  guard.max_body = 4096;
  const boardctl::serve::Handlers handlers(backend, guard);
  const boardctl::serve::HttpResponse response = handlers.Handle(request);
  bool policy = false;
  for (const auto& [k, v] : response.headers) {
    if (k == "Content-Security-Policy") policy = true;
    if (k.rfind("Access-Control-", 0) == 0) Finding("a CORS header");
  }
  if (!policy) Finding("a response without its Content-Security-Policy");
  if (response.status < 200 || response.status > 599) Finding("a status outside HTTP's");
  if (request.method == "HEAD" && !response.body.empty()) Finding("a body in the answer to HEAD");
  return 0;
}
