// flashtool capsule build ROM OUT | capsule build --from-board OUT | capsule info CAPSULE
//
// build wraps a 16 MiB ROM image into this board's capsule: the capsule header the library
// reads and the integrity tag the board's BIOS checks (firmware/capsule.h), signed with the
// board's capsule key (the board signs it: the key stays with the board). --from-board takes
// the ROM from the board's installed flash, the whole 16 MiB (a virtual-board convenience
// through the control interface: the library itself reads only the BIOS part).
// info shows a capsule's header, whether its tag is this board's, the identity of the
// firmware inside, its region map, whether that identity is the board's (with --board), and
// with --extract writes the ROM image out.
#include <cstdio>
#include <sstream>

#include "capsule_input.h"
#include "command.h"
#include "errors.h"
#include "flup_codes.h"
#include "board_link.h"
#include "identity_check.h"
#include "output_file.h"
#include "plan_report.h"
#include "firmware/capsule.h"
#include "firmware/flash_layout.h"
#include "firmware/image_facts.h"
#include "session.h"

namespace flashtool {

namespace {

namespace fw = firmware;

struct BuildOptions {
  // Holds ROM and OUT, or OUT alone with --from-board; the output is the last entry in both forms.
  std::vector<std::string> files;
  bool from_board = false;
};

struct InfoOptions {
  std::string capsule;
  std::string extract;
};

int RunBuild(Session& s, const BuildOptions& o) {
  // The parser accepts one or two files but does not tie the number to the flag, so the pairing is
  // checked here: one with --from-board, two without.
  if (o.files.size() != (o.from_board ? 1u : 2u))
    throw UsageError(o.from_board ? "capsule build --from-board takes one file: OUT"
                                  : "capsule build takes two files: ROM OUT (or --from-board OUT)");
  const std::string& out = o.files.back();
  // Checked before any reading or board access, so an output that cannot be used stops the command
  // early.
  CheckOutput(out, s.options().force);
  std::vector<uint8_t> rom;
  std::string source;
  if (o.from_board) {
    // ReadFlash works on the open board, so this branch has to open it before the common call
    // below.
    s.open_board();
    rom = board::ReadFlash(fw::kFlashSize);
    source = "the installed flash of " + s.board_dir().string();
  } else {
    // The flash size serves as the limit, so a larger file is already refused inside this call and
    // the test below catches the shorter ones, such as an 8 MiB image.
    rom = ReadInputFile(o.files[0], fw::kFlashSize, "ROM image");
    if (rom.size() != fw::kFlashSize)
      throw UsageError("ROM image " + o.files[0] + " is " + std::to_string(rom.size()) +
                       " bytes; a ROM image is the whole 16 MiB flash (16777216 bytes)");
    source = o.files[0];
  }
  // On the ROM file path the board is first opened here, once the input is known to have the right
  // size; BuildCapsule needs it for the tag.
  s.open_board();
  std::vector<uint8_t> capsule = board::BuildCapsule(rom);
  WriteOutput(out, capsule, s.options().force);
  Json j;
  j["file"] = out;
  // A null `rom` tells a JSON reader that the image came from the board and not from a file.
  j["rom"] = o.from_board ? Json(nullptr) : Json(o.files[0]);
  j["size"] = capsule.size();
  std::ostringstream text;
  text << "wrote " << out << ": capsule of " << source << ", " << capsule.size()
       << " bytes, tagged for this board\n";
  return s.Done("capsule build", j, text.str());
}

Json RomFacts(const uint8_t* rom, size_t size, std::ostringstream& text) {
  Json j;
  auto id = fw::FindRomId(rom, size);
  if (id) {
    j["rom_id"] = {{"offset", id->offset}, {"offset_hex", Hex32(id->offset)}, {"model", id->model}, {"customer", id->customer},
                   {"platform", id->platform}, {"byte11", id->byte11}};
    text << "ROM-id        at " << Hex32(id->offset) << ": model " << id->model << ", customer " << id->customer
         << ", platform " << id->platform << ", byte 11 = " << unsigned(id->byte11) << '\n';
  } else {
    j["rom_id"] = nullptr;
    text << "ROM-id        none\n";
  }
  auto me = fw::FindMeVersion(rom, size);
  j["me_version"] = me ? Json(fw::FormatMeVersion(*me)) : Json(nullptr);
  text << "ME version    " << (me ? fw::FormatMeVersion(*me) : std::string("none in the first 128 KiB")) << '\n';
  Json unsigned_volumes = Json::array();
  for (const fw::FlashRegion& r : fw::kRegions)
    if ((r.kind == fw::RegionKind::kVolume || r.kind == fw::RegionKind::kNvram) &&
        !fw::HasVolumeSignature(rom, size, std::string(r.name)))
      unsigned_volumes.push_back(std::string(r.name));
  j["volumes_without_signature"] = unsigned_volumes;
  if (!unsigned_volumes.empty()) text << "no _FVH in    " << unsigned_volumes.dump() << '\n';
  Json regions = Json::array();
  text << "regions       name, offset, size\n";
  for (const fw::FlashRegion& r : fw::kRegions) {
    regions.push_back({{"name", r.name}, {"offset", r.offset}, {"offset_hex", Hex32(r.offset)}, {"size", r.size}, {"size_hex", Hex32(r.size)}});
    char line[96];
    std::snprintf(line, sizeof line, "  %-28s %s  %s\n", std::string(r.name).c_str(), Hex32(r.offset).c_str(),
                  Size(r.size).c_str());
    text << line;
  }
  j["regions"] = regions;
  return j;
}

int RunInfo(Session& s, const InfoOptions& o) {
  std::vector<uint8_t> capsule = ReadInputFile(o.capsule, kLargestCapsuleFile, "capsule");
  if (!o.extract.empty()) CheckOutput(o.extract, s.options().force);
  auto h = fw::ReadCapsuleHeader(capsule.data(), capsule.size());
  if (!h) throw UsageError("capsule " + o.capsule + " is too short for a capsule header (30 bytes)");
  Json j;
  j["file"] = o.capsule;
  j["file_size"] = capsule.size();
  j["guid_ok"] = h->guid_ok;
  PutHex(j, "header_size", h->header_size);
  PutHex(j, "flags", h->flags);
  PutHex(j, "image_size", h->image_size);
  PutHex(j, "rom_offset", h->rom_offset);
  s.open_board();
  const std::string tag = board::TagState(capsule.data(), capsule.size());
  j["tag"] = tag;
  std::ostringstream text;
  text << "capsule       " << o.capsule << ", " << capsule.size() << " bytes\n"
       << "GUID          " << (h->guid_ok ? "this board's capsule GUID" : "not a capsule GUID") << '\n'
       << "header size   " << Hex32(h->header_size) << ", flags " << Hex32(h->flags) << '\n'
       << "image size    " << Hex32(h->image_size) << ", ROM image at " << Hex32(h->rom_offset) << '\n'
       << "integrity tag " << tag
       << (tag == "valid" ? " (this board's BIOS accepts it)" : " (this board's BIOS refuses it)") << '\n';
  bool has_rom = uint64_t{h->rom_offset} + fw::kFlashSize <= capsule.size();
  j["identity"] = nullptr;
  if (has_rom) {
    Json facts = RomFacts(capsule.data() + h->rom_offset, fw::kFlashSize, text);
    for (auto& [key, value] : facts.items()) j[key] = value;
    // The board's identity is compared only when the board was named: without --board
    // the answer would be about whichever board the default directory holds.
    if (s.options().board) {
      const std::vector<uint8_t> installed = board::ReadFlash(fw::kFlashSize);
      IdentityMatch m = CompareIdentity(installed.data(), capsule.data() + h->rom_offset);
      j["identity"] = m.json;
      text << "identity      "
           << (m.mismatch.empty() ? "matches the installed firmware of " + s.board_dir().string() : m.mismatch) << '\n';
    }
  } else {
    text << "ROM image     runs past the end of the file\n";
  }
  if (!o.extract.empty()) {
    if (!has_rom) throw UsageError("capsule " + o.capsule + " holds no whole ROM image to extract");
    std::vector<uint8_t> rom(capsule.begin() + h->rom_offset, capsule.begin() + h->rom_offset + fw::kFlashSize);
    WriteOutput(o.extract, rom, s.options().force);
    j["extracted"] = o.extract;
    text << "wrote the ROM image to " << o.extract << '\n';
  }
  return s.Done("capsule info", j, text.str());
}

}  // namespace

void AddCapsuleCommands(CLI::App& parent, Selection& selection) {
  CLI::App* capsule = parent.add_subcommand("capsule", "Build a capsule of a ROM image, or show one");
  // Plain "capsule" is an error: exactly one of build and info has to follow.
  capsule->require_subcommand(1);

  // The parser fills these fields after this function has returned. The shared pointer captured by
  // the lambda keeps them alive until the command runs, so capturing a reference to a local would
  // dangle; info does the same.
  auto b = std::make_shared<BuildOptions>();
  CLI::App* build = capsule->add_subcommand("build", "Wrap a 16 MiB ROM image into a capsule tagged for this board");
  build->add_option("FILES", b->files, "ROM OUT, or OUT with --from-board")->required()->expected(1, 2);
  build->add_flag("--from-board", b->from_board, "Take the ROM image from the board's installed flash");
  // Choose receives the action to run for this subcommand; the options are read inside it, when
  // parsing has filled them.
  Choose(build, selection, "capsule build", [b](Session& s) { return RunBuild(s, *b); });

  auto i = std::make_shared<InfoOptions>();
  CLI::App* info = capsule->add_subcommand("info", "Show a capsule's header, tag and firmware identity");
  info->add_option("CAPSULE", i->capsule, "Capsule file")->required();
  info->add_option("--extract", i->extract, "Write the ROM image inside to FILE")->type_name("FILE");
  Choose(info, selection, "capsule info", [i](Session& s) { return RunInfo(s, *i); });
}

}  // namespace flashtool
