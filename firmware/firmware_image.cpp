// Lays out the 16 MiB image: descriptor and ME, volumes with headers and contents, then the
// fixed structures written over the contents.
#include "firmware_image.h"

#include <cstring>
#include <stdexcept>

#include "flash_layout.h"
#include "le_fields.h"

namespace firmware {

namespace {

using Image = std::vector<uint8_t>;

// EFI_FIRMWARE_FILE_SYSTEM2_GUID {8C8CE578-8A3D-4F1C-9935-896185C32DD3}
constexpr uint8_t kFfs2Guid[16] = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                                   0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};
// EFI_SYSTEM_NV_DATA_FV_GUID {FFF12B8D-7696-4C8B-A985-2747075B4F50}
constexpr uint8_t kNvDataGuid[16] = {0x8D, 0x2B, 0xF1, 0xFF, 0x96, 0x76, 0x8B, 0x4C,
                                     0xA9, 0x85, 0x27, 0x47, 0x07, 0x5B, 0x4F, 0x50};

void PutBytes(Image& image, size_t at, const void* data, size_t n) {
  std::memcpy(image.data() + at, data, n);
}
void PutText(Image& image, size_t at, const std::string& text) {
  PutBytes(image, at, text.data(), text.size());
}

uint32_t Fnv1a(std::string_view text) {
  uint32_t h = 0x811C9DC5;
  for (char c : text) h = (h ^ static_cast<uint8_t>(c)) * 0x01000193;
  return h;
}

// Volume contents: never 0xFF and never below 0x80, so none of the ASCII markers appears.
class Filler {
 public:
  Filler(std::string_view region, uint32_t revision)
      : state_(Fnv1a(region) ^ (revision * 0x9E3779B9u) ^ 0x5A17C0DEu) {
    if (state_ == 0) state_ = 1;
  }
  uint8_t next() {
    uint8_t b;
    fill(&b, 1);
    return b;
  }
  void fill(Image& image, size_t at, size_t n) { fill(image.data() + at, n); }

 private:
  // One xorshift step per byte, on a local copy of the state: megabytes of it are made for
  // every new board, also in unoptimised sanitizer builds.
  void fill(uint8_t* out, size_t n) {
    uint32_t s = state_;
    for (size_t i = 0; i < n; ++i) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      const uint8_t b = static_cast<uint8_t>(0x80 | (s & 0x7F));
      out[i] = b == 0xFF ? 0xFE : b;
    }
    state_ = s;
  }

  uint32_t state_;
};

uint32_t RevisionOf(const FirmwareSpec& spec, std::string_view region) {
  auto it = spec.revisions.find(std::string(region));
  return it == spec.revisions.end() ? 1 : it->second;
}

// EFI_FIRMWARE_VOLUME_HEADER with a block map of 4 KiB blocks, optionally followed by an
// extended header naming the volume.
void WriteVolumeHeader(Image& image, const FlashRegion& r, bool signed_volume) {
  size_t at = r.offset;
  std::memset(image.data() + at, 0, kFvHeaderLength);
  PutBytes(image, at + 16, r.kind == RegionKind::kNvram ? kNvDataGuid : kFfs2Guid, 16);
  le::Put64(&image[at + 32], r.size);
  PutText(image, at + kFvSignatureOffset, "_FVH");
  le::Put32(&image[at + 44], 0x0004FEFF);
  le::Put16(&image[at + kFvHeaderLengthOffset], static_cast<uint16_t>(kFvHeaderLength));
  le::Put16(&image[at + kFvExtHeaderOffset], r.ext_header ? static_cast<uint16_t>(kFvExtHeaderAt) : 0);
  image[at + 55] = 2;  // revision
  le::Put32(&image[at + 56], r.size / kSectorSize);
  le::Put32(&image[at + 60], kSectorSize);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < kFvHeaderLength; i += 2)
    sum = static_cast<uint16_t>(sum + (image[at + i] | image[at + i + 1] << 8));
  le::Put16(&image[at + kFvChecksumOffset], static_cast<uint16_t>(0x10000 - sum));
  if (r.ext_header) {
    size_t ext = at + kFvExtHeaderAt;
    std::memset(image.data() + at + kFvHeaderLength, 0xFF, kFvExtHeaderAt - kFvHeaderLength);
    uint32_t name = Fnv1a(r.name);
    for (int i = 0; i < 16; ++i) image[ext + i] = static_cast<uint8_t>(name >> (8 * (i % 4))) ^ i;
    le::Put32(&image[ext + 16], kFvExtHeaderSize);
  }
  if (!signed_volume) le::Put32(&image[at + kFvSignatureOffset], 0xFFFFFFFF);
}

uint32_t ContentStart(const FlashRegion& r) {
  return r.offset + (r.ext_header ? kFvExtHeaderAt + kFvExtHeaderSize : kFvHeaderLength);
}

void WriteDescriptorAndMe(Image& image, const FirmwareSpec& spec, const FlashRegion& r) {
  Filler filler(r.name, RevisionOf(spec, r.name));
  // Flash descriptor: signature at 0x10, the rest of the first 4 KiB as maps and straps.
  filler.fill(image, 0, kSectorSize);
  le::Put32(&image[0x10], 0x0FF0A55A);
  // ME firmware: partitions in the lower 4 MiB, the rest free.
  filler.fill(image, kSectorSize, 0x400000 - kSectorSize);
  if (spec.me_version) {
    uint32_t at = spec.me_manifest_offset;
    if (at + 16 > r.size) throw std::invalid_argument("ME manifest offset outside the ME region");
    PutText(image, at, "$MN2");
    le::Put32(&image[at + 4], 0x00010000);
    le::Put16(&image[at + 8], spec.me_version->major);
    le::Put16(&image[at + 10], spec.me_version->minor);
    le::Put16(&image[at + 12], spec.me_version->hotfix);
    le::Put16(&image[at + 14], spec.me_version->build);
  }
}

void WriteNvram(Image& image, const FirmwareSpec& spec, const FlashRegion& r) {
  if (r.name != "NVRAM") return;  // the backup store stays empty
  // Variable-store header ("$VSS", size, format, state) and the first variables.
  size_t at = r.offset + kFvHeaderLength;
  PutText(image, at, "$VSS");
  le::Put32(&image[at + 4], r.size - kFvHeaderLength);
  image[at + 8] = 0x5A;
  image[at + 9] = 0xFE;
  std::memset(image.data() + at + 10, 0, 6);
  Filler(r.name, RevisionOf(spec, r.name)).fill(image, at + 16, 0x1800);
}

void WriteRecordStore(Image& image, const FirmwareSpec& spec) {
  if (spec.record_store_header.size() != kRecordHeaderSize)
    throw std::invalid_argument("the record store header is 8 bytes");
  size_t at = kRecordStoreOffset;
  std::memset(image.data() + at, 0xFF, kRecordStoreSize);
  PutBytes(image, at, spec.record_store_header.data(), kRecordHeaderSize);
  uint32_t pos = kRecordHeaderSize;
  for (const Record& record : spec.records) {
    uint32_t padded = (static_cast<uint32_t>(record.data.size()) + 3) & ~3u;
    if (record.tag == kRecordEndTag || record.data.size() > kRecordStoreSize ||
        pos + 8 + padded > kRecordStoreSize)
      throw std::invalid_argument("the records do not fit the 16 KiB record store");
    le::Put32(&image[at + pos], record.tag);
    le::Put32(&image[at + pos + 4], static_cast<uint32_t>(record.data.size()));
    std::memset(image.data() + at + pos + 8, 0, padded);
    if (!record.data.empty()) PutBytes(image, at + pos + 8, record.data.data(), record.data.size());
    pos += 8 + padded;
  }
}

void WriteBsa(Image& image, const FirmwareSpec& spec) {
  if (!spec.bsa_data) return;
  const FlashRegion& r = *FindRegion("FV_US_MAIN");
  uint64_t length = spec.bsa_data->size();
  if (spec.bsa_offset < ContentStart(r) - r.offset || spec.bsa_offset + 8 + length > r.size)
    throw std::invalid_argument("the BSA_ block does not fit FV_US_MAIN");
  size_t at = r.offset + spec.bsa_offset;
  PutText(image, at, "BSA_");
  le::Put32(&image[at + 4], static_cast<uint32_t>(length));
  if (length) PutBytes(image, at + 8, spec.bsa_data->data(), length);
}

void WriteRomId(Image& image, const RomIdBlock& id) {
  if (id.offset % 8 != 0 || id.offset == 0 || id.offset + 32 + kRomIdSize > kFlashSize)
    throw std::invalid_argument("a ROM-id must lie 8-byte aligned inside the flash");
  if (id.model.size() >= kRomIdModelField || id.customer.size() >= kRomIdCustomerField ||
      id.platform.size() > 5 || id.major_version.size() > 3 || id.minor_version.size() > 3 ||
      id.date.size() > 11)
    throw std::invalid_argument("a ROM-id text is longer than its field");
  size_t at = id.offset;
  PutBytes(image, at, kRomIdGuid.data(), 16);
  le::Put32(&image[at + 16], kRomIdSize);  // length of the block that follows
  std::memset(image.data() + at + 20, 0, 12);
  size_t rom = at + 32;
  std::memset(image.data() + rom, 0, kRomIdSize);
  PutText(image, rom, "$BOOTEFI$");
  image[rom + 9] = 1;  // layout version
  image[rom + kRomIdByte11] = id.byte11;
  PutText(image, rom + kRomIdModel, id.model);
  PutText(image, rom + kRomIdCustomer, id.customer);
  PutText(image, rom + kRomIdPlatform, id.platform);
  PutText(image, rom + 111, id.major_version);
  PutText(image, rom + 115, id.minor_version);
  PutText(image, rom + 119, id.date);
  le::Put32(&image[rom + 131], kFlashSize);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

std::vector<uint8_t> TextBytes(const std::string& text, size_t size) {
  std::vector<uint8_t> out(text.begin(), text.end());
  out.resize(size, 0);
  return out;
}

}  // namespace

std::vector<uint8_t> FirmwareSpec::DefaultBsaData() {
  // Board serial and asset data kept by the factory: serial, asset tag, a checksum.
  std::vector<uint8_t> data = TextBytes("QVN215L24092800117", 32);
  std::vector<uint8_t> asset = TextBytes("ASSET-0000", 32);
  data.insert(data.end(), asset.begin(), asset.end());
  data.resize(0x100, 0);
  uint8_t sum = 0;
  for (uint8_t b : data) sum = static_cast<uint8_t>(sum + b);
  data.back() = static_cast<uint8_t>(0x100 - sum);
  return data;
}

std::vector<uint8_t> FirmwareSpec::DefaultRecordStoreHeader() {
  return Bytes({'$', 'R', 'S', 'T', 0x01, 0x00, 0x00, 0x40});
}

std::vector<Record> FirmwareSpec::DefaultRecords() {
  return {
      {TagOf("SNUM"), TextBytes("QVN215L24092800117", 20)},
      {TagOf("MACA"), Bytes({0x00, 0x1B, 0x7A, 0x21, 0x5C, 0x03})},
      {TagOf("UUID"), Bytes({0x3E, 0x91, 0x0C, 0x57, 0x1A, 0x2B, 0x4F, 0x8E, 0x9D, 0x10, 0xB7,
                             0x46, 0x2C, 0xA1, 0x55, 0x0D})},
      {kSicfTag, Bytes({0x01, 0x00, 0x00, 0x00, 0x34, 0x10, 0x00, 0x00, 0x07, 0x00, 0x00,
                        0x00})},
  };
}

std::vector<uint8_t> BuildFirmwareImage(const FirmwareSpec& spec) {
  Image image(kFlashSize, 0xFF);
  for (const FlashRegion& r : kRegions) {
    switch (r.kind) {
      case RegionKind::kDescriptorAndMe:
        WriteDescriptorAndMe(image, spec, r);
        break;
      case RegionKind::kNvram:
        WriteVolumeHeader(image, r, !spec.unsigned_regions.count(std::string(r.name)));
        WriteNvram(image, spec, r);
        break;
      case RegionKind::kVolume: {
        WriteVolumeHeader(image, r, !spec.unsigned_regions.count(std::string(r.name)));
        // Files fill three quarters of a volume; the rest is free space.
        uint32_t start = ContentStart(r);
        uint32_t used = r.size / 4 * 3 - (start - r.offset);
        if (r.name == "FV_EVENT_LOG") used = 0x800;  // a fresh event log
        Filler(r.name, RevisionOf(spec, r.name)).fill(image, start, used);
        break;
      }
      case RegionKind::kRaw:
        PutText(image, r.offset, "$VBT");
        Filler(r.name, RevisionOf(spec, r.name)).fill(image, r.offset + 4, r.size / 2);
        break;
    }
  }
  WriteRecordStore(image, spec);
  WriteBsa(image, spec);
  for (const RomIdBlock& id : spec.rom_ids) WriteRomId(image, id);
  return image;
}

MeVersion ParseMeVersion(const std::string& text) {
  MeVersion v;
  uint16_t* parts[4] = {&v.major, &v.minor, &v.hotfix, &v.build};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = text.find('.', pos);
    if ((end == std::string::npos) != (i == 3)) break;
    std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
      break;
    unsigned long n = std::stoul(part);
    if (n > 0xFFFF) break;
    *parts[i] = static_cast<uint16_t>(n);
    if (i == 3) return v;
    pos = end + 1;
  }
  throw std::invalid_argument("\"" + text + "\" is not an ME version such as \"16.1.30.2307\"");
}

std::string FormatMeVersion(const MeVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.hotfix) + "." + std::to_string(v.build);
}

}  // namespace firmware
