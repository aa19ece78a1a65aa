// flashtool precheck TYPE: FLUP_platform_specific_update_pre_check.
//   1  the installed ME firmware's version: result 1 when BitLocker must be suspended first
//   2  always result 1
//   3  the setting byte of "AmiWrapperSetup" (bit 1 cleared)
// Other types are passed on; the library answers STATUS_BAD_REQUEST.
#include <sstream>

#include "command.h"
#include "errors.h"
#include "flup_codes.h"
#include "session.h"

namespace flashtool {

namespace {

struct PrecheckOptions {
  std::string type;
};

int RunPrecheck(Session& s, const PrecheckOptions& o) {
  uint32_t type = ParseNumber(o.type, "pre-check type");
  AgentLibrary& l = s.library();
  uint32_t result = 0xFFFFFFFF;
  uint32_t status = l.platform_specific_update_pre_check(type, &result);
  Json j;
  j["type"] = type;
  j["result"] = result;
  std::ostringstream text;
  text << "pre-check " << type << ": result " << result << '\n' << "message: " << l.message() << '\n';
  return s.Outcome("precheck", status, j, text.str());
}

}  // namespace

void AddPrecheckCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<PrecheckOptions>();
  CLI::App* sub = parent.add_subcommand(
      "precheck", "FLUP_platform_specific_update_pre_check: 1 ME version / BitLocker advice, 2 fixed, "
                  "3 AmiWrapperSetup byte");
  sub->add_option("TYPE", o->type, "Pre-check type (1, 2 or 3)")->required();
  Choose(sub, selection, "precheck", [o](Session& s) { return RunPrecheck(s, *o); });
}

}  // namespace flashtool
