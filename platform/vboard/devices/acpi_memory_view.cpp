// The ACPI tables as memory holds them (acpi_memory_view.h).
#include "acpi_memory_view.h"

#include <algorithm>

#include "../bus.h"
#include "acpi_table_format.h"

namespace vboard::acpi {

namespace {

// No real RSDT lists more; a bigger Length is a broken table, not a reason to read 4 GiB.
constexpr uint32_t kMaxRsdtEntries = 4096;
constexpr uint32_t kMaxDsdtScan = 16u << 20;

}  // namespace

std::optional<uint32_t> MemoryView::Mem32(uint64_t at) const {
  uint8_t b[4];
  if (!at || !memory_.read(at, b, 4)) return std::nullopt;
  return le::Get32(b);
}

uint64_t MemoryView::RsdpAddress() const {
  if (rsdp_) return rsdp_;
  uint8_t sig[8];
  for (uint64_t at = kBiosAreaBase; at + kRsdpSize <= kBiosAreaBase + kBiosAreaSize; at += 16)
    if (memory_.read(at, sig, 8) && std::equal(sig, sig + 8, "RSD PTR ")) return at;
  return 0;
}

uint64_t MemoryView::RsdtAddress() const {
  const uint64_t rsdp = RsdpAddress();
  return rsdp ? Mem32(rsdp + 16).value_or(0) : 0;
}

std::vector<uint64_t> MemoryView::RsdtEntries() const {
  const uint64_t rsdt = RsdtAddress();
  const std::optional<uint32_t> length = Length(rsdt);
  std::vector<uint64_t> entries;
  if (!length || *length < kHeaderSize) return entries;
  const uint32_t count = std::min<uint32_t>((*length - kHeaderSize) / 4, kMaxRsdtEntries);
  for (uint32_t i = 0; i < count; ++i) {
    std::optional<uint32_t> entry = Mem32(rsdt + kHeaderSize + 4 * i);
    if (!entry) break;
    entries.push_back(*entry);
  }
  return entries;
}

uint64_t MemoryView::FadtAddress() const {
  const std::vector<uint64_t> entries = RsdtEntries();
  for (uint64_t e : entries)
    if (HasSignature(e, Signature("FACP"))) return e;
  // A FADT under another signature is known by its shape.
  for (uint64_t e : entries)
    if (std::optional<uint32_t> dsdt = Mem32(e + kFadtDsdt); dsdt && HasSignature(*dsdt, Signature("DSDT")))
      return e;
  return 0;
}

uint32_t MemoryView::FadtField(size_t offset) const {
  const uint64_t fadt = FadtAddress();
  const std::optional<uint32_t> length = Length(fadt);
  if (!length || offset + 4 > *length) return 0;
  return Mem32(fadt + offset).value_or(0);
}

uint64_t MemoryView::FadtField64(size_t offset) const {
  return uint64_t(FadtField(offset + 4)) << 32 | FadtField(offset);
}

uint64_t MemoryView::DsdtAddress() const {
  const uint32_t dsdt = FadtField(kFadtDsdt);
  return dsdt ? dsdt : FadtField64(kFadtXDsdt);
}

uint64_t MemoryView::FacsAddress() const {
  const uint32_t facs = FadtField(kFadtFirmwareCtrl);
  return facs ? facs : FadtField64(kFadtXFirmwareCtrl);
}

std::optional<uint32_t> MemoryView::DsdtInteger(const std::string& name) const {
  const uint64_t dsdt = DsdtAddress();
  const std::optional<uint32_t> length = Length(dsdt);
  if (!dsdt || !length || *length < kHeaderSize) return std::nullopt;
  Bytes aml(std::min(*length, kMaxDsdtScan));
  if (!memory_.read(dsdt, aml.data(), aml.size())) return std::nullopt;
  return NamedInteger(aml.data() + kHeaderSize, aml.size() - kHeaderSize, name);
}

}  // namespace vboard::acpi
