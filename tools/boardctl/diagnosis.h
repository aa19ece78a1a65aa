// The diagnosis of the firmware paths: the lookups the plug-in and the update library make,
// run through their own code (FirmwareLookups), each with a plain verdict, where it found
// what it found, and what to do when it is not right. The board's own view of its memory
// explains a failed lookup (which name is missing, what a pointer points at).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lookups/firmware_lookups.h"

namespace hwax {
class HostBoard;
}

namespace boardctl {

enum class Verdict {
  kOk,
  kMissing,       // not found: the paths that need it fail
  kProblem,       // found but wrong, or did not answer
  kWarning,       // works, but likely not what was meant
  kNotPublished,  // optional and absent: the caller has its own way
  kSkipped,       // not tried, because an earlier lookup failed
};

const char* VerdictName(Verdict v);
// Missing and Problem fail a diagnosis; the others do not.
inline bool IsFailure(Verdict v) { return v == Verdict::kMissing || v == Verdict::kProblem; }

struct DiagnosisCheck {
  std::string name;  // "RSDP", "RSDT", "FADT", "SMI_CMD", "PM1a", "FACS", "DSDT", "RAMB", ...
  Verdict verdict = Verdict::kOk;
  std::string found;  // what was found and where, or what was not
  std::optional<uint64_t> address;
  std::string advice;  // what to do; empty when nothing needs doing
};

struct Diagnosis {
  std::vector<DiagnosisCheck> checks;
  std::vector<std::string> warnings;  // the board's own (Board::warnings)
  bool ok() const;
};

Diagnosis Diagnose(const hwax::HostBoard& board, const FirmwareLookups& lookups);

}  // namespace boardctl
