// DSDT named-integer lookup for the BIOS's published buffers.
#include "dsdt_record.h"

#include "../fwaccess/acpi_layout.h"
#include "../fwaccess/acpi_locator.h"
#include "../fwaccess/memory_routines.h"
#include "../fwaccess/le_fields.h"

namespace {

constexpr uint32_t kFacpBufferSize = 4096;
// Name operator, four name characters, prefix byte, 32-bit value.
constexpr uint32_t kNamedIntegerSize = 1 + kAmlNamedDwordValue + 4;

}  // namespace

bool FindDsdtRecord(const char (&name)[5], uint32_t record_size, DsdtRecord& out) {
  out = DsdtRecord{};
  if (!AllocatePhysBuffer(out.facp, kFacpBufferSize, false)) return false;
  // A short FADT copy must not leave stale bytes where the DSDT field is read.
  FillBytes(out.facp.view, 0, kFacpBufferSize);
  if (GetAcpiTable(AcpiSignature("FACP"), out.facp.view, kFacpBufferSize) == 0) {
    ReleaseDsdtRecord(out);
    return false;
  }
  const uint32_t dsdt_address = LoadLe32(out.facp.view + kFadtDsdt);
  if (!MapPhysBuffer(out.dsdt_header, dsdt_address, kAcpiHeaderSize)) {
    ReleaseDsdtRecord(out);
    return false;
  }
  const uint32_t length = LoadLe32(out.dsdt_header.view + kAcpiLengthField);
  if (length < kAcpiHeaderSize || !MapPhysBuffer(out.dsdt, dsdt_address, length)) {
    ReleaseDsdtRecord(out);
    return false;
  }
  const uint8_t* aml = out.dsdt.view;
  const uint32_t tag = Tag4(name);
  uint32_t address = 0;
  // Only hits whose whole named integer lies inside the table count.
  for (uint32_t i = 0; i + kNamedIntegerSize <= length; ++i) {
    if (aml[i] == kAmlNameOp && LoadLe32(aml + i + 1) == tag) {
      address = LoadLe32(aml + i + 1 + kAmlNamedDwordValue);
      break;
    }
  }
  if (address == 0 || !MapPhysBuffer(out.record, address, record_size)) {
    ReleaseDsdtRecord(out);
    return false;
  }
  return true;
}

void ReleaseDsdtRecord(DsdtRecord& lookup) {
  ReleasePhysBuffer(lookup.record);
  ReleasePhysBuffer(lookup.dsdt);
  ReleasePhysBuffer(lookup.dsdt_header);
  ReleasePhysBuffer(lookup.facp);
}
