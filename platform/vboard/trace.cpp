// The trace: compact records for hot calls, JSON built only when read.
#include "trace.h"

#include <cstdio>

#include "clock.h"
#include "profile.h"

namespace vboard {

// Keeps events in packed_ in recording order, where an entry with a shape points to its first
// argument in args_ and one without points into json_events_. materialize() turns that list into
// events_, which is a prefix of packed_ built on demand, so the same position names the same event
// in both. json_lines() formats from the packed form and falls back on events_ only for JSON
// events already moved there. A time of 0 means "now" when a clock is set and stays 0 otherwise.
uint64_t Trace::stamp(uint64_t time_ms) const {
  return time_ms == 0 && clock_ ? clock_->now() : time_ms;
}

void Trace::record(std::string kind, std::string op, nlohmann::json args, nlohmann::json result,
                   uint64_t time_ms) {
  if (!enabled_) return;
  TraceEvent e;
  e.seq = next_seq_++;
  e.time_ms = stamp(time_ms);
  e.kind = std::move(kind);
  e.op = std::move(op);
  e.args = args.is_null() ? nlohmann::json::object() : std::move(args);
  e.result = std::move(result);
  // The index is the size before the push below, so the entry has to be added first.
  packed_.push_back({nullptr, e.seq, e.time_ms, 0, static_cast<uint32_t>(json_events_.size()), false});
  json_events_.push_back(std::move(e));
}

void Trace::record_failed(std::string kind, std::string op, nlohmann::json args,
                          nlohmann::json result) {
  if (!enabled_) return;
  record(std::move(kind), std::move(op), std::move(args), std::move(result));
  // The failed flag of a JSON event lives in the TraceEvent, not in its packed entry; with the
  // trace enabled, back() is the event just recorded.
  json_events_.back().failed = true;
}

// The number of args is not stored: readers take shape.arg_count values from args_, so a shorter
// list would run into the next event's arguments. The shape is kept by pointer and must outlive
// the trace.
size_t Trace::record(const TraceShape& shape, std::initializer_list<uint64_t> args, uint64_t result,
                     bool failed) {
  if (!enabled_) return kNone;
  uint32_t first = static_cast<uint32_t>(args_.size());
  args_.insert(args_.end(), args.begin(), args.end());
  packed_.push_back({&shape, next_seq_++, stamp(0), result, first, failed});
  return packed_.size() - 1;
}

// kNone fails the range check, so a caller may pass on what record() returned with the trace off.
// JSON events are left alone.
void Trace::complete(size_t position, uint64_t result, bool failed) {
  if (position >= packed_.size() || !packed_[position].shape) return;
  Packed& p = packed_[position];
  p.result = result;
  p.failed = failed;
  // Already built events are not built again, so the late result has to be written into that copy
  // too.
  if (position < events_.size()) {
    TraceEvent& e = events_[position];
    if (p.shape->has_result)
      e.result = p.shape->result_hex ? nlohmann::json(HexText(result)) : nlohmann::json(result);
    e.failed = failed;
  }
}

// Resumes at events_.size(): with 5 events built and 8 packed, only positions 5 to 7 are
// converted.
void Trace::materialize() const {
  events_.reserve(packed_.size());
  for (size_t i = events_.size(); i < packed_.size(); ++i) {
    const Packed& p = packed_[i];
    if (!p.shape) {
      // The slot in json_events_ is left moved-from; from here on the event must be read from
      // events_.
      events_.push_back(std::move(json_events_[p.index]));
      continue;
    }
    TraceEvent e;
    e.seq = p.seq;
    e.time_ms = p.time_ms;
    e.kind = p.shape->kind;
    e.op = p.shape->op;
    e.args = nlohmann::json::object();
    for (unsigned a = 0; a < p.shape->arg_count; ++a) {
      uint64_t v = args_[p.index + a];
      // Bit a selects the form: with hex_args 5 (binary 101), arguments 0 and 2 become hex text
      // and argument 1 stays a number.
      if (p.shape->hex_args & (1u << a)) e.args[p.shape->arg_names[a]] = HexText(v);
      else e.args[p.shape->arg_names[a]] = v;
    }
    if (p.shape->has_result) e.result = p.shape->result_hex ? nlohmann::json(HexText(p.result))
                                                             : nlohmann::json(p.result);
    e.failed = p.failed;
    events_.push_back(std::move(e));
  }
}

const std::vector<TraceEvent>& Trace::events() const {
  materialize();
  return events_;
}

// The four lists index each other and must be emptied together. next_seq_ runs on, so sequence
// numbers do not repeat, but positions returned earlier no longer name their events.
void Trace::clear() {
  packed_.clear();
  args_.clear();
  json_events_.clear();
  events_.clear();
}

std::vector<TraceEvent> Trace::of(const std::string& op) const {
  std::vector<TraceEvent> found;
  for (const TraceEvent& e : events())
    if (e.op == op) found.push_back(e);
  return found;
}

nlohmann::json Trace::to_json(const TraceEvent& e) {
  nlohmann::json j = nlohmann::json::object();
  j["seq"] = e.seq;
  j["t"] = e.time_ms;
  j["kind"] = e.kind;
  j["op"] = e.op;
  j["args"] = e.args.is_null() ? nlohmann::json::object() : e.args;
  j["result"] = e.result;
  if (e.failed) j["failed"] = true;
  return j;
}

namespace {

// Invalid UTF-8 in a recorded text is replaced when dumped, where the default handler would throw.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

void AppendJsonEvent(std::string& out, const TraceEvent& e) {
  out += "{\"seq\":" + std::to_string(e.seq) + ",\"t\":" + std::to_string(e.time_ms) +
         ",\"kind\":" + nlohmann::json(e.kind).dump(-1, ' ', false, kReplace) +
         ",\"op\":" + nlohmann::json(e.op).dump(-1, ' ', false, kReplace) + ",\"args\":" +
         (e.args.is_null() ? std::string("{}") : e.args.dump(-1, ' ', false, kReplace)) +
         ",\"result\":" + e.result.dump(-1, ' ', false, kReplace);
  if (e.failed) out += ",\"failed\":true";
  out += "}\n";
}

void AppendNumber(std::string& out, uint64_t value, bool hex) {
  // The longest text is 20 characters, either 20 decimal digits or 0x with 16 hex digits in
  // quotes, so 24 leaves room for the terminator.
  char text[24];
  int n = hex ? std::snprintf(text, sizeof text, "\"0x%llX\"", static_cast<unsigned long long>(value))
              : std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  out.append(text, static_cast<size_t>(n));
}

}  // namespace

std::string Trace::json_lines() const {
  // Written field by field so that every line reads seq, t, kind, op, args, result. Hot
  // events are formatted straight from their packed form (a flash run has ~100k of them);
  // their arguments keep the operation's order.
  std::string out;
  out.reserve(packed_.size() * 110);
  for (size_t i = 0; i < packed_.size(); ++i) {
    const Packed& p = packed_[i];
    if (!p.shape) {
      // Choosing by position matters: once built, the event's json_events_ slot is empty.
      AppendJsonEvent(out, i < events_.size() ? events_[i] : json_events_[p.index]);
      continue;
    }
    const TraceShape& shape = *p.shape;
    out += "{\"seq\":";
    AppendNumber(out, p.seq, false);
    out += ",\"t\":";
    AppendNumber(out, p.time_ms, false);
    out += ",\"kind\":\"";
    out += shape.kind;  // literals without characters to escape
    out += "\",\"op\":\"";
    out += shape.op;
    out += "\",\"args\":{";
    for (unsigned a = 0; a < shape.arg_count; ++a) {
      if (a) out += ',';
      out += '"';
      out += shape.arg_names[a];
      out += "\":";
      AppendNumber(out, args_[p.index + a], shape.hex_args & (1u << a));
    }
    out += "},\"result\":";
    if (shape.has_result) AppendNumber(out, p.result, shape.result_hex);
    else out += "null";
    if (p.failed) out += ",\"failed\":true";
    out += "}\n";
  }
  return out;
}

}  // namespace vboard
