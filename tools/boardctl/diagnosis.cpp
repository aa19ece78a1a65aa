// The diagnosis of the firmware paths (diagnosis.h): each lookup run through the
// deliverables' own code, with its verdict and advice.
#include "diagnosis.h"

#include <algorithm>

#include "fwaccess/acpi_layout.h"
#include "fwaccess/acpi_locator.h"
#include "fwaccess/bios_mailbox.h"
#include "fwaccess/global_lock.h"
#include "platform/hwax/host_board.h"

namespace boardctl {

namespace {

using hwax::HexText;

constexpr uint32_t kMaxEntriesExamined = 256;  // the plug-in's walk stops there
// Byte offsets in the FADT of the 32-bit DSDT address and, below, of X_DSDT, which is read only to
// mention it when the 32-bit field is 0.
constexpr uint32_t kFadtDsdt = 40;
constexpr uint32_t kFadtXDsdt = 140;
// The field starts at 56 and is 4 bytes long, so a FADT must reach 56 + 4 = 60.
constexpr uint32_t kFadtPm1aEnd = 60;  // PM1a_EVT_BLK is the last field the callers read
constexpr uint32_t kFacsLockWord = 16;
// 1 << 5 = 0x20, tested in the 16-bit enable register that CheckGlobalLock reads 2 bytes above the
// PM1a port.
constexpr uint16_t kGblEnable = 0x20;  // PM1_EN bit 5
// Record sizes the update library maps at the FLHB and ANVM addresses.
constexpr uint32_t kFlhbRecordSize = 32;
constexpr uint32_t kAnvmRecordSize = 24;
// The round trip asks for byte 2 of "Setup" ("Fast Boot"); a firmware that carries the request
// out overwrites the value field, which goes out holding this.
constexpr uint32_t kUnanswered = 0xA5A5A5A5;
// Goes into the request together with the name "Setup"; a UEFI variable is identified by name and
// GUID as a pair.
constexpr VENDOR_GUID kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

// The board's view of its memory, for explaining what a lookup found.
class MemoryView {
 public:
  // Keeps only a reference, so the board must outlive the view.
  explicit MemoryView(const hwax::HostBoard& board) : board_(board) {}
  // Address 0 counts as "no table" and gives nullopt, as does memory that cannot be read. Many
  // callers turn that into 0 with value_or, so an unreadable field and a zero field take the same
  // branch.
  std::optional<uint32_t> u32(uint64_t at) const {
    uint32_t v = 0;
    if (!at || !board_.read_memory(at, &v, 4)) return std::nullopt;
    return v;
  }
  // Returns "" for address 0 or unreadable memory, which equals no table signature, so callers
  // need no separate test. Bytes outside printable ASCII become dots to keep the report readable:
  // 00 41 42 43 gives ".ABC".
  std::string signature(uint64_t at) const {
    char s[4];
    if (!at || !board_.read_memory(at, s, 4)) return "";
    std::string text(s, 4);
    for (char& c : text)
      if (c < 0x20 || c > 0x7E) c = '.';
    return text;
  }
  // All or nothing: when the whole range cannot be read the result is empty, never a shortened
  // copy. Address 0 is not tested here; CheckDsdt calls this only after it has seen the DSDT
  // signature at the address.
  std::vector<uint8_t> bytes(uint64_t at, uint32_t length) const {
    std::vector<uint8_t> b(length);
    if (!board_.read_memory(at, b.data(), length)) b.clear();
    return b;
  }

 private:
  const hwax::HostBoard& board_;
};

std::string Port(uint32_t port) { return "port " + HexText(port); }

struct Checks {
  std::vector<DiagnosisCheck> list;
  // The returned reference lets a caller amend the check just added, as CheckRsdt does. The next
  // add may move the vector's elements, so it must not be kept beyond that.
  DiagnosisCheck& add(std::string name, Verdict v, std::string found, std::optional<uint64_t> address = {},
                      std::string advice = "") {
    list.push_back({std::move(name), v, std::move(found), address, std::move(advice)});
    return list.back();
  }
};

// A plain search for four bytes, not a parse of the AML: a match inside a string or other data
// counts too. An empty vector gives false, so callers test for that first to tell "no DSDT" from
// "name absent". The name must have at least four characters.
bool ContainsName(const std::vector<uint8_t>& aml, const char* name) {
  return std::search(aml.begin(), aml.end(), name, name + 4) != aml.end();
}

// What every check reads: the board, the deliverables' lookups, and what earlier checks found.
struct Context {
  // Diagnose fills the first three members by position, so their order must stay as it is.
  const hwax::HostBoard& board;
  const FirmwareLookups& lookups;
  MemoryView mem;
  Checks checks = {};
  // Each starts at its "not found" value, 0 or kMailboxNotFound, and is set by one check for the
  // later ones to read. A check that runs before the one that fills its input would report the
  // thing as absent.
  uint32_t fadt = 0, rsdt = 0, mailbox = kMailboxNotFound, smi = 0, pm1a = 0, facs = 0;
  std::vector<uint8_t> aml = {};  // the DSDT's bytes; empty when there is none to read
};

// The memory walk: RSDP, RSDT, FADT (FindMailbox takes the same way).
void CheckRsdp(Context& c) {
  // The table search has to come first: it is what leaves the RSDT address in the cache read on
  // the next line. The FADT it returns is judged later, in CheckFadt.
  c.fadt = c.lookups.FindAcpiTable(AcpiSignature("FACP"));
  c.rsdt = c.lookups.Cache().rsdt_address;
  if (c.rsdt == 0) {
    c.checks.add("RSDP", Verdict::kMissing, "no \"RSD PTR\" in the BIOS area 0xE0000-0xFFFFF", {},
          "the plug-in finds no table by the memory walk: give the board an RSDP (the acpi section builds one; "
          "with \"from_memory\" the BIOS area's contents must hold it)");
  } else {
    c.checks.add("RSDP", Verdict::kOk, "found in the BIOS area; its RsdtAddress is " + HexText(c.rsdt));
  }
}

void CheckRsdt(Context& c) {
  if (c.rsdt == 0) return;  // the RSDP check said why
  // Offset 4 holds the table's Length, which counts the header as well.
  const std::optional<uint32_t> length = c.mem.u32(c.rsdt + 4);
  if (c.mem.signature(c.rsdt) != "RSDT" || !length) {
    c.checks.add("RSDT", Verdict::kProblem, "RsdtAddress points at \"" + c.mem.signature(c.rsdt) + "\", not at an RSDT", c.rsdt,
          "point the RSDP at the RSDT (or give the RSDT at the address the RSDP holds)");
  } else if (*length < kAcpiHeaderSize) {
    c.checks.add("RSDT", Verdict::kProblem, "Length " + std::to_string(*length) + " is shorter than its header", c.rsdt,
          "fix the RSDT's Length: 36 bytes of header and 4 per entry");
  } else {
    // A Length of 52 gives (52 - 36) / 4 = 4 entries; a remainder of 1 to 3 bytes is dropped. The
    // test above keeps the subtraction from wrapping below zero.
    const uint32_t count = (*length - kAcpiHeaderSize) / 4;
    std::string entries;
    for (uint32_t i = 0; i < count && i < kMaxEntriesExamined; ++i) {
      const uint32_t entry = c.mem.u32(c.rsdt + kAcpiHeaderSize + 4 * i).value_or(0);
      // Only the first 16 entries are spelled out, and entry 16 adds one ", ...": a table of 20
      // shows 16 tables and the dots. An entry that cannot be read appears as address 0 with an
      // empty signature.
      if (i < 16) entries += (i ? ", " : ": ") + c.mem.signature(entry) + " at " + HexText(entry);
      if (i == 16) entries += ", ...";
    }
    DiagnosisCheck& check = c.checks.add("RSDT", Verdict::kOk, std::to_string(count) + (count == 1 ? " entry" : " entries") + entries, c.rsdt);
    // The count comes from Length and not from the loop, so it is the full number even where the
    // loop stopped: 256 entries are still fine, 257 turn the verdict into a warning.
    if (count > kMaxEntriesExamined) {
      check.verdict = Verdict::kWarning;
      check.advice = "the plug-in examines only the first 256 entries; list the FADT among them";
    }
  }
}

void CheckFadt(Context& c) {
  // Without an RSDT the search had nowhere to look, so this is skipped rather than missing; the
  // RSDP check already carries the advice.
  if (c.rsdt == 0) {
    c.checks.add("FADT", Verdict::kSkipped, "not looked for: no RSDT");
  } else if (c.fadt == 0) {
    c.checks.add("FADT", Verdict::kMissing, "the RSDT lists no FACP, nor a table whose DSDT field points at a DSDT", {},
          "list the FADT in the RSDT; without it there is no SMI command port, PM1a port, FACS or DSDT");
  } else {
    // An unreadable Length becomes 0 and so ends in the "too short" branch.
    const uint32_t length = c.mem.u32(c.fadt + 4).value_or(0);
    const std::string signature = c.mem.signature(c.fadt);
    std::string found = signature + ", " + std::to_string(length) + " bytes";
    if (signature != "FACP") found += " (found by its DSDT field, not by its signature)";
    if (length < kFadtPm1aEnd) {
      c.checks.add("FADT", Verdict::kProblem, found + ": too short for SMI_CMD (48) and PM1a_EVT_BLK (56)", c.fadt,
            "give a FADT of at least 60 bytes (the callers read fields up to offset 60)");
    } else {
      c.checks.add("FADT", Verdict::kOk, found, c.fadt);
    }
  }
}

// SMI_CMD comes from the mailbox lookup, which caches it before it reads the DSDT.
void CheckSmiCommand(Context& c) {
  // Runs even without a FADT, since c.mailbox is also what CheckRamb and CheckMailboxRoundTrip
  // decide by. Reading the cached port before this call would miss the value the lookup puts
  // there.
  c.mailbox = c.lookups.FindMailbox();
  c.smi = c.lookups.Cache().smi_command_port;
  if (c.fadt == 0) {
    c.checks.add("SMI_CMD", Verdict::kSkipped, "not looked for: no FADT");
  } else if (c.smi == 0) {
    c.checks.add("SMI_CMD", Verdict::kMissing, "the FADT's SMI_CMD is 0", {},
          "the plug-in writes its mailbox requests but raises no SMI, so setup items read 0 (OK+DEFAULT) and saves "
          "are lost: set SMI_CMD to the SMI command port (acpi/fadt/smi_cmd, usually 0xB2)");
  } else {
    c.checks.add("SMI_CMD", Verdict::kOk, Port(c.smi), c.smi);
  }
}

void CheckPm1a(Context& c) {
  // Unlike SMI_CMD, a missing FADT is reported as missing here and not as skipped; the text names
  // both causes. CheckGlobalLock needs this port and skips itself when it is 0.
  c.pm1a = c.lookups.GetPmEventPort();
  if (c.pm1a == 0) {
    c.checks.add("PM1a", Verdict::kMissing, "the FADT names no PM1a event block (PM1a_EVT_BLK 0, or no FADT)", {},
          "the ACPI global lock cannot be taken: sensor, fan and load-line items leave their status at -1; give the "
          "FADT a PM1a_EVT_BLK (acpi/fadt/pm1a_evt_blk); a hardware-reduced FADT has none");
  } else {
    c.checks.add("PM1a", Verdict::kOk, Port(c.pm1a), c.pm1a);
  }
}

void CheckFacs(Context& c) {
  c.facs = c.lookups.GetFacsAddress();
  if (c.facs == 0) {
    c.checks.add("FACS", Verdict::kMissing, "the FADT's FIRMWARE_CTRL is 0 (or there is no FADT)", {},
          "the global lock has no lock word: point FIRMWARE_CTRL at a FACS (a hardware-reduced FADT gives it only in "
          "X_FIRMWARE_CTRL, which the plug-in does not read)");
  } else if (c.mem.signature(c.facs) != "FACS") {
    // Only a warning, and c.facs keeps the address: CheckGlobalLock then still tests the lock word
    // there, at the place the lookup gives.
    c.checks.add("FACS", Verdict::kWarning,
          "FIRMWARE_CTRL " + HexText(c.facs) + " points at \"" + c.mem.signature(c.facs) + "\", not at a FACS", c.facs,
          "the lock word at " + HexText(c.facs + kFacsLockWord) + " lies inside another table; point FIRMWARE_CTRL at "
          "the FACS");
  } else {
    c.checks.add("FACS", Verdict::kOk, "lock word at " + HexText(c.facs + kFacsLockWord), c.facs);
  }
}

void CheckDsdt(Context& c) {
  // Each step falls back to 0 when the one before it failed, so the branches below can tell by 0
  // alone how far the chain FADT, DSDT, Length got.
  const uint32_t dsdt = c.fadt ? c.mem.u32(c.fadt + kFadtDsdt).value_or(0) : 0;
  const uint32_t dsdt_length = dsdt ? c.mem.u32(dsdt + 4).value_or(0) : 0;
  if (c.fadt == 0) {
    c.checks.add("DSDT", Verdict::kSkipped, "not looked for: no FADT");
  } else if (dsdt == 0) {
    // Only the low 4 bytes of the 64-bit field are read and shown.
    const uint32_t x_dsdt = c.mem.u32(c.fadt + kFadtXDsdt).value_or(0);
    c.checks.add("DSDT", Verdict::kMissing,
          "the FADT's DSDT field is 0" + (x_dsdt ? " (X_DSDT holds " + HexText(x_dsdt) + ")" : std::string()), {},
          "the plug-in and the update library read only the 32-bit DSDT field: set it to the DSDT's address");
  } else if (c.mem.signature(dsdt) != "DSDT") {
    c.checks.add("DSDT", Verdict::kProblem, "the FADT's DSDT field points at \"" + c.mem.signature(dsdt) + "\"", dsdt,
          "point the FADT's DSDT field at the DSDT");
  } else {
    // The one place that fills c.aml; on every other path it stays empty, and the later checks
    // take that as "no DSDT to read". The cap of 16 << 20 = 16777216 bytes keeps a garbage Length
    // from asking for gigabytes. The bytes include the table's header.
    c.aml = c.mem.bytes(dsdt, std::min<uint32_t>(dsdt_length, 16u << 20));
    c.checks.add("DSDT", c.aml.empty() ? Verdict::kProblem : Verdict::kOk,
          std::to_string(dsdt_length) + " bytes" + (c.aml.empty() ? ", but its Length runs past its memory" : ""), dsdt,
          c.aml.empty() ? "fix the DSDT's Length" : "");
  }
}

void CheckRamb(Context& c) {
  // The lookup's own result goes first: a mailbox it found is reported as ok even when the DSDT's
  // bytes could not be copied for the name search.
  if (c.mailbox != kMailboxNotFound) {
    c.checks.add("RAMB", Verdict::kOk, "the variable mailbox is at " + HexText(c.mailbox), c.mailbox);
  } else if (!!c.aml.empty()) {
    c.checks.add("RAMB", Verdict::kSkipped, "not looked for: no DSDT", {},
          "setup items read 0 (OK+DEFAULT) until the DSDT is reachable");
  } else if (!ContainsName(c.aml, "RAMB")) {
    c.checks.add("RAMB", Verdict::kMissing, "the mailbox name RAMB is missing from the DSDT", {},
          "setup items read 0 with status OK+DEFAULT and saves are lost: add Name (RAMB, <mailbox address>) to the "
          "DSDT (acpi/dsdt/names, or a DSDT compiled with it)");
  } else {
    // The name's bytes are in the DSDT, yet FindMailbox came back with nothing, so what is left is
    // the value or the mapping.
    c.checks.add("RAMB", Verdict::kProblem, "the DSDT names RAMB, but its value is 0 or its mailbox cannot be mapped", {},
          "give RAMB the address of the firmware's 64 KiB mailbox buffer");
  }
}

// The update library's own records, which it can do without.
void CheckDsdtRecords(Context& c) {
  // which selects the lookup, size is the number of bytes that must be mappable at the record, and
  // without is the word both messages use for what the record describes.
  struct Record {
    const char* name;
    uint32_t which, size;
    const char* without;
  };
  for (const Record& r : {Record{"FLHB", kLookupFlhb, kFlhbRecordSize, "flash"},
                          Record{"ANVM", kLookupAnvm, kAnvmRecordSize, "variable-service"}}) {
    // DsdtRecord is asked only when the DSDT could be read; 0 stands for no usable record.
    const uint32_t address = !c.aml.empty() ? c.lookups.DsdtRecord(r.which, r.size) : 0;
    if (address != 0) {
      c.checks.add(r.name, Verdict::kOk, "the update library's " + std::string(r.without) + " record is at " + HexText(address),
            address);
    } else {
      // The empty case must be tested first, since ContainsName is false for an empty DSDT and the
      // text would then claim that the name is absent.
      std::string found = !!c.aml.empty()                  ? std::string("not looked for: no DSDT")
                          : ContainsName(c.aml, r.name) ? std::string("the DSDT names ") + r.name +
                                                            ", but the record there cannot be mapped"
                                                      : std::string("the DSDT names no ") + r.name + " record";
      // All three causes share this verdict, because the update library has a fallback for each of
      // them.
      c.checks.add(r.name, Verdict::kNotPublished, found,
            {}, std::string("the update library allocates its own ") + r.without + " buffers instead");
    }
  }
}

// A GET of "Setup" byte 2 through the mailbox: answered by the firmware, or not.
void CheckMailboxRoundTrip(Context& c) {
  // The request needs a place to be written and a port to raise the SMI on. Both come from
  // CheckSmiCommand, which has to run before this.
  if (c.mailbox == kMailboxNotFound || c.smi == 0) {
    c.checks.add("mailbox", Verdict::kSkipped, "no round trip: " + std::string(c.mailbox == kMailboxNotFound ? "no mailbox" : "no SMI command port"));
  } else {
    MAILBOX_REQUEST request{};
    request.field_offset = 2;
    request.field_size = 1;
    request.value = kUnanswered;
    request.command = MAILBOX_CMD_GET_VARIABLE;
    request.vendor_guid = kSetupGuid;
    const char16_t name[] = u"Setup";
    // Copies the 5 letters without the terminator; the zeroed request supplies it.
    std::copy(name, name + 5, request.variable_name);
    const bool written = c.lookups.WriteMailbox(&request, 0, sizeof request) != 0;
    // The SMI comes after the write, since the firmware takes the request from the mailbox. If the
    // write failed there is nothing to carry out, and no SMI is raised.
    if (written) c.lookups.TriggerMailboxSmi();
    MAILBOX_REQUEST answer{};
    // Read into a second, zeroed structure, so that the answer shows what the mailbox holds and
    // not what was sent.
    const bool read = c.lookups.ReadMailbox(&answer, 0, sizeof answer) != 0;
    if (!written || !read) {
      c.checks.add("mailbox", Verdict::kProblem, "the mailbox at " + HexText(c.mailbox) + " cannot be mapped", c.mailbox,
            "RAMB must name 64 KiB of memory the firmware serves");
    } else if (answer.value == kUnanswered) {
      // Only the value field decides: if it still holds the marker, nothing was filled in. Any
      // other value counts as an answer, 0 included.
      c.checks.add("mailbox", Verdict::kProblem,
            "a GET of \"Setup\" byte 0x2 came back unanswered after SMI 0x90 on " + Port(c.smi), c.mailbox,
            "no firmware carried the request out: check that " + Port(c.smi) +
                " is the SMI command port, that RAMB is the firmware's mailbox buffer, and that the firmware has the "
                "\"Setup\" variable");
    } else {
      // One byte was asked for, so only the low byte is shown: a value field of 0xA5A5A501 is
      // reported as 1.
      c.checks.add("mailbox", Verdict::kOk,
            "a GET of \"Setup\" byte 0x2 was answered (" + std::to_string(answer.value & 0xFF) + ") after SMI 0x90 on " +
                Port(c.smi),
            c.mailbox);
    }
  }
}

void CheckGlobalLock(Context& c) {
  if (c.facs == 0 || c.pm1a == 0) {
    c.checks.add("global lock", Verdict::kSkipped, std::string("cannot be taken: no ") + (c.facs == 0 ? "FACS" : "PM1a port"));
  } else {
    // Read before the lock is tried, so the messages show the word as it was found. An unreadable
    // word becomes 0, which looks free, and the attempt to take the lock then decides.
    const uint32_t word = c.mem.u32(c.facs + kFacsLockWord).value_or(0);
    // The enable register follows the 2-byte status register: for an event block at port 0x1800 it
    // is read from 0x1802.
    const uint16_t enable = uint16_t(c.board.read_port(uint16_t(c.pm1a + 2), 2));
    // The two tests that only look come before the attempt to take the lock, so a lock that is
    // held or cannot be signalled is reported without waiting for it.
    if (word & kGlobalLockOwned) {
      c.checks.add("global lock", Verdict::kWarning, "held by the firmware (lock word " + HexText(word) + ")",
            c.facs + kFacsLockWord, "items that need it wait up to 3 s and then skip their hardware access");
    } else if (!(enable & kGblEnable)) {
      c.checks.add("global lock", Verdict::kProblem, "GBL_EN (PM1_EN bit 5 at " + Port(c.pm1a + 2) + ") is clear",
            c.facs + kFacsLockWord, "the plug-in waits about 10 s for GBL_EN and then gives up: the firmware must set it");
    } else if (c.lookups.AcquireGlobalLock(1) == 1) {
      // Given back at once, before the result is recorded; otherwise the diagnosis itself would
      // keep the firmware and other programs from the lock.
      c.lookups.ReleaseGlobalLock();
      c.checks.add("global lock", Verdict::kOk, "free: taken and given back (lock word " + HexText(word) + ")",
            c.facs + kFacsLockWord);
    } else {
      c.checks.add("global lock", Verdict::kProblem, "free by its lock word, yet it could not be taken", c.facs + kFacsLockWord,
            "check the lock word at " + HexText(c.facs + kFacsLockWord));
    }
  }
}

// The checks, in the order the callers make their lookups: an earlier lookup fills the caches
// a later one starts from, and a later check reads what an earlier one found.
constexpr void (*kChecks[])(Context&) = {
    CheckRsdp, CheckRsdt, CheckFadt,  CheckSmiCommand,  CheckPm1a,     CheckFacs,
    CheckDsdt, CheckRamb, CheckDsdtRecords, CheckMailboxRoundTrip, CheckGlobalLock,
};

}  // namespace

// There is no default case, so a compiler can warn when a new verdict lacks its name; the "?" is
// reached only by a value outside the enumeration.
const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::kOk: return "ok";
    case Verdict::kMissing: return "missing";
    case Verdict::kProblem: return "problem";
    case Verdict::kWarning: return "warning";
    case Verdict::kNotPublished: return "not published";
    case Verdict::kSkipped: return "skipped";
  }
  return "?";
}

// One check whose verdict IsFailure accepts makes this false; an empty list counts as ok.
bool Diagnosis::ok() const {
  return std::none_of(checks.begin(), checks.end(), [](const DiagnosisCheck& c) { return IsFailure(c.verdict); });
}

// Runs the checks in table order over one shared Context. This is more than reading: the round
// trip overwrites the mailbox's request and raises an SMI, and the last check briefly takes the
// global lock. The board's warnings are fetched after the checks have run.
Diagnosis Diagnose(const hwax::HostBoard& board, const FirmwareLookups& lookups) {
  Context c{board, lookups, MemoryView(board)};
  for (auto* check : kChecks) check(c);
  return {std::move(c.checks.list), board.warnings()};
}

}  // namespace boardctl
