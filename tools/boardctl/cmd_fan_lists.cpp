// Fan source lists on the command line (fan_lists.h).
#include <ostream>
#include <string>

#include "errors.h"
#include "fan_lists.h"
#include "item_lookup.h"
#include "item_text.h"
#include "number_text.h"
#include "session.h"

namespace boardctl {

namespace {

// Reads and writes fan source lists as buffers of 32-bit words closed by an all-ones word.
// RunFanSourcesGet asks the item for one fan's sources and prints them; RunFanListSet builds a
// list from the command-line words, checks it and hands it over in a single Set. The set path has
// two layouts, chosen by item id: one fan followed by its source ids, or alternating fan and
// temperature words. Bad input leaves as UsageError before the item is called, while a status the
// item answers becomes the exit code.
constexpr uint32_t kListEnd = 0xFFFFFFFF;
// The multi-source switch programs fans 1 to 15 with one to three sources.
constexpr uint32_t kFirstListFan = 1, kLastListFan = 15;
// The fans this board's controller has a bank for: 0, the CPU fan, and 1, the chassis fan. The
// switch programs nothing for a fan beyond them, and still answers OK.
constexpr uint32_t kCpuFan = 0, kLastBoardFan = 1;
constexpr size_t kMostSources = 3;
// "SIO Fan Source" feeds the chassis fan; the chip holds the temperature in a signed byte.
constexpr uint32_t kChassisFan = 1;
constexpr int64_t kFedLowest = -128, kFedHighest = 127;

// `what` names the argument in the message, so one helper serves both FAN positions.
uint32_t Number(const std::string& text, const char* what) {
  if (std::optional<uint32_t> v = ParseNumber32(text)) return *v;
  throw UsageError(std::string(what) + " \"" + text + "\" is not a number");
}

// A source item by id (registered or not: the fan controller knows more sources than the
// plug-in offers) or by its exact name.
uint32_t SourceId(PluginHost& host, const std::string& text) {
  // The id reading wins: text that parses as an id is returned without checking that it is
  // registered.
  if (std::optional<uint32_t> id = ParseItemId(text)) return *id;
  // ResolveItem gives a position in descriptors(), used here as an index into items(), so both
  // must keep the same order.
  return host.items()[ResolveItem(host.descriptors(), text)].descriptor.id;
}

std::string SourceLabel(PluginHost& host, uint32_t id) {
  for (const RegisteredItem& item : host.items())
    if (item.descriptor.id == id) return ItemLabel(item.descriptor);
  // An unregistered id is still shown, as its number.
  return FormatId(id);
}

std::string NameOf(PluginHost& host, uint32_t id) {
  for (const RegisteredItem& item : host.items())
    if (item.descriptor.id == id && item.descriptor.name) return item.descriptor.name;
  // Empty covers both an unregistered id and an item with a null name; the JSON output turns
  // either into null.
  return "";
}

int ExitFor(int32_t status) { return StatusIsOk(status) ? kExitOk : kExitItemStatus; }

}  // namespace

int RunFanSourcesGet(Session& s, size_t index, uint32_t fan) {
  PluginHost& host = s.host();
  const ItemInfo& info = host.items()[index].descriptor;
  if (info.id != kMultiSourceSwitchId)
    throw UsageError("--fan belongs to \"V FAN Multi Source Switch\"; " + ItemLabel(info) + " has no fan lists");
  // Filled with end words beforehand, so a list the item leaves unterminated still ends at the
  // first word it did not write.
  std::vector<uint32_t> words(kListCapacityWords, kListEnd);
  ItemStatus record;
  // The fan number goes in through `value`; the sources come back through the buffer.
  record.value = fan;
  record.buffer = words.data();
  record.buffer_size = uint32_t(words.size() * sizeof(uint32_t));
  const ItemStatus answer = host.Get(index, record);
  std::vector<uint32_t> sources;
  // Reading stops at the buffer's capacity, at the whole words in the answered byte count, or at
  // the first end word. An answer of 10 bytes allows 10 / 4 = 2 words. After a failed call the
  // list stays empty.
  if (StatusIsOk(answer.status))
    for (size_t i = 0; i < words.size() && i < answer.buffer_size / 4 && words[i] != kListEnd; ++i)
      sources.push_back(words[i]);
  if (s.json()) {
    Json j;
    PutId(j, info.id);
    j["fan"] = fan;
    j["status"] = answer.status;
    j["sources"] = Json::array();
    for (uint32_t id : sources) {
      const std::string name = NameOf(host, id);
      Json source;
      PutId(source, id);
      source["name"] = name.empty() ? Json(nullptr) : Json(name);
      j["sources"].push_back(source);
    }
    s.Emit(j);
  } else {
    s.out() << ItemLabel(info) << ": fan " << fan;
    // The status is tested before the empty list, because a failed read also leaves `sources`
    // empty and must not be shown as a fan without sources.
    if (!StatusIsOk(answer.status)) {
      s.out() << ": " << StatusText(answer.status) << '\n';
    } else if (sources.empty()) {
      s.out() << " has no sources set, " << StatusText(answer.status) << '\n';
    } else {
      s.out() << " follows";
      for (size_t i = 0; i < sources.size(); ++i) s.out() << (i ? ", " : " ") << SourceLabel(host, sources[i]);
      s.out() << ", " << StatusText(answer.status) << '\n';
    }
  }
  return ExitFor(answer.status);
}

// A temperature for the chip's software-fed register: a signed byte, in °C ("45", "45C",
// "-5°C"). Outside the byte: refused, or with --force its low byte is sent and said so.
uint32_t FedCelsius(Session& s, const std::string& text, bool force) {
  std::string number = text;
  // The degree spellings come first: taking "C" off "45°C" first would leave "45°", which is no
  // number.
  for (const char* unit : {"°C", "°c", "C", "c"}) {
    const size_t n = std::char_traits<char>::length(unit);
    // The strict comparison leaves at least one character in front of the unit, so a lone "C" is
    // not cut to nothing.
    if (number.size() > n && number.compare(number.size() - n, n, unit) == 0) {
      number.resize(number.size() - n);
      break;
    }
  }
  const std::optional<uint32_t> v = ParseNumber32(number);
  if (!v) throw UsageError("CELSIUS \"" + text + "\" is not a whole number of degrees (45, 45C, -5C)");
  // Negative input arrives as a wrapped unsigned word: 0xFFFFFFFB becomes -5 here. Without the
  // signed cast each negative temperature would fail the range test.
  const int64_t celsius = int32_t(*v);
  if (celsius >= kFedLowest && celsius <= kFedHighest) return *v;
  const std::string why = "the chip's fed temperature is one signed byte, " + std::to_string(kFedLowest) + " to " +
                          std::to_string(kFedHighest) + " °C, not " + std::to_string(celsius) + " °C";
  if (!force) throw UsageError(why + "; pass --force to send its low byte");
  // For 200 the low byte is 0xC8, which reads as -56 °C when signed.
  s.err() << "boardctl: warning: " << why << "; sent its low byte " << FormatHex(*v & 0xFF) << " ("
          << int(int8_t(*v & 0xFF)) << " °C) as asked (--force)\n";
  return *v;
}

int RunFanListSet(Session& s, size_t index, const std::string& first, const std::vector<std::string>& rest,
                  bool force) {
  PluginHost& host = s.host();
  const ItemInfo& info = host.items()[index].descriptor;
  // FAN is the first word in both layouts.
  std::vector<uint32_t> words{Number(first, "FAN")};
  if (info.id == kMultiSourceSwitchId) {
    // The comparison is unsigned, so -1 arrives as 0xFFFFFFFF and is refused as too large; the
    // message casts it back to show -1. --force does not lift this limit.
    if (words[0] < kFirstListFan || words[0] > kLastListFan)
      throw UsageError(ItemLabel(info) + " sets fans " + std::to_string(kFirstListFan) + " to " +
                       std::to_string(kLastListFan) + ", not " + std::to_string(int32_t(words[0])));
    // After the range test only fan 1 passes quietly; fans 2 to 15 need --force.
    if (words[0] > kLastBoardFan) {
      const std::string why = "this board has no fan " + std::to_string(words[0]) +
                              " (its fans are 0, the CPU fan, and 1, the chassis fan): " + ItemLabel(info) +
                              " would program nothing and still answer OK";
      if (!force) throw UsageError(why + "; pass --force to send it anyway");
      s.err() << "boardctl: warning: " << why << "; sent as asked (--force)\n";
    }
    if (rest.empty()) throw UsageError("give the fan's sources after FAN, as item names or ids");
    if (rest.size() > kMostSources)
      throw UsageError("a fan follows one source, or two or three together; " + std::to_string(rest.size()) +
                       " are too many");
    for (const std::string& source : rest) words.push_back(SourceId(host, source));
  } else {
    // The first FAN is already taken, so complete pairs leave an odd count: "1 45" leaves one
    // word, "1 45 1 50" leaves three.
    if (rest.size() % 2 != 1)
      throw UsageError("\"SIO Fan Source\" takes pairs: FAN CELSIUS [FAN CELSIUS...]");
    // For the same reason even positions in `rest` are temperatures and odd ones are fans.
    for (size_t i = 0; i < rest.size(); ++i)
      words.push_back(i % 2 ? Number(rest[i], "FAN") : FedCelsius(s, rest[i], force));
    // In `words` the fans sit at even positions. The end word is not there yet, so it is not taken
    // for a fan.
    for (size_t i = 0; i < words.size(); i += 2) {
      if (words[i] == kCpuFan) {
        const std::string why = ItemLabel(info) + " skips fan 0, the CPU fan (it feeds fan " +
                                std::to_string(kChassisFan) + " only): that pair changes nothing";
        if (!force) throw UsageError(why + "; pass --force to send it anyway");
        s.err() << "boardctl: warning: " << why << "; sent as asked (--force)\n";
        continue;
      }
      // Also unsigned: a negative fan number counts as large and goes on to the refusal.
      if (words[i] <= kChassisFan) continue;
      const std::string why = ItemLabel(info) + " feeds fan " + std::to_string(kChassisFan) +
                              " (fan 0, the CPU fan, is skipped), not fan " + std::to_string(int32_t(words[i])) +
                              ", which stops the list";
      if (!force) throw UsageError(why + "; pass --force to send it anyway");
      s.err() << "boardctl: warning: " << why << "; sent as asked (--force)\n";
    }
  }
  // The end word counts in the size sent: a fan with two sources makes 4 words, 16 bytes.
  words.push_back(kListEnd);
  ItemStatus record;
  // `words` must not grow from here on, or the pointer in the record would dangle.
  record.buffer = words.data();
  record.buffer_size = uint32_t(words.size() * sizeof(uint32_t));
  const ItemStatus answer = host.Set(index, record);
  if (s.json()) {
    Json j;
    PutId(j, info.id);
    j["status"] = answer.status;
    j["buffer"] = words;
    s.Emit(j);
  } else {
    s.out() << ItemLabel(info) << ": ";
    if (info.id == kMultiSourceSwitchId) {
      s.out() << "fan " << words[0] << (words[0] > kLastBoardFan ? " (not on this board)" : "") << " to follow";
      // The bound leaves out the end word.
      for (size_t i = 1; i + 1 < words.size(); ++i) s.out() << (i > 1 ? ", " : " ") << SourceLabel(host, words[i]);
    } else {
      // With {1, 45, end} the size is 3, so only i = 0 passes and the end word is not read as a
      // fan.
      for (size_t i = 0; i + 2 < words.size(); i += 2)
        s.out() << (i ? ", " : "") << "fan " << words[i] << " at " << int(int8_t(words[i + 1] & 0xFF)) << " °C"
                << (words[i] == kCpuFan ? " (skipped: the CPU fan)" : "");
    }
    s.out() << ": " << StatusText(answer.status) << '\n';
  }
  return ExitFor(answer.status);
}

}  // namespace boardctl
