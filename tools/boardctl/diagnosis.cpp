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

// Diagnose follows the firmware's tables from the RSDP down to the mailbox and the global lock and
// records a verdict at each step. The lookups give the result the real callers would get, while
// MemoryView reads the same memory separately to explain it. Order matters: the table walk and the
// mailbox lookup leave addresses in the cache that are read right after them, and later checks are
// skipped when what they need was not found. Two checks act on the board: the round trip writes a
// request and raises an SMI, and the lock check takes and releases the lock.
constexpr uint32_t kMaxEntriesExamined = 256;  // the plug-in's walk stops there
constexpr uint32_t kFadtDsdt = 40;
// X_DSDT is a 64-bit field; only its low half is read, and only to mention it when the 32-bit DSDT
// field is 0.
constexpr uint32_t kFadtXDsdt = 140;
// The field is 4 bytes at offset 56, so a FADT must be at least 60 bytes long to hold it.
constexpr uint32_t kFadtPm1aEnd = 60;  // PM1a_EVT_BLK is the last field the callers read
constexpr uint32_t kFacsLockWord = 16;
constexpr uint16_t kGblEnable = 0x20;  // PM1_EN bit 5
// Record sizes the update library maps at the FLHB and ANVM addresses.
constexpr uint32_t kFlhbRecordSize = 32;
constexpr uint32_t kAnvmRecordSize = 24;
// The round trip asks for byte 2 of "Setup" ("Fast Boot"); a firmware that carries the request
// out overwrites the value field, which goes out holding this.
constexpr uint32_t kUnanswered = 0xA5A5A5A5;
// Sent along with the name "Setup", since a UEFI variable is identified by its name and vendor
// GUID together.
constexpr VENDOR_GUID kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

// The board's view of its memory, for explaining what a lookup found.
class MemoryView {
 public:
  // Keeps only a reference, so the board must outlive the view.
  explicit MemoryView(const hwax::HostBoard& board) : board_(board) {}
  // Address 0 counts as an absent pointer and gives nullopt, as does a failed read. Callers that
  // add value_or(0) treat an unreadable field like an empty one.
  std::optional<uint32_t> u32(uint64_t at) const {
    uint32_t v = 0;
    if (!at || !board_.read_memory(at, &v, 4)) return std::nullopt;
    return v;
  }
  // Returns an empty string for address 0 or unreadable memory, so comparing with an expected
  // signature simply fails. Unprintable bytes become dots to keep the report readable: 46 41 43 00
  // gives "FAC.".
  std::string signature(uint64_t at) const {
    char s[4];
    if (!at || !board_.read_memory(at, s, 4)) return "";
    std::string text(s, 4);
    // Bytes above 0x7E are caught whether char is signed or not: as signed values, those from 0x80
    // up are negative and so below 0x20.
    for (char& c : text)
      if (c < 0x20 || c > 0x7E) c = '.';
    return text;
  }
  // All or nothing: a failed read gives an empty vector, not a partial one. The buffer is
  // allocated before the read, so the caller has to bound the length.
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
  // The returned reference points into the vector and is good only until the next add; the RSDT
  // check uses it at once to turn its verdict into a warning.
  DiagnosisCheck& add(std::string name, Verdict v, std::string found, std::optional<uint64_t> address = {},
                      std::string advice = "") {
    list.push_back({std::move(name), v, std::move(found), address, std::move(advice)});
    return list.back();
  }
};

// A plain search for four bytes, without parsing the AML, so a match inside other data counts too.
// It is consulted only after the real lookup has failed, to choose the explanation. The name must
// have at least four characters.
bool ContainsName(const std::vector<uint8_t>& aml, const char* name) {
  return std::search(aml.begin(), aml.end(), name, name + 4) != aml.end();
}

}  // namespace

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

// An empty list counts as ok; which verdicts are failures is decided by IsFailure.
bool Diagnosis::ok() const {
  return std::none_of(checks.begin(), checks.end(), [](const DiagnosisCheck& c) { return IsFailure(c.verdict); });
}

// Both arguments must describe the same board, because addresses found through the lookups are
// read back through the board.
Diagnosis Diagnose(const hwax::HostBoard& board, const FirmwareLookups& lookups) {
  const MemoryView mem(board);
  Checks c;

  // The memory walk: RSDP, RSDT, FADT (FindMailbox takes the same way).
  const uint32_t fadt = lookups.FindAcpiTable(AcpiSignature("FACP"));
  // Must be read after FindAcpiTable, whose walk finds the RSDT on its way to the FADT.
  const uint32_t rsdt = lookups.Cache().rsdt_address;
  if (rsdt == 0) {
    c.add("RSDP", Verdict::kMissing, "no \"RSD PTR\" in the BIOS area 0xE0000-0xFFFFF", {},
          "the plug-in finds no table by the memory walk: give the board an RSDP (the acpi section builds one; "
          "with \"from_memory\" the BIOS area's contents must hold it)");
  } else {
    c.add("RSDP", Verdict::kOk, "found in the BIOS area; its RsdtAddress is " + HexText(rsdt));
  }

  if (rsdt != 0) {
    const std::optional<uint32_t> length = mem.u32(rsdt + 4);
    if (mem.signature(rsdt) != "RSDT" || !length) {
      c.add("RSDT", Verdict::kProblem, "RsdtAddress points at \"" + mem.signature(rsdt) + "\", not at an RSDT", rsdt,
            "point the RSDP at the RSDT (or give the RSDT at the address the RSDP holds)");
    } else if (*length < kAcpiHeaderSize) {
      c.add("RSDT", Verdict::kProblem, "Length " + std::to_string(*length) + " is shorter than its header", rsdt,
            "fix the RSDT's Length: 36 bytes of header and 4 per entry");
    } else {
      // The header test above keeps this unsigned subtraction from wrapping. A Length of 52 gives
      // (52 - 36) / 4 = 4 entries.
      const uint32_t count = (*length - kAcpiHeaderSize) / 4;
      std::string entries;
      // The second bound keeps a corrupt, huge Length from turning into a very long walk.
      for (uint32_t i = 0; i < count && i < kMaxEntriesExamined; ++i) {
        const uint32_t entry = mem.u32(rsdt + kAcpiHeaderSize + 4 * i).value_or(0);
        // The text names at most 16 entries: with 20 in the table, entries 0 to 15 are listed,
        // entry 16 adds the dots and the rest add nothing.
        if (i < 16) entries += (i ? ", " : ": ") + mem.signature(entry) + " at " + HexText(entry);
        if (i == 16) entries += ", ...";
      }
      DiagnosisCheck& check = c.add("RSDT", Verdict::kOk, std::to_string(count) + (count == 1 ? " entry" : " entries") + entries, rsdt);
      if (count > kMaxEntriesExamined) {
        check.verdict = Verdict::kWarning;
        check.advice = "the plug-in examines only the first 256 entries; list the FADT among them";
      }
    }
  }

  if (rsdt == 0) {
    c.add("FADT", Verdict::kSkipped, "not looked for: no RSDT");
  } else if (fadt == 0) {
    c.add("FADT", Verdict::kMissing, "the RSDT lists no FACP, nor a table whose DSDT field points at a DSDT", {},
          "list the FADT in the RSDT; without it there is no SMI command port, PM1a port, FACS or DSDT");
  } else {
    // An unreadable Length becomes 0 and is then reported as too short.
    const uint32_t length = mem.u32(fadt + 4).value_or(0);
    const std::string signature = mem.signature(fadt);
    std::string found = signature + ", " + std::to_string(length) + " bytes";
    if (signature != "FACP") found += " (found by its DSDT field, not by its signature)";
    if (length < kFadtPm1aEnd) {
      c.add("FADT", Verdict::kProblem, found + ": too short for SMI_CMD (48) and PM1a_EVT_BLK (56)", fadt,
            "give a FADT of at least 60 bytes (the callers read fields up to offset 60)");
    } else {
      c.add("FADT", Verdict::kOk, found, fadt);
    }
  }

  // SMI_CMD comes from the mailbox lookup, which caches it before it reads the DSDT.
  const uint32_t mailbox = lookups.FindMailbox();
  // Thanks to that order the port is known even when no mailbox was found, so the two faults are
  // reported separately.
  const uint32_t smi = lookups.Cache().smi_command_port;
  if (fadt == 0) {
    c.add("SMI_CMD", Verdict::kSkipped, "not looked for: no FADT");
  } else if (smi == 0) {
    c.add("SMI_CMD", Verdict::kMissing, "the FADT's SMI_CMD is 0", {},
          "the plug-in writes its mailbox requests but raises no SMI, so setup items read 0 (OK+DEFAULT) and saves "
          "are lost: set SMI_CMD to the SMI command port (acpi/fadt/smi_cmd, usually 0xB2)");
  } else {
    // For ports, the check's address field carries the port number, not a memory address.
    c.add("SMI_CMD", Verdict::kOk, Port(smi), smi);
  }

  const uint32_t pm1a = lookups.GetPmEventPort();
  if (pm1a == 0) {
    c.add("PM1a", Verdict::kMissing, "the FADT names no PM1a event block (PM1a_EVT_BLK 0, or no FADT)", {},
          "the ACPI global lock cannot be taken: sensor, fan and load-line items leave their status at -1; give the "
          "FADT a PM1a_EVT_BLK (acpi/fadt/pm1a_evt_blk); a hardware-reduced FADT has none");
  } else {
    c.add("PM1a", Verdict::kOk, Port(pm1a), pm1a);
  }

  const uint32_t facs = lookups.GetFacsAddress();
  if (facs == 0) {
    c.add("FACS", Verdict::kMissing, "the FADT's FIRMWARE_CTRL is 0 (or there is no FADT)", {},
          "the global lock has no lock word: point FIRMWARE_CTRL at a FACS (a hardware-reduced FADT gives it only in "
          "X_FIRMWARE_CTRL, which the plug-in does not read)");
  } else if (mem.signature(facs) != "FACS") {
    c.add("FACS", Verdict::kWarning,
          "FIRMWARE_CTRL " + HexText(facs) + " points at \"" + mem.signature(facs) + "\", not at a FACS", facs,
          "the lock word at " + HexText(facs + kFacsLockWord) + " lies inside another table; point FIRMWARE_CTRL at "
          "the FACS");
  } else {
    c.add("FACS", Verdict::kOk, "lock word at " + HexText(facs + kFacsLockWord), facs);
  }

  // Read directly from the FADT, not through a lookup; 0 stands for no FADT, an unreadable field
  // or an empty one.
  const uint32_t dsdt = fadt ? mem.u32(fadt + kFadtDsdt).value_or(0) : 0;
  const uint32_t dsdt_length = dsdt ? mem.u32(dsdt + 4).value_or(0) : 0;
  std::vector<uint8_t> aml;
  if (fadt == 0) {
    c.add("DSDT", Verdict::kSkipped, "not looked for: no FADT");
  } else if (dsdt == 0) {
    const uint32_t x_dsdt = mem.u32(fadt + kFadtXDsdt).value_or(0);
    c.add("DSDT", Verdict::kMissing,
          "the FADT's DSDT field is 0" + (x_dsdt ? " (X_DSDT holds " + HexText(x_dsdt) + ")" : std::string()), {},
          "the plug-in and the update library read only the 32-bit DSDT field: set it to the DSDT's address");
  } else if (mem.signature(dsdt) != "DSDT") {
    c.add("DSDT", Verdict::kProblem, "the FADT's DSDT field points at \"" + mem.signature(dsdt) + "\"", dsdt,
          "point the FADT's DSDT field at the DSDT");
  } else {
    // The copy is capped at 16 MiB so that a corrupt Length cannot demand gigabytes. The message
    // below still shows the Length as the table states it.
    aml = mem.bytes(dsdt, std::min<uint32_t>(dsdt_length, 16u << 20));
    c.add("DSDT", aml.empty() ? Verdict::kProblem : Verdict::kOk,
          std::to_string(dsdt_length) + " bytes" + (aml.empty() ? ", but its Length runs past its memory" : ""), dsdt,
          aml.empty() ? "fix the DSDT's Length" : "");
  }

  // The bytes are empty after any failure above: no FADT, no pointer, a wrong signature or an
  // unreadable table. The checks below need only this one test.
  const bool have_dsdt = !aml.empty();
  // The lookup's own success decides first. Only when it failed does the DSDT tell apart a table
  // that was not reached, a name that is absent, and a name whose value is unusable.
  if (mailbox != kMailboxNotFound) {
    c.add("RAMB", Verdict::kOk, "the variable mailbox is at " + HexText(mailbox), mailbox);
  } else if (!have_dsdt) {
    c.add("RAMB", Verdict::kSkipped, "not looked for: no DSDT", {},
          "setup items read 0 (OK+DEFAULT) until the DSDT is reachable");
  } else if (!ContainsName(aml, "RAMB")) {
    c.add("RAMB", Verdict::kMissing, "the mailbox name RAMB is missing from the DSDT", {},
          "setup items read 0 with status OK+DEFAULT and saves are lost: add Name (RAMB, <mailbox address>) to the "
          "DSDT (acpi/dsdt/names, or a DSDT compiled with it)");
  } else {
    c.add("RAMB", Verdict::kProblem, "the DSDT names RAMB, but its value is 0 or its mailbox cannot be mapped", {},
          "give RAMB the address of the firmware's 64 KiB mailbox buffer");
  }

  struct Record {
    const char* name;
    // The selector passed to DsdtRecord, and the number of bytes that must be mappable at the
    // record.
    uint32_t which, size;
    const char* without;
  };
  for (const Record& r : {Record{"FLHB", kLookupFlhb, kFlhbRecordSize, "flash"},
                          Record{"ANVM", kLookupAnvm, kAnvmRecordSize, "variable-service"}}) {
    const uint32_t address = have_dsdt ? lookups.DsdtRecord(r.which, r.size) : 0;
    if (address != 0) {
      c.add(r.name, Verdict::kOk, "the update library's " + std::string(r.without) + " record is at " + HexText(address),
            address);
    } else {
      // A zero address has three possible causes, told apart here for the message; the verdict is
      // the same for all, because the library can work with buffers of its own.
      std::string found = !have_dsdt                  ? std::string("not looked for: no DSDT")
                          : ContainsName(aml, r.name) ? std::string("the DSDT names ") + r.name +
                                                            ", but the record there cannot be mapped"
                                                      : std::string("the DSDT names no ") + r.name + " record";
      c.add(r.name, Verdict::kNotPublished, found,
            {}, std::string("the update library allocates its own ") + r.without + " buffers instead");
    }
  }

  // Without an SMI port nobody would be told of the request, and it would look like one the
  // firmware ignored.
  if (mailbox == kMailboxNotFound || smi == 0) {
    c.add("mailbox", Verdict::kSkipped, "no round trip: " + std::string(mailbox == kMailboxNotFound ? "no mailbox" : "no SMI command port"));
  } else {
    MAILBOX_REQUEST request{};
    request.field_offset = 2;
    request.field_size = 1;
    // The sentinel fills all 32 bits while the field asked for is one byte, so even a stored 0xA5
    // comes back as 0x000000A5 and counts as an answer.
    request.value = kUnanswered;
    request.command = MAILBOX_CMD_GET_VARIABLE;
    request.vendor_guid = kSetupGuid;
    const char16_t name[] = u"Setup";
    // Copies the five letters only; the terminating zero is already there because the request was
    // zero-initialized.
    std::copy(name, name + 5, request.variable_name);
    const bool written = lookups.WriteMailbox(&request, 0, sizeof request) != 0;
    // The SMI is raised only once the request is in the mailbox. The answer is read straight after
    // it with no wait, so the firmware must have finished by the time this call returns.
    if (written) lookups.TriggerMailboxSmi();
    MAILBOX_REQUEST answer{};
    const bool read = lookups.ReadMailbox(&answer, 0, sizeof answer) != 0;
    if (!written || !read) {
      c.add("mailbox", Verdict::kProblem, "the mailbox at " + HexText(mailbox) + " cannot be mapped", mailbox,
            "RAMB must name 64 KiB of memory the firmware serves");
    } else if (answer.value == kUnanswered) {
      c.add("mailbox", Verdict::kProblem,
            "a GET of \"Setup\" byte 0x2 came back unanswered after SMI 0x90 on " + Port(smi), mailbox,
            "no firmware carried the request out: check that " + Port(smi) +
                " is the SMI command port, that RAMB is the firmware's mailbox buffer, and that the firmware has the "
                "\"Setup\" variable");
    } else {
      c.add("mailbox", Verdict::kOk,
            "a GET of \"Setup\" byte 0x2 was answered (" + std::to_string(answer.value & 0xFF) + ") after SMI 0x90 on " +
                Port(smi),
            mailbox);
    }
  }

  if (facs == 0 || pm1a == 0) {
    c.add("global lock", Verdict::kSkipped, std::string("cannot be taken: no ") + (facs == 0 ? "FACS" : "PM1a port"));
  } else {
    const uint32_t word = mem.u32(facs + kFacsLockWord).value_or(0);
    // The PM1 event block holds the status register first and the enable register after it, two
    // bytes in: for a block at 0x1800, PM1_EN is at 0x1802.
    const uint16_t enable = uint16_t(board.read_port(uint16_t(pm1a + 2), 2));
    // A held lock and a clear GBL_EN are tested before any attempt to take the lock, so the
    // diagnosis reports these cases without sitting through the waits they cause.
    if (word & kGlobalLockOwned) {
      c.add("global lock", Verdict::kWarning, "held by the firmware (lock word " + HexText(word) + ")",
            facs + kFacsLockWord, "items that need it wait up to 3 s and then skip their hardware access");
    } else if (!(enable & kGblEnable)) {
      c.add("global lock", Verdict::kProblem, "GBL_EN (PM1_EN bit 5 at " + Port(pm1a + 2) + ") is clear",
            facs + kFacsLockWord, "the plug-in waits about 10 s for GBL_EN and then gives up: the firmware must set it");
    } else if (lookups.AcquireGlobalLock(1) == 1) {
      // Given back at once, so that the diagnosis does not itself keep the firmware or other
      // programs waiting.
      lookups.ReleaseGlobalLock();
      c.add("global lock", Verdict::kOk, "free: taken and given back (lock word " + HexText(word) + ")",
            facs + kFacsLockWord);
    } else {
      c.add("global lock", Verdict::kProblem, "free by its lock word, yet it could not be taken", facs + kFacsLockWord,
            "check the lock word at " + HexText(facs + kFacsLockWord));
    }
  }

  return {std::move(c.list), board.warnings()};
}

}  // namespace boardctl
