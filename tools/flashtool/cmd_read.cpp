// flashtool read OUT: FLUP_get_bios_image into a 16 MiB file.
//
// The library copies the BIOS part of the flash, from the end of the ME region (0x500000)
// up. The tool writes 0xFF for the bytes below it, as erased flash reads, and says so: the
// file is the library's view of the BIOS, not a dump of the chip.
#include <sstream>

#include "command.h"
#include "errors.h"
#include "flup_codes.h"
#include "output_file.h"
#include "session.h"
#include "update_rules.h"

namespace flashtool {

namespace {

constexpr uint32_t kFlashSize = 0x01000000;

struct ReadOptions {
  std::string out;
};

int RunRead(Session& s, const ReadOptions& o) {
  // "-" is standard output, as for other tools that write files; the report then goes to
  // stderr, and --json has no stdout left for its object.
  const bool to_stdout = o.out == "-";
  if (to_stdout && s.json()) throw UsageError("read - writes the image to stdout, where --json would print its object; name a file");
  if (!to_stdout) CheckOutput(o.out, s.options().force);
  AgentLibrary& l = s.library();
  std::vector<uint8_t> image(kFlashSize);
  uint32_t length = kFlashSize;
  uint32_t status = l.get_bios_image(image.data(), &length);
  Json j;
  PutHex(j, "filled_below", kBiosPartStart);
  j["chip_dump"] = false;
  std::ostringstream text;
  if (status == 0 && to_stdout) {
    const std::string fill(kBiosPartStart, '\xFF');
    s.out().write(fill.data(), std::streamsize(fill.size()));
    s.out().write(reinterpret_cast<const char*>(image.data() + kBiosPartStart), kFlashSize - kBiosPartStart);
    s.out().flush();
    if (!s.out()) throw UsageError("cannot write the image to stdout");
    s.err() << "wrote the 16 MiB flash image to stdout as the library reads it: the BIOS part from "
            << Hex32(kBiosPartStart) << " up, 0xFF below it (not a dump of the chip)\n";
    return s.Outcome("read", status, j, "");
  }
  if (status == 0) {
    WriteOutput(o.out, {{nullptr, kBiosPartStart, 0xFF}, {image.data() + kBiosPartStart, kFlashSize - kBiosPartStart}},
                s.options().force);
    j["file"] = o.out;
    j["length"] = length;
    text << "wrote " << o.out << ": the 16 MiB flash image as the library reads it, not a dump of the chip\n"
         << "the library copies only the BIOS part from " << Hex32(kBiosPartStart)
         << " up; the bytes below it (flash descriptor and ME region) are filled with 0xFF\n";
  }
  return s.Outcome("read", status, j, text.str());
}

}  // namespace

void AddReadCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<ReadOptions>();
  CLI::App* sub = parent.add_subcommand(
      "read", "FLUP_get_bios_image into a 16 MiB file (the BIOS part; 0xFF below it, not a chip dump)");
  sub->add_option("OUT", o->out, "Output file (refused if it exists, unless --force), or - for stdout")->required();
  Choose(sub, selection, "read", [o](Session& s) { return RunRead(s, *o); });
}

}  // namespace flashtool
