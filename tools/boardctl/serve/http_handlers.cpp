// The web view's request handlers (http_handlers.h): the guards, then the routes.
#include "http_handlers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "page_assets.h"

namespace boardctl::serve {

namespace {

using Json = nlohmann::ordered_json;

// Turns one HTTP request into one response, with the board reached only through the backend.
// Handle runs Precheck first, and only a request it lets through goes on to Route, which serves
// the page, wraps backend answers or passes a POST to SetItem. Route and SetItem lean on what
// Precheck has established, the path's form and the write token among it, so they must not be
// called without it. SetItem translates a JSON body into the words of a `set` command line.
// Refusals from any stage are JSON error documents, and Handle adds the standard headers to
// whichever response comes out.
constexpr const char* kJsonType = "application/json";
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
// A request body nests no deeper than this (the set body is flat: an object, maybe a list).
constexpr int kMaxBodyDepth = 4;

std::string Lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 0x7F are where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// The result is a view into the caller's text, so it must not outlive it. Line breaks are not
// stripped, which keeps the "\n" that Header returns for a repeated header intact.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The one value of header `name`; nullopt when absent, "" twice over when given twice
// (a request that names its host or its token twice is not trusted with either).
std::optional<std::string> Header(const HeaderList& headers, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& [key, value] : headers) {
    // Only the key is lowered, so `name` must be passed in lower case.
    if (Lower(key) != name) continue;
    // Returning nullopt here would let a repeated Origin or Content-Encoding pass as absent, and
    // absent is allowed for both. The newline fails every comparison made in Precheck instead.
    if (found) return std::string("\n");  // never a valid value of any header we read
    found = value;
  }
  return found;
}

bool SameSecret(std::string_view a, std::string_view b) {
  // An empty secret matches nothing, so a server set up with an empty token refuses all writes.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  // The loop has no early exit, so its duration does not tell where the first differing byte is.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// "host[:port]" or "[v6]:port" as the Host header and Origin give it: the host (lower case,
// brackets kept) and the port (80 when none is given).
std::optional<std::pair<std::string, unsigned>> HostAndPort(std::string_view text) {
  text = Trimmed(text);
  std::string_view host = text;
  std::string_view port;
  // An IPv6 address has colons of its own, so the port is looked for only after the closing
  // bracket: "[::1]:8080" gives "[::1]" and 8080.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(0, close + 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  unsigned number = 80;
  // With no port text, a trailing colon tells "localhost:", which is refused, from "localhost",
  // which keeps port 80. `text` cannot be empty here because `host` is part of it.
  if (!port.empty() || text.back() == ':') {
    // Five digits at most keep the sum at 99999 or less, so it cannot overflow before the range
    // check.
    if (port.empty() || port.size() > 5) return std::nullopt;
    number = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + unsigned(c - '0');
    }
    if (number > 65535) return std::nullopt;
  }
  return std::make_pair(Lower(host), number);
}

HttpResponse JsonResponse(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.content_type = kJsonType;
  r.body = std::move(body);
  return r;
}

// An error in the CLI's form: {"command": "set", "error": "..."}.
HttpResponse ErrorResponse(int status, const char* command, const std::string& error) {
  const Json j{{"command", command ? Json(command) : Json(nullptr)}, {"error", error}};
  // A plain dump throws on invalid UTF-8, and error texts can quote request data, such as a path
  // decoded from %FF. The replace handler substitutes such bytes.
  return JsonResponse(status, j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

HttpResponse FromAnswer(const CommandAnswer& answer) {
  switch (answer.kind) {
    case CommandAnswer::Kind::kDone: return JsonResponse(200, answer.document);
    case CommandAnswer::Kind::kRefused: return JsonResponse(400, answer.document);
    case CommandAnswer::Kind::kBusy: return JsonResponse(503, answer.document);
    case CommandAnswer::Kind::kFailed: break;
  }
  // kFailed leaves the switch to end here, as would a kind the switch does not list.
  return JsonResponse(500, answer.document);
}

HttpResponse Content(std::string_view type, std::string body) {
  HttpResponse r;
  r.content_type = std::string(type);
  r.body = std::move(body);
  return r;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// How deep the body's arrays and objects nest, strings skipped.
int NestingDepth(std::string_view body) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets behind it are not counted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The count rises before it is compared, so {"value": ["a=1"]} gives 2.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// A JSON number as the CLI takes a value: an integer in decimal, else its JSON text.
std::string NumberWord(const Json& value) {
  // Unsigned values are read as such because those above the int64_t maximum would not survive the
  // signed branch. 1.5 is no integer and keeps its JSON text.
  if (value.is_number_integer()) return value.is_number_unsigned() ? std::to_string(value.get<uint64_t>())
                                                                   : std::to_string(value.get<int64_t>());
  return value.dump();
}

// The prefix includes the last slash: "/api/items" does not match, while "/api/items/" does and
// leaves an empty id for the callers to refuse. GET of a single item uses the same test.
bool IsWritePath(std::string_view path) { return path.rfind("/api/items/", 0) == 0; }

}  // namespace

const std::vector<std::string>& LoopbackNames() {
  static const std::vector<std::string> names{"localhost", "127.0.0.1", "[::1]"};
  return names;
}

std::optional<std::string> DecodedPath(std::string_view target) {
  // The query is cut off before decoding, so an escaped %3F stays part of the path as a question
  // mark.
  const std::string_view path = target.substr(0, target.find('?'));
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      // Both digits must lie inside the path: "/%4" is refused, "/%41" becomes "/A".
      if (i + 2 >= path.size()) return std::nullopt;
      const int hi = HexDigit(path[i + 1]), lo = HexDigit(path[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = char(hi * 16 + lo);
      i += 2;
    }
    // Testing after the decoding catches a raw NUL and %00 alike.
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

// Headers are appended, not replaced, so call this once per response. Handle does so itself; a
// refusal taken straight from Precheck does not have them yet. The policy allows no inline script
// or style, so the page must keep both in its own files.
void AddStandardHeaders(HttpResponse& response) {
  response.headers.emplace_back("Content-Security-Policy",
                                "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Frame-Options", "DENY");
}

std::optional<HttpResponse> Handlers::Precheck(std::string_view method, std::string_view target,
                                               const HeaderList& headers, size_t content_length) const {
  // The Host first: a page of another site that a rebound name points here learns nothing.
  const std::optional<std::string> host_header = Header(headers, "host");
  const auto host = host_header ? HostAndPort(*host_header) : std::nullopt;
  // A Host without a port counts as port 80. With the server on 8080, "localhost:8080" passes and
  // plain "localhost" gets 403.
  if (!host || host->second != guard_.port ||
      std::find(guard_.hosts.begin(), guard_.hosts.end(), host->first) == guard_.hosts.end())
    return ErrorResponse(403, nullptr, "the Host header must name this server (" +
                                           (guard_.hosts.empty() ? std::string() : guard_.hosts.front()) + ":" +
                                           std::to_string(guard_.port) + ") or a loopback name");
  if (const std::optional<std::string> origin = Header(headers, "origin")) {
    const std::string_view o = *origin;
    const auto origin_host = o.rfind("http://", 0) == 0 ? HostAndPort(o.substr(7)) : std::nullopt;
    if (!origin_host || origin_host->second != guard_.port ||
        std::find(guard_.hosts.begin(), guard_.hosts.end(), origin_host->first) == guard_.hosts.end())
      return ErrorResponse(403, nullptr, "requests from another site's page are refused");
  }
  // The checks below use the decoded path, the same form Route gets, so an escaped spelling cannot
  // be judged as one path and served as another.
  const std::optional<std::string> path = DecodedPath(target);
  if (!path) return ErrorResponse(400, nullptr, "the request's path is not a clean absolute path");
  if (method == "GET" || method == "HEAD") {
    if (content_length > 0) return ErrorResponse(400, nullptr, "a GET carries no body");
    return std::nullopt;
  }
  if (method != "POST" || !IsWritePath(*path))
    return ErrorResponse(405, nullptr, "only GET and HEAD read, and only POST to /api/items/ID writes");
  // A write: the token, then what the body may be.
  std::optional<std::string> token = Header(headers, "x-boardkit-token");
  if (const std::optional<std::string> auth = Header(headers, "authorization")) {
    const std::string_view a = Trimmed(*auth);
    // Authorization, when present, replaces X-Boardkit-Token even if it is not a Bearer value; the
    // token is then empty, which SameSecret refuses. The second substr runs only after seven
    // characters have matched, so it cannot start past the end.
    token = Lower(a.substr(0, 7)) == "bearer " ? std::string(Trimmed(a.substr(7))) : std::string();
  }
  if (!token || !SameSecret(*token, guard_.token))
    return ErrorResponse(403, "set", "a change needs the server's token (Authorization: Bearer TOKEN); nothing was changed");
  const std::optional<std::string> type = Header(headers, "content-type");
  // Parameters after the semicolon are ignored: "application/json; charset=utf-8" passes.
  if (!type || Lower(Trimmed(std::string_view(*type).substr(0, type->find(';')))) != kJsonType)
    return ErrorResponse(415, "set", "a change is sent as Content-Type: application/json; nothing was changed");
  if (const std::optional<std::string> encoding = Header(headers, "content-encoding");
      encoding && Lower(Trimmed(*encoding)) != "identity")
    return ErrorResponse(415, "set", "the body must not be encoded (Content-Encoding); nothing was changed");
  if (content_length > guard_.max_body)
    return ErrorResponse(413, "set", "the body is larger than " + std::to_string(guard_.max_body) +
                                         " bytes; nothing was changed");
  return std::nullopt;
}

HttpResponse Handlers::Handle(const HttpRequest& request) const {
  HttpResponse response;
  // The size passed is that of the body actually held, so the limits apply to it whatever length
  // was announced earlier.
  if (std::optional<HttpResponse> refused =
          Precheck(request.method, request.target, request.headers, request.body.size())) {
    response = std::move(*refused);
  } else {
    // The dereference relies on Precheck having already decoded this same target successfully.
    response = Route(request, *DecodedPath(request.target));
  }
  AddStandardHeaders(response);
  // HEAD takes the full GET route, backend call included, and loses its body only here, so status
  // and type match those of GET.
  if (request.method == "HEAD") response.body.clear();
  return response;
}

HttpResponse Handlers::Route(const HttpRequest& request, const std::string& path) const {
  // Precheck lets a POST through only under this prefix, so the substr is in range. sizeof counts
  // the closing NUL, hence the minus one.
  if (request.method == "POST") return SetItem(path.substr(sizeof("/api/items/") - 1), request.body);
  if (path == "/" || path == "/index.html") return Content("text/html; charset=utf-8", std::string(kPageHtml));
  if (path == "/page.js") return Content("text/javascript; charset=utf-8", std::string(kPageJs));
  if (path == "/page.css") return Content("text/css; charset=utf-8", std::string(kPageCss));
  if (path == "/api/sensors") return FromAnswer(backend_.Run({"sensors"}, false));
  if (path == "/api/items") return FromAnswer(backend_.Run({"items"}, false));
  if (IsWritePath(path)) {
    const std::string id = path.substr(sizeof("/api/items/") - 1);
    if (id.empty()) return ErrorResponse(400, "get", "give the item: /api/items/ID (an id in hex or a name)");
    // The "--" marks the end of options, so an id that begins with a dash is still read as an id.
    return FromAnswer(backend_.Run({"get", "--", id}, false));
  }
  if (path == "/api/live") return JsonResponse(200, backend_.Live());
  if (path == "/api/view/items") return JsonResponse(200, backend_.ItemsView());
  if (path == "/flash.svg") return Content("image/svg+xml", backend_.FlashSvg());
  if (path == "/metrics") return Content(kMetricsType, backend_.Metrics());
  return ErrorResponse(404, nullptr, "no page " + path + " here; the API is /api/sensors, /api/items, /api/items/ID");
}

HttpResponse Handlers::SetItem(const std::string& id, const std::string& body) const {
  if (id.empty()) return ErrorResponse(400, "set", "give the item: POST /api/items/ID (an id in hex or a name)");
  // Depth is measured on the raw text so that a deeply nested body is turned away before the
  // parser builds anything from it.
  if (NestingDepth(body) > kMaxBodyDepth)
    return ErrorResponse(400, "set", "the body nests too deep; send {\"value\": ..., \"save\": true}");
  // With exceptions off, bad JSON comes back as a discarded value, tested next.
  const Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return ErrorResponse(400, "set", "the body is not a JSON object; send {\"value\": \"Auto\", \"save\": true}");
  std::vector<std::string> words{"set"};
  std::vector<std::string> values;
  // Options and values are collected apart because fields may come in any order while the command
  // line has a fixed one. {"value": "Auto", "save": true} becomes: set --save -- ID Auto. The
  // backend runs only after the whole body is accepted, so a bad field late in the body changes
  // nothing.
  for (const auto& [key, value] : j.items()) {
    if (key == "value") {
      if (value.is_string()) {
        values.push_back(value.get<std::string>());
      } else if (value.is_number()) {
        values.push_back(NumberWord(value));
      } else if (value.is_array() && !value.empty() &&
                 std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); })) {
        for (const Json& v : value) values.push_back(v.get<std::string>());
      } else {
        return ErrorResponse(400, "set", "\"value\" is a string, a number or a list of KEY=VALUE strings");
      }
    } else if (key == "save" || key == "apply") {
      if (!value.is_boolean()) return ErrorResponse(400, "set", "\"" + key + "\" is true or false");
      // False adds no word, the same as leaving the field out.
      if (value.get<bool>()) words.push_back("--" + key);
    } else if (key == "operation") {
      // The unsigned test turns away -1 and 1.5 before get reads the value for the 32-bit limit.
      if (!value.is_number_unsigned() || value.get<uint64_t>() > 0xFFFFFFFFu)
        return ErrorResponse(400, "set", "\"operation\" is a number of operation bits, 0 to 4294967295");
      words.push_back("--op");
      words.push_back(NumberWord(value));
    } else {
      return ErrorResponse(400, "set", "unknown field \"" + key + "\"; the fields are value, save, apply, operation");
    }
  }
  // This counts values, not characters: {"value": ""} passes on one empty word.
  if (values.empty()) return ErrorResponse(400, "set", "the body needs a \"value\"");
  words.push_back("--");
  words.push_back(id);
  words.insert(words.end(), values.begin(), values.end());
  return FromAnswer(backend_.Run(words, true));
}

}  // namespace boardctl::serve
