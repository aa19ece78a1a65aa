// The firmware image generator: a consistent 16 MiB flash image for this board's layout.
//
// The board's installed firmware is made by it (the "spi_flash" profile section describes
// the firmware to make), and tests and users make variants of it to build capsules from:
// another model name, another ME version, a missing ROM-id, a volume without signature, a
// changed region. The same description always gives the same bytes; nothing is checked in.
//
// What the image holds:
//   - the flash descriptor (signature 0x0FF0A55A at offset 0x10) and an ME region with the
//     manifest "$MN2" and its version inside the first 128 KiB;
//   - a firmware-volume header at the start of every volume: "_FVH" at 40, header length at
//     48, a valid header checksum, the extended-header offset at 52 (some volumes have one);
//   - NVRAM with a variable-store header, NVRAM_BACKUP empty;
//   - the record store at 0x564000 (header "$RST", records such as "SNUM", "MACA", "SICF");
//   - the "BSA_" block in FV_US_MAIN;
//   - the ROM-id: its GUID at an 8-byte aligned offset in FV_BB and "$BOOTEFI$" after it;
//   - volume contents: bytes 0x80..0xFE from a generator seeded per region and revision, so
//     no marker the firmware or the update library searches for appears by chance, and a
//     free tail of 0xFF as in real volumes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace firmware {

struct RomIdBlock {
  uint32_t offset = 0xFFE000;  // where the GUID goes (8-byte aligned); "$BOOTEFI$" follows
  std::string model = "QV-N215L-T3-K8";
  std::string customer = "SI";
  std::string platform = "R7314";  // 5 bytes; a shorter text is padded with NUL
  uint8_t byte11 = 0;
  std::string major_version = "34";
  std::string minor_version = "10";
  std::string date = "09/28/2024";
};

struct MeVersion {
  uint16_t major = 16, minor = 1, hotfix = 30, build = 2307;
  bool operator==(const MeVersion&) const = default;
};

struct Record {
  uint32_t tag = 0;
  std::vector<uint8_t> data;
};

struct FirmwareSpec {
  // Empty: no ROM-id at all. More than one: the GUID occurs several times.
  std::vector<RomIdBlock> rom_ids{RomIdBlock{}};
  // Unset: no "$MN2" manifest. The offset is from the start of the flash.
  std::optional<MeVersion> me_version = MeVersion{};
  uint32_t me_manifest_offset = 0x3000;
  // Unset: no "BSA_" block. The offset is inside FV_US_MAIN.
  std::optional<std::vector<uint8_t>> bsa_data = DefaultBsaData();
  uint32_t bsa_offset = 0x1000;
  std::vector<uint8_t> record_store_header = DefaultRecordStoreHeader();
  std::vector<Record> records = DefaultRecords();
  // Volumes written with 0xFFFFFFFF in place of their "_FVH" signature.
  std::set<std::string> unsigned_regions;
  // Content revision per region (default 1): another revision gives other volume contents.
  std::map<std::string, uint32_t> revisions;

  static std::vector<uint8_t> DefaultBsaData();
  static std::vector<uint8_t> DefaultRecordStoreHeader();
  static std::vector<Record> DefaultRecords();
};

// The 16 MiB image. Throws std::invalid_argument for a description that cannot be laid out
// (a ROM-id outside the flash or not 8-byte aligned, a model name longer than its field, a
// "BSA_" block or record set that does not fit).
std::vector<uint8_t> BuildFirmwareImage(const FirmwareSpec& spec);

// "16.1.30.2307" <-> MeVersion. Parsing throws std::invalid_argument.
MeVersion ParseMeVersion(const std::string& text);
std::string FormatMeVersion(const MeVersion& version);

}  // namespace firmware
