// flashtool version: the tool's own version, FLUP_check_bios_sw_version and the library's
// constant exports.
#include <ostream>
#include <sstream>

#include "command.h"
#include "errors.h"
#include "flup_codes.h"
#include "session.h"
#include "tool_version.h"

namespace flashtool {

namespace {

// The library's version texts are decimal ("34"); JSON gives them as numbers.
Json DecimalOrNull(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return nullptr;
  return std::stoul(text);
}

int RunVersion(Session& s) {
  AgentLibrary& l = s.library();
  uint32_t sw_version = l.check_bios_sw_version();
  Json j;
  j["tool_version"] = tools_common::ProjectVersion();
  j["commit"] = tools_common::BuildCommit();
  j["library"] = l.path().string();
  j["sw_version"] = sw_version;
  j["mb"] = l.text("FLUP_mb", 16);
  j["model_string"] = l.text("FLUP_Model_String", 16);
  j["customer"] = l.text("FLUP_customer", 4);
  const std::string major = l.text("FLUP_major_version", 4), minor = l.text("FLUP_minor_version", 4);
  j["major_version"] = DecimalOrNull(major);
  j["minor_version"] = DecimalOrNull(minor);
  j["bios_version"] = major + "." + minor;
  j["date"] = l.text("FLUP_date", 12);
  j["hardware_compatible_version"] = l.word("FLUP_hardware_compatible_version");
  PutHex(j, "flash_size", l.word("FLUP_flash_size"));
  j["systemflag"] = l.word("FLUP_systemflag");
  PutHex(j, "pmbase", l.word("FLUP_pmbase"));
  j["a_s5_pkg"] = l.word("FLUP_A_S5_Pkg");
  j["logo"] = l.word("FLUP_logo");
  j["product"] = l.byte("FLUP_product");
  j["boot_block_version"] = l.word("FLUP_boot_block_version");

  std::ostringstream text;
  text << "flashtool     " << tools_common::ProjectVersion() << " (commit " << tools_common::BuildCommit() << ")\n"
       << "library       " << l.path().string() << '\n'
       << "sw version    " << sw_version << '\n'
       << "board         " << j["mb"].get<std::string>() << " (" << j["model_string"].get<std::string>() << "), customer "
       << j["customer"].get<std::string>() << '\n'
       << "BIOS version  " << major << '.' << minor << " of " << j["date"].get<std::string>() << '\n'
       << "flash size    " << Hex32(j["flash_size"]) << " bytes\n"
       << "hardware compatible version " << j["hardware_compatible_version"].get<uint32_t>() << ", system flag "
       << j["systemflag"].get<uint32_t>() << ", PM base " << Hex32(j["pmbase"]) << ", S5 package "
       << j["a_s5_pkg"].get<uint32_t>() << ", logo " << j["logo"].get<uint32_t>() << ", product "
       << unsigned(j["product"].get<uint8_t>()) << ", boot block version " << j["boot_block_version"].get<uint32_t>()
       << '\n';
  return s.Outcome("version", 0, j, text.str());
}

}  // namespace

void AddVersionCommand(CLI::App& parent, Selection& selection) {
  CLI::App* sub = parent.add_subcommand("version", "The tool's version, FLUP_check_bios_sw_version and the library's constant exports");
  // With no options to keep alive, RunVersion is handed over directly; parsing only stores it in
  // the selection.
  Choose(sub, selection, "version", RunVersion);
}

}  // namespace flashtool
