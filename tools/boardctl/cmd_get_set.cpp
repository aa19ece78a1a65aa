// boardctl get / set: one GetItem or SetItem through the item's own callback.
//
// The host record is prepared the way a tuning application would: `value` and `operation`
// as asked, and for list items (type 0x0D) a buffer of words ended by 0xFFFFFFFF.
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "checked_number.h"
#include "command.h"
#include "errors.h"
#include "fan_lists.h"
#include "item_lookup.h"
#include "item_range.h"
#include "item_units.h"
#include "list_items.h"
#include "number_text.h"
#include "operation_use.h"
#include "sensor_readings.h"
#include "session.h"

namespace boardctl {

namespace {

// Reads or writes one item: the option structs are filled by the parser, the item is resolved, a
// host record is prepared, and the item's answer is printed as text or JSON and turned into an
// exit code. Fan lists branch off early to RunFanSourcesGet and RunFanListSet. RunSet holds back
// the session's save while it checks arguments, releases it just before the call, and saves before
// printing so that the result can report a failed save. KEY=VALUE input costs an extra read first,
// since the pairs are checked against the list the item currently gives.
struct GetOptions {
  std::string item;
  // Kept as text and parsed in RunGet, so the default takes the same path as a typed number.
  std::string value = "0";
  // Absent means the full capacity; an explicit 0 is a different request and is passed on as 0.
  std::optional<uint32_t> buffer_size;
  // Its presence selects the fan listing, so fan 0 is a valid choice.
  std::optional<uint32_t> fan;
};

struct SetOptions {
  std::string item;
  std::vector<std::string> values;  // VALUE, or KEY=VALUE ... for a list item
  bool save = false;
  bool apply = false;
  // Empty means --op was not given.
  std::string op;
  bool force = false;
  // Entries as typed, without the end word, which RunSet appends.
  std::vector<std::string> buffer;
};

uint32_t NumberArgument(const std::string& text, const char* what) {
  if (std::optional<uint32_t> v = ParseNumber32(text)) return *v;
  throw UsageError(std::string(what) + " \"" + text + "\" is not a 32-bit number; give it in decimal or as 0x hex");
}

// VALUE for set: a raw number, an option text or a quantity in the item's unit.
uint32_t SetValueArgument(const ItemInfo& info, const std::string& text) {
  std::string why;
  if (std::optional<uint32_t> v = ParseItemValue(info, text, &why)) return *v;
  throw UsageError(ItemLabel(info) + ": " + why);
}

std::string ValueText(const ItemInfo& info, uint32_t value) {
  std::string out = std::to_string(value) + " (" + FormatHex(value) + ")";
  // The unit form is left out when it is empty or would only repeat the decimal number.
  if (const std::string units = ValueInUnits(info, value); !units.empty() && units != std::to_string(value))
    out += " = " + units;
  if (const char* option = OptionText(info, value)) out += std::string(" \"") + option + "\"";
  return out;
}

constexpr const char* kOperationNote = "operation 0: nothing stored or applied; use --save or --apply";
constexpr const char* kNotReadNote = "the value was not read";
constexpr const char* kNotStoredNote = "the value was not stored";
constexpr uint32_t kEnterBiosSetting = 0x10070002;  // stores its request on every set

// A failed set that was to store a BIOS setting: a save, or "Enter Bios Setting".
bool NotStored(const ItemInfo& info, int32_t status, uint32_t operation) {
  // The save bit is tested by mask, so save and apply together (0x3) count as a save. Only
  // kStatusFailed qualifies; an unsupported item gets no such note.
  return status == kStatusFailed && ((operation & kOpSave) || info.id == kEnterBiosSetting);
}

// For a bare number refused as a raw step ("50" for a ratio of 36 to 80): the same number in
// the item's unit when that one is accepted ("x50").
std::string UnitHint(const ItemInfo& info, const std::string& typed) {
  // Only plain digits qualify. A sign, a unit or a 0x prefix means the user already chose a
  // notation, and empty text is the default when nothing was typed.
  if (typed.empty() || typed.find_first_not_of("0123456789") != std::string::npos) return "";
  const ItemUnit unit = UnitOf(info);
  for (const UnitSuffix& suffix : unit.suffixes) {
    // The first null text ends the suffix table.
    if (!suffix.text) break;
    // A ratio takes its mark in front ("x50"), other quantities behind ("50mV").
    const std::string spelled = unit.quantity == Quantity::kRatio ? suffix.text + typed : typed + suffix.text;
    std::string why;
    const std::optional<uint32_t> v = ParseItemValue(info, spelled, &why);
    // The spelling must both parse and pass the range check, so the hint does not suggest a value
    // that would be refused in turn.
    if (v && !RefuseValue(info, *v))
      return "; a bare number is the raw step the item exchanges, not the value in its unit: for " +
             ValueInUnits(info, *v) + " give " + spelled;
  }
  return "";
}

// A value outside the descriptor's range or options: refused, or with --force sent and
// warned about once.
void CheckValue(Session& s, const ItemInfo& info, uint32_t value, bool force, const std::string& typed = "") {
  // RefuseValue returns the reason for refusal, so an empty result means the value is accepted.
  const std::optional<std::string> why = RefuseValue(info, value);
  if (!why) return;
  if (!force) throw UsageError(*why + UnitHint(info, typed) + "; pass --force to send it anyway");
  s.err() << "boardctl: warning: " << *why << "; sent as asked (--force)";
  // For 300 (0x12C) the warning gives 0x2C for a 1-byte field and 0x12C for a 2-byte one, which
  // explains an answer that differs from the value sent.
  if (OperationUseOf(info.id) == OperationUse::kSetupField) {
    s.err() << ". A BIOS setup field keeps only its width (" << FormatHex(value & 0xFF) << " in 1 byte, "
            << FormatHex(value & 0xFFFF) << " in 2), and the item answers what it keeps";
  }
  s.err() << '\n';
}

int ExitFor(int32_t status) { return StatusIsOk(status) ? kExitOk : kExitItemStatus; }

int RunGet(Session& s, const GetOptions& o) {
  s.will_not_save();
  PluginHost& host = s.host();
  const size_t index = ResolveItem(host.descriptors(), o.item);
  const ItemInfo& info = host.items()[index].descriptor;
  // Taken before --value and --buffer-size are looked at, so neither has an effect together with
  // --fan.
  if (o.fan) return RunFanSourcesGet(s, index, *o.fan);
  const bool list = ItemType(info.id) == kListItemType;

  std::vector<uint32_t> words;
  ItemStatus record;
  record.value = NumberArgument(o.value, "--value");
  if (list) {
    // The full capacity is allocated even when --buffer-size offers less; the option changes only
    // the size the item is told.
    words.assign(kListCapacityWords, 0xFFFFFFFF);
    const uint32_t capacity = static_cast<uint32_t>(words.size() * sizeof(uint32_t));
    record.buffer_size = o.buffer_size.value_or(capacity);
    // Keeps the item from being told of more bytes than `words` holds, which could let it write
    // past the end.
    if (record.buffer_size > capacity) {
      throw UsageError("--buffer-size " + std::to_string(record.buffer_size) + " is more than the " +
                       std::to_string(capacity) + " bytes boardctl offers; give a smaller size");
    }
    record.buffer = words.data();
  }
  const ItemStatus answer = host.Get(index, record);

  // The list as the item filled it; nothing when it did not answer OK.
  std::vector<uint32_t> filled;
  if (list && StatusIsOk(answer.status)) {
    // The answered size comes from the item, so it is capped at the real buffer before it becomes
    // an iterator offset, and a partial word is dropped: 10 bytes give 2 words.
    const size_t n = std::min<size_t>(answer.buffer_size, words.size() * sizeof(uint32_t)) / sizeof(uint32_t);
    filled.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n));
  }

  if (s.json()) {
    Json j;
    PutId(j, info.id);
    j["status"] = answer.status;
    j["value"] = answer.value;
    // Converted to its unit only after an OK answer, since otherwise `value` may be no
    // measurement; the raw value is printed either way.
    if (IsReading(info) && StatusIsOk(answer.status)) {
      j["reading"] = ReadingInUnitJson(info, ReadingNumber(info, answer.value));
      j["unit"] = UnitOf(info).symbol;
    }
    if (list) {
      j["buffer_size"] = answer.buffer_size;
      j["buffer"] = filled;
      j["list"] = ListJson(ParseList(filled));
    }
    if (answer.status == kStatusFailed) j["note"] = kNotReadNote;
    s.Emit(j);
  } else if (answer.status == kStatusUnsupported && !list) {
    // An item without a GetItem of its own (such as "Enter Bios Setting") has no value to show.
    s.out() << ItemLabel(info) << ": " << StatusText(answer.status)
            << ": this item offers no value to read, it can only be set (boardctl set)\n";
  } else {
    s.out() << ItemLabel(info) << ": value " << ValueText(info, answer.value) << ", " << StatusText(answer.status)
            << '\n';
    if (list) {
      s.out() << "    buffer " << answer.buffer_size << " bytes:";
      for (uint32_t w : filled) s.out() << ' ' << FormatHex(w);
      s.out() << '\n' << DescribeList(info, ParseList(filled));
    }
    if (answer.status == kStatusFailed) s.out() << "    " << kNotReadNote << '\n';
  }
  return ExitFor(answer.status);
}

// The list item's sub-descriptors as it hands them out now, to check KEY=VALUE against;
// empty when its GetItem did not answer OK.
std::vector<ListEntry> CurrentList(PluginHost& host, size_t index) {
  std::vector<uint32_t> words(kListCapacityWords, kListEnd);
  ItemStatus record;
  record.buffer = words.data();
  record.buffer_size = static_cast<uint32_t>(words.size() * sizeof(uint32_t));
  const ItemStatus answer = host.Get(index, record);
  // A failed read is no error here: BuildSetList then gets an empty list to check against.
  if (!StatusIsOk(answer.status)) return {};
  // Cuts the list to the whole words the item reported, and never beyond the buffer.
  words.resize(std::min<size_t>(answer.buffer_size / sizeof(uint32_t), words.size()));
  return ParseList(words);
}

int RunSet(Session& s, const SetOptions& o) {
  PluginHost& host = s.host();
  const size_t index = ResolveItem(host.descriptors(), o.item);
  const ItemInfo& info = host.items()[index].descriptor;
  // A fan list is typed as plain words; an '=' in the first value or a --buffer keeps the general
  // path below. front() relies on VALUE being a required option, so `values` is not empty.
  if (IsFanList(info.id) && o.buffer.empty() && o.values.front().find('=') == std::string::npos)
    return RunFanListSet(s, index, o.values.front(), {o.values.begin() + 1, o.values.end()}, o.force);

  // A UsageError thrown between here and the release leaves this function with the hold still on.
  s.hold_save(true);  // until the call: a refused value writes nothing
  ItemStatus record;
  // The first value alone decides whether the input is read as pairs.
  const bool key_values = ItemType(info.id) == kListItemType && o.values.front().find('=') != std::string::npos;
  if (!key_values && o.values.size() > 1)
    throw UsageError("one VALUE for " + ItemLabel(info) + "; only list items take KEY=VALUE pairs");
  if (!key_values) {
    // A list item given through --buffer passes here too: its VALUE goes into the record beside
    // the list.
    record.value = SetValueArgument(info, o.values.front());
    CheckValue(s, info, record.value, o.force, o.values.front());
  }
  // The parser rejects --op together with --save or --apply, so the flags below only add to 0.
  // Both flags give 0x1 | 0x2 = 0x3.
  record.operation = o.op.empty() ? 0 : NumberArgument(o.op, "--op");
  if (o.save) record.operation |= kOpSave;
  if (o.apply) record.operation |= kOpApply;

  // Declared outside the branches because the record keeps a bare pointer into it until host.Set
  // returns.
  std::vector<uint32_t> words;
  if (key_values) {
    if (!o.buffer.empty()) throw UsageError("give the list either as KEY=VALUE pairs or with --buffer, not both");
    // CurrentList calls the item's get callback, so a KEY=VALUE set reads the item before it
    // writes.
    words = BuildSetList(info, o.values, CurrentList(host, index), o.force, s.err());
    record.buffer = words.data();
    record.buffer_size = static_cast<uint32_t>(words.size() * sizeof(uint32_t));
  } else if (ItemType(info.id) == kListItemType || !o.buffer.empty()) {
    // A list item comes here even without --buffer and is sent the end word alone, 4 bytes. Other
    // items get a buffer only when --buffer was given.
    for (const std::string& w : o.buffer) words.push_back(NumberArgument(w, "--buffer entry"));
    words.push_back(0xFFFFFFFF);
    record.buffer = words.data();
    record.buffer_size = static_cast<uint32_t>(words.size() * sizeof(uint32_t));
  }
  // Kept apart from the answer, so the output can show what was asked and detect what the item
  // changed.
  const uint32_t sent_value = record.value;
  const uint32_t sent_operation = record.operation;
  // Released only after the last check that can refuse the input.
  s.hold_save(false);
  const ItemStatus answer = host.Set(index, record);
  // Only where the item's effect depends on the operation bits is operation 0 a no-op.
  const bool note = sent_operation == 0 && OperationUseOf(info.id) != OperationUse::kIgnored;
  const std::optional<std::string> save_error = s.SaveNow();  // the result says whether it was saved

  if (s.json()) {
    Json j;
    PutId(j, info.id);
    j["status"] = answer.status;
    j["value"] = answer.value;
    j["operation"] = answer.operation;
    if (save_error) {
      j["board_saved"] = false;
      j["save_error"] = *save_error;
      j["error"] = *save_error;  // the command failed (exit code 2), whatever the item answered
    }
    if (note) j["note"] = kOperationNote;
    // There is one "note" key, so this text replaces the operation 0 note if both apply; the text
    // output prints both lines.
    if (NotStored(info, answer.status, sent_operation)) j["note"] = kNotStoredNote;
    s.Emit(j);
  } else {
    s.out() << ItemLabel(info) << ": set " << ValueText(info, sent_value) << " with operation "
            << FormatHex(sent_operation) << " (" << OperationName(sent_operation) << "): "
            << StatusText(answer.status) << '\n';
    if (note) s.out() << "    " << kOperationNote << '\n';
    if (NotStored(info, answer.status, sent_operation)) s.out() << "    " << kNotStoredNote << '\n';
    // Shown only when the item changed the record, such as a value cut to its field width. JSON
    // has the answered value and operation regardless.
    if (answer.value != sent_value || answer.operation != sent_operation) {
      s.out() << "    the item left value " << ValueText(info, answer.value) << ", operation "
              << FormatHex(answer.operation) << '\n';
    }
  }
  return ExitFor(answer.status);
}

}  // namespace

void AddGetCommand(CLI::App& parent, Selection& selection) {
  // Shared with the callback below: the parser writes into these fields long after this function
  // has returned.
  auto o = std::make_shared<GetOptions>();
  CLI::App* sub = parent.add_subcommand("get", "GetItem through the item's get callback");
  // A script parses many lines with one parser; without the reset, a --fan from one line would
  // still be set on the next.
  FreshEachParse(sub, o);
  sub->add_option("ITEM", o->item, "Item id in hex (0x00060001 or 00060001) or exact name")
      ->required()
      ->type_name("");
  sub->add_option("--value", o->value, "Value in the record before the call (list items use it to choose a list)")
      ->type_name("N");
  sub->add_option("--buffer-size", o->buffer_size, "Bytes offered to a list item (default: all 1024)")
      ->type_name("BYTES")
      ->check(tools_common::WholeNumber(0, kListCapacityWords * sizeof(uint32_t), true));
  sub->add_option("--fan", o->fan, "\"V FAN Multi Source Switch\": show fan N's temperature sources")
      ->type_name("N")
      ->check(tools_common::WholeNumber(0, 255, true));
  Choose(sub, selection, [o](Session& s) { return RunGet(s, *o); });
}

void AddSetCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<SetOptions>();
  CLI::App* sub = parent.add_subcommand("set", "SetItem through the item's set callback");
  FreshEachParse(sub, o);
  sub->add_option("ITEM", o->item, "Item id in hex (0x00060001 or 00060001) or exact name")
      ->required()
      ->type_name("");
  sub->add_option("VALUE", o->values,
                  "Value to apply: a step count, raw value or option index, an option text (any case), or a "
                  "value in the item's unit (-50mV, 1.35V, 2200MHz, x50); for a list item KEY=VALUE ... (keys by "
                  "number or name, e.g. offset=-50mV target=950 mode=1); for the fan lists FAN SOURCE... or FAN "
                  "CELSIUS ... pairs")
      ->required()
      ->type_name("");
  // The option pointers are kept so that --op can exclude both flags.
  CLI::Option* save = sub->add_flag("--save", o->save, "Operation ITEM_OP_SAVE (0x1): store in the BIOS setting");
  CLI::Option* apply = sub->add_flag("--apply", o->apply, "Operation ITEM_OP_APPLY (0x2): apply to the hardware now");
  sub->add_option("--op", o->op, "Raw operation bits instead of --save/--apply")
      ->type_name("BITS")->excludes(save)->excludes(apply);
  sub->add_flag("--force", o->force, "Send VALUE even when it is outside the item's range or options");
  // The comma splits one argument into entries: "1,2" becomes two, and with the end word RunSet
  // sends 12 bytes.
  sub->add_option("--buffer", o->buffer, "List entries for a list item (the host adds the 0xFFFFFFFF end)")
      ->delimiter(',')
      ->type_name("W,W,...");
  Choose(sub, selection, [o](Session& s) { return RunSet(s, *o); });
}

}  // namespace boardctl
