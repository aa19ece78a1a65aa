// Reference rows of one catalogue, read at compile time from its constexpr rows.
//
// Each group source defines its catalogue privately; catalogue_<group>.cpp (configured from
// catalogue_group.cpp.in) includes that source with BOARDKIT_CATALOGUE_TABLES_ONLY, which
// makes its chain build nothing, and calls DescribeRows on the catalogue. Everything a row
// says is computed in constant expressions (the rows' arguments may point at the plug-in's
// run-time state), so nothing of the plug-in is linked.
//
// Per item class this file knows two things: its name, and what it reads and writes. The
// row's arguments (variable fields, MSRs, regulator registers, pads) and the plug-in's own
// tables (variables, sensor registers, fan registers) fill in the numbers; what a class
// always touches is said once, in its AccessOf. A class without both does not compile here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "fwaccess/bios_mailbox.h"
#include "items/board/fan_items.h"
#include "items/board/fan_source.h"
#include "items/board/sensor_items.h"
#include "items/board/sensor_table.h"
#include "items/board/super_io.h"
#include "items/board/watchdog_item.h"
#include "items/cpu/avx_offset_item.h"
#include "items/cpu/core_select_item.h"
#include "items/cpu/cpu_group.h"
#include "items/cpu/gpio_rail_item.h"
#include "items/cpu/gt_ratio_item.h"
#include "items/cpu/igd_detect.h"
#include "items/cpu/internal_voltage_item.h"
#include "items/cpu/llc_item.h"
#include "items/cpu/misc_voltage_item.h"
#include "items/cpu/oc_mailbox.h"
#include "items/cpu/ratio_mode_item.h"
#include "items/cpu/ring_ratio_item.h"
#include "items/cpu/turbo_ratio_item.h"
#include "items/cpu/vrm_voltage_item.h"
#include "items/framework/base_items.h"
#include "items/framework/item_catalogue.h"
#include "items/framework/setup_variable_item.h"
#include "items/hardware/msr_access.h"
#include "items/hardware/smbus_devices.h"
#include "items/settings/enter_setup_item.h"
#include "items/settings/power_items.h"
#include "reference_row.h"

namespace itemref {

// Text built in a constant expression.
struct Text {
  // Zero-filled, and each append stops while one byte is still free, so the text always ends in a
  // zero and holds at most 319 characters. What does not fit is dropped without an error, so a
  // long access description needs this size checked.
  char s[320] = {};
  // Characters written so far, which is also the position of the next one.
  uint32_t n = 0;

  // Returns the object itself so that pieces can be chained. The operators declared outside the
  // struct take a non-const reference, so a chain has to start from a named Text and not from a
  // temporary.
  constexpr Text& operator<<(const char* t) {
    while (*t && n + 1 < sizeof s) s[n++] = *t++;
    return *this;
  }
  // Each unit is cut down to a char, which keeps the text right only for ASCII names.
  constexpr Text& operator<<(const char16_t* t) {  // UEFI variable names are ASCII in UTF-16
    while (*t && n + 1 < sizeof s) s[n++] = char(*t++);
    return *this;
  }
  // Writes exactly `digits` digits: Hex(0x2F, 3) gives 0x02F. A value too wide for them loses its
  // upper digits, as Hex(0x1234, 3) gives 0x234, so the caller must choose a width that fits.
  constexpr Text& Hex(uint64_t v, int digits) {
    *this << "0x";
    // Runs from the highest digit down to shift 0, so the digits come out in reading order.
    for (int d = digits - 1; d >= 0; --d) {
      const uint32_t nibble = uint32_t(v >> (4 * d)) & 0xF;
      if (n + 1 < sizeof s) s[n++] = char(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
    return *this;
  }
  constexpr Text& Dec(uint32_t v) {
    // Ten places are enough for the largest uint32_t, 4294967295.
    char digits[10] = {};
    int k = 0;
    do {
      // The lowest digit comes out first, so 120 is stored as 0, 2, 1 and then copied backwards.
      // The test stands at the end of the loop so that 0 still prints one digit.
      digits[k++] = char('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (k > 0 && n + 1 < sizeof s) s[n++] = digits[--k];
    return *this;
  }
};

// The mailbox's variable commands, as the text names them.
struct ReadCommand {};
struct WriteCommand {};
constexpr ReadCommand kReadCommand;
constexpr WriteCommand kWriteCommand;
constexpr Text& operator<<(Text& t, ReadCommand) { return (t << "mailbox command ").Hex(MAILBOX_CMD_GET_VARIABLE, 8); }
constexpr Text& operator<<(Text& t, WriteCommand) { return t.Hex(MAILBOX_CMD_SET_VARIABLE, 8); }

// Offsets of setup fields print with three hex digits, register numbers with two.
struct Hex16 {
  uint32_t v;
};
struct Hex2 {
  uint32_t v;
};
constexpr Text& operator<<(Text& t, Hex16 h) { return t.Hex(h.v, 3); }
constexpr Text& operator<<(Text& t, Hex2 h) { return t.Hex(h.v, 2); }
// Sizes and constant values take this path; narrower unsigned types widen to it.
constexpr Text& operator<<(Text& t, uint32_t v) { return t.Dec(v); }

constexpr Text& SetupField_(Text& t, SetupVariable v, const SetupField& f) {
  return t << "variable \"" << BindingOf(v).name << "\" offset " << Hex16{f.offset} << " size " << f.size;
}
constexpr Text& Mailbox(Text& t, bool writes) {
  t << " (" << kReadCommand;
  if (writes) t << "; " << kWriteCommand << " on save";
  return t << ")";
}
constexpr Text& Msr(Text& t, uint32_t msr) { return t.Hex(msr, msr > 0xFF ? 3 : 2); }
constexpr Text& OcCommand(Text& t, uint8_t command) {
  t << "OC mailbox (MSR ";
  return Msr(t, kMsrOcMailbox) << ") command " << Hex2{command};
}
// An SMBus device by its 7-bit address.
constexpr Text& Smbus(Text& t, uint8_t address) { return t << "SMBus " << Hex2{address}; }
constexpr const char* DomainName(uint8_t d) {
  switch (d) {
    case kOcDomainCores: return "cores";
    case kOcDomainGraphics: return "graphics";
    case kOcDomainRing: return "ring";
    case kOcDomainSystemAgent: return "system agent";
    case kOcDomainL2: return "L2";
  }
  return "?";
}

// The name and the access of each item class. `row` is the catalogue row.
template <class T>
struct ClassOf;

// The variadic parameter lets an entry hold whole statements, since commas in a designated
// initialiser would otherwise split it into several macro arguments. The statements are pasted
// where `t` and `row` are in scope, and must use exactly those names. Access is a template, so
// `row.args` is looked up only for the row type it is called with. #T makes the class name, as
// spelled in the entry, the one shown in the reference.
#define ITEMREF_CLASS(T, ...)                                         \
  template <>                                                         \
  struct ClassOf<T> {                                                 \
    static constexpr const char* kName = #T;                          \
    template <class Row>                                              \
    static constexpr Text Access([[maybe_unused]] const Row& row) {   \
      Text t;                                                         \
      __VA_ARGS__;                                                    \
      return t;                                                       \
    }                                                                 \
  };

// A setup-variable field item of variable V.
#define ITEMREF_SETUP_CLASS(T, V) \
  ITEMREF_CLASS(T, SetupField_(t, V, row.args.value); Mailbox(t, true))

ITEMREF_CLASS(C_GROUP_ITEM, t << "nothing (answers its default)")
ITEMREF_CLASS(C_CONST_ITEM, t << "nothing (constant " << row.args.value.value << ")")
ITEMREF_SETUP_CLASS(C_SETUP_ITEM, SetupVariable::kSetup)
ITEMREF_SETUP_CLASS(C_FAN_SETUP_ITEM, SetupVariable::kFanSetup)
ITEMREF_SETUP_CLASS(C_CPU_SETUP_ITEM, SetupVariable::kCpuSetup)
ITEMREF_SETUP_CLASS(C_PCH_SETUP_ITEM, SetupVariable::kPchSetup)
ITEMREF_SETUP_CLASS(C_SA_SETUP_ITEM, SetupVariable::kSaSetup)
ITEMREF_SETUP_CLASS(C_OCMR_SETTINGS_ITEM, SetupVariable::kOcmrSettings)
ITEMREF_SETUP_CLASS(C_OCMR_AP_DATA_ITEM, SetupVariable::kOcmrApData)
ITEMREF_CLASS(C_OCMR_ITEM_BCLK, SetupField_(t, SetupVariable::kOcmrSettings, row.args.value);
              t << ", bound but never read or written (answers OK)")
ITEMREF_CLASS(C_RATIO_MODE_ITEM, SetupField_(t, SetupVariable::kOcmrSettings, row.args.value); Mailbox(t, true))
ITEMREF_CLASS(C_OC_MODE_ITEM, SetupField_(t, SetupVariable::kOcmrSettings, row.args.value); Mailbox(t, true);
              t << "; the overclocking-profile field " << Hex16{kOcProfileFieldOffset} << " through item ";
              t.Hex(kIdOcProfileField, 8))
ITEMREF_CLASS(C_LLC_ITEM, SetupField_(t, SetupVariable::kOcmrSettings, row.args.value.field); Mailbox(t, true);
              t << "; "; Smbus(t, kSmbusRegulator) << " register " << Hex2{row.args.value.reg}
              << " bits 2-0 under the ACPI global lock")
ITEMREF_CLASS(VOLTAGE, Smbus(t, kSmbusRegulator) << " registers " << Hex2{row.args.value.mode_register} << " (mode), "
                         << Hex2{row.args.value.offset_register} << " (offset), " << Hex2{row.args.value.vid_register}
                         << " (VID), " << Hex2{row.args.value.control_register} << " (control); ";
              SetupField_(t, SetupVariable::kOcmrSettings, SetupField{.size = 1, .offset = row.args.value.field_offset});
              Mailbox(t, true))
ITEMREF_CLASS(C_MISC_VOLTAGE, Smbus(t, kSmbusRailOffsetDevice >> 1) << " register " << Hex2{row.args.value.reg} << "; ";
              SetupField_(t, SetupVariable::kOcmrSettings, SetupField{.size = 2, .offset = row.args.value.field_offset});
              Mailbox(t, true))
ITEMREF_CLASS(C_GPIO_RAIL_VOLTAGE, t << "PCH pad "; t.Hex(row.args.value.pad, 8) << " mode and output; ";
              SetupField_(t, SetupVariable::kOcmrSettings, SetupField{.size = 1, .offset = row.args.value.field_offset});
              Mailbox(t, true))
ITEMREF_CLASS(GT_RATIO_ITEM, OcCommand(t, OC_CMD_READ_CAPABILITIES) << ", " << Hex2{OC_CMD_READ_VF_SETTINGS} << "/"
                                 << Hex2{OC_CMD_WRITE_VF_SETTINGS} << " domain graphics; memory ";
              t.Hex(kGraphicsRatioLimit, 8) << " (ratio limit) and "; t.Hex(kGraphicsRatioCapability, 8)
              << " (capability); PCI " << kIgdBus << ":" << kIgdDevice << "." << kIgdFunction
              << " vendor id; the saved ratio through item "; t.Hex(kIdSavedGraphicsRatio, 8))
ITEMREF_CLASS(C_CORE_SELECT_ITEM, t << "nothing (the selected core, kept in its kind's ratio staging); core count "
                                       "from item "; t.Hex(row.args.value.core_count_item, 8))
ITEMREF_CLASS(C_TURBO_RATIO_ITEM, t << "MSR "; Msr(t, kMsrPlatformInfo) << ", "; Msr(t, kMsrFlexRatio);
              if (row.args.value.kind != CoreKind::kBiosDefault) { t << ", "; Msr(t, row.args.value.ratio_msr); }
              t << "; "; OcCommand(t, OC_CMD_READ_CAPABILITIES);
              if (row.args.value.kind != CoreKind::kBiosDefault) {
                t << ", " << Hex2{OC_CMD_READ_VF_SETTINGS} << "/" << Hex2{OC_CMD_WRITE_VF_SETTINGS}
                  << " domain cores; on save the mode item "; t.Hex(row.args.value.mode_item, 8)
                  << " and the saved ratios of cores 0-7 in items "; t.Hex(row.args.value.saved_items[0], 8) << " to ";
                t.Hex(row.args.value.saved_items[kMaxCores - 1], 8);
              } else {
                t << "; BIOS default ratios from the AP-data items";
              }
              t << "; the core its selection item holds")
ITEMREF_CLASS(C_RING_RATIO_ITEM, t << "MSR "; Msr(t, kMsrRingRatioLimit) << ", "; Msr(t, kMsrFlexRatio) << "; ";
              OcCommand(t, OC_CMD_READ_CAPABILITIES)
                                     << ", " << Hex2{OC_CMD_READ_VF_SETTINGS} << "/" << Hex2{OC_CMD_WRITE_VF_SETTINGS}
                                     << " domain ring")
ITEMREF_CLASS(C_AVX_OFFSET_ITEM, OcCommand(t, OC_CMD_AVX_RATIO_OFFSET) << " data bits 9-5")
ITEMREF_CLASS(C_GROUP3_CPU_INTERNAL_VOLTAGE, OcCommand(t, OC_CMD_READ_VF_SETTINGS) << "/" << Hex2{OC_CMD_WRITE_VF_SETTINGS}
                                                 << " domain " << DomainName(row.args.value.domain) << ", "
                                                 << Hex2{OC_CMD_READ_FIVR_CONFIG} << "/" << Hex2{OC_CMD_WRITE_FIVR_CONFIG}
                                                 << "; MSR "; Msr(t, kMsrFlexRatio))
ITEMREF_CLASS(C_HWM_TEMPERATURE_ITEM, t << "hardware-monitor window register " << Hex2{FindSensorRow(row.id)->reg}
                                        << " (port "; t.Hex(kHwmWindowBase, 3) << " + register) under the ACPI global lock")
ITEMREF_CLASS(C_HWM_FAN_SPEED_ITEM, t << "hardware-monitor window registers " << Hex2{FindSensorRow(row.id)->reg}
                                      << " and " << Hex2{uint32_t(FindSensorRow(row.id)->reg + 1)}
                                      << " under the ACPI global lock; minimum from variable \""
                                      << BindingOf(SetupVariable::kFanSetup).name << "\" (" << kReadCommand << ")")
ITEMREF_CLASS(C_HWM_VOLTAGE_ITEM, t << "hardware-monitor window register " << Hex2{FindSensorRow(row.id)->reg}
                                    << " under the ACPI global lock")
ITEMREF_CLASS(C_FAN_AUTO_DETECT_ITEM, t << "variables \"" << kFanFeaturesName << "\" and \""
                                        << BindingOf(SetupVariable::kFanSetup).name << "\" (" << kReadCommand << ")")
ITEMREF_CLASS(C_SIO_FAN_SOURCE_ITEM, t << "hardware-monitor fan source registers " << Hex2{kFanSource1} << ", "
                                       << Hex2{kFanSource2} << ", " << Hex2{kFanSource3} << ", " << Hex2{kFanMultiSource}
                                       << " of the fan's bank; Super I/O device " << Hex2{kFanControlDevice}
                                       << " register " << Hex2{kFanControlRegister} << "; under the ACPI global lock")
ITEMREF_CLASS(C_MULTI_SOURCE_SWITCH_ITEM, t << "the sixteen source-list items "; t.Hex(C_FAN_SOURCE_LIST_ITEM::kFirstId, 8) << "-";
              t.Hex(C_FAN_SOURCE_LIST_ITEM::kFirstId + C_FAN_SOURCE_LIST_ITEM::kSlots - 1, 8)
              << "; fan source registers as \"SIO Fan Source\" under the ACPI global lock")
ITEMREF_CLASS(C_FAN_SOURCE_LIST_ITEM, t << "nothing (the fan's source list, kept in the item)")
ITEMREF_CLASS(C_GPU_TEMPERATURE_ITEM, t << "hardware-monitor bank " << Hex2{kSoftwareTempBank} << " register "
                                        << Hex2{kSoftwareTempRegister} << " under the ACPI global lock")
ITEMREF_CLASS(C_WATCHDOG_ITEM, using namespace watchdog_registers;
              t << "Super I/O device " << Hex2{kResetDevice} << " register " << Hex2{kResetRoute} << " (reset route), device "
                << Hex2{kWatchdogDevice} << " registers " << Hex2{kWatchdogControl} << " (enable) and "
                << Hex2{kWatchdogCounter} << " (counter)")
ITEMREF_CLASS(C_ENTER_SETUP_ITEM, t << "variable \"OsIndications\" bit 0 (" << kReadCommand << ", " << kWriteCommand << ")")
ITEMREF_CLASS(C_SYSTEM_PERFORMANCE_ITEM, t << "nothing (a byte kept in the item)")
ITEMREF_CLASS(C_TURBO_PROFILE, t << "items "; t.Hex(kIdTurboProfileNumber, 8) << " and "; t.Hex(kIdTurboProfileDefault, 8)
              << " (settings offsets " << Hex16{kTurboProfileNumberOffset} << " and " << Hex16{kTurboProfileDefaultOffset} << ")")
ITEMREF_CLASS(C_POWER_SAVE_C_STATE, t << "the sixteen power-management items of group 0x0B through their slots")

#undef ITEMREF_SETUP_CLASS
#undef ITEMREF_CLASS

template <const auto& Rows, uint32_t I>
ReferenceRow DescribeRow() {
  // Rows is a reference template argument, so each catalogue and index gets its own instance of
  // this function. A constexpr reference can bind only to an object with static storage, which the
  // row therefore must be.
  constexpr const auto& row = Rows.template Row<I>();
  using T = typename std::remove_cvref_t<decltype(row)>::Class;
  // Declaring this and the next two values constexpr makes the compiler evaluate them. The
  // statements after them only copy finished results, so no call into the plug-in is left for run
  // time.
  static constexpr ITEM_INFO kInfo = row.TableInfo();
  static constexpr Text kAccess = ClassOf<T>::Access(row);
  static constexpr bool kInternal = row.internal;
  ReferenceRow out;
  out.id = kInfo.id;
  // A null name leaves the row's name as ReferenceRow starts it; building a std::string from null
  // is not allowed.
  if (kInfo.name) out.name = kInfo.name;
  out.item_class = ClassOf<T>::kName;
  // Either mark is enough: the one on the catalogue row or the flag in the item's table entry.
  out.internal = kInternal || (kInfo.flags & ITEM_FLAG_INTERNAL) != 0;
  out.flags = kInfo.flags;
  out.default_value = kInfo.default_value;
  out.minimum = kInfo.minimum;
  out.step = kInfo.step;
  out.count = kInfo.count;
  const char* const* texts = kInfo.option_texts;
  // Without a text table the options stay empty and has_options is not set here, so a reader can
  // tell an item with no texts from one whose single texts are missing.
  if (texts) {
    out.has_options = true;
    // The table must hold at least `count` entries. A null entry becomes an empty optional instead
    // of being skipped, so position k in the output still stands for option k: texts "Off", null,
    // "On" give three entries, with "On" at 2.
    for (uint32_t k = 0; k < kInfo.count; ++k)
      out.options.push_back(texts[k] ? std::optional<std::string>(texts[k]) : std::nullopt);
  }
  out.low_limit = kInfo.low_limit;
  out.high_limit = kInfo.high_limit;
  // Copied as a C string, which relies on the zero that Text keeps after its last character.
  out.access = kAccess.s;
  return out;
}

// The fold over the comma operator runs left to right, so rows are appended in catalogue order.
// With an empty index pack it does nothing, so a catalogue without rows is accepted.
template <const auto& Rows, uint32_t... I>
void DescribeRowsOf(std::vector<ReferenceRow>& out, std::integer_sequence<uint32_t, I...>) {
  (out.push_back(DescribeRow<Rows, I>()), ...);
}

// Appends without clearing, so calls for several groups can fill one vector in turn and the order
// of the calls is the order of the groups.
template <const auto& Rows>
void DescribeRows(std::vector<ReferenceRow>& out) {
  // The size has to be a constant because it becomes a template argument: a catalogue of 3 rows
  // gives the indices 0, 1, 2 and three instances of DescribeRow.
  DescribeRowsOf<Rows>(out, std::make_integer_sequence<uint32_t, Rows.size()>());
}

}  // namespace itemref
