// The mailbox protocol: wait until idle, write the request, wait again, read the register
// back twice 10 ms apart and take the first read-back unless both halves changed.
#include "oc_mailbox.h"

#include "../../fwaccess/le_fields.h"
#include "../hardware/access_status.h"
#include "../hardware/delay.h"
#include "../hardware/msr_access.h"
#include "voltage_units.h"

namespace {

// Exchange ORs this into the interface word, so callers pass interface words without the bit.
constexpr uint32_t kRunBusy = 0x80000000;  // bit 63 of the MSR, bit 31 of the interface word

uint32_t High(uint64_t v) { return uint32_t(v >> 32); }
uint32_t Low(uint64_t v) { return uint32_t(v); }

// Common path of OcMailboxRead and OcMailboxWrite. The first wait must succeed before anything is
// written, so a request still running is not overwritten. Both out values are assigned only on the
// success path, so a caller that uses them after a failure must have initialised them.
uint32_t Exchange(uint32_t interface_word, uint32_t data, uint32_t* completion, uint32_t* result) {
  if (OcMailboxWaitReady() == kAccessTimeout) return kAccessTimeout;
  // The cast widens the interface word before the shift; a 32-bit shift by 32 would be undefined.
  // Command 0x10 for domain 2 is interface word 0x210, and with data 0 the MSR receives
  // 0x8000021000000000.
  WriteMsr(kMsrOcMailbox, uint64_t{interface_word | kRunBusy} << 32 | data);
  OcMailboxWaitReady();
  const uint64_t first = ReadMsr(kMsrOcMailbox);
  // The gap gives the register time to change between the two samples, which the comparison below
  // depends on.
  DelayMs(10);
  const uint64_t second = ReadMsr(kMsrOcMailbox);
  if (High(first) != High(second) && Low(first) != Low(second)) return kAccessInvalidParameter;
  *completion = High(first) & 0xFF;
  // Null for writes, whose result data nobody asked for.
  if (result) *result = Low(first);
  return kAccessSuccess;
}

// Runs before the command check in each BuildOcCommand, so that a command the record does not know
// cannot leave stack garbage in the image.
void ClearImage(uint8_t image[8]) {
  for (uint32_t i = 0; i < 8; ++i) image[i] = 0;
}

// The request image: the data word in bytes 0-3, the interface word (command, parameter 1,
// parameter 2, zero) in bytes 4-7, both little-endian.
constexpr uint32_t kImageData = 0, kImageCommand = 4, kImageParam1 = 5, kImageParam2 = 6, kImageInterface = 4;

// Sets all eight bytes; parameters a command does not use are passed as 0.
void FillImage(uint8_t image[8], uint32_t data, uint32_t command, uint8_t param1, uint8_t param2) {
  StoreLe32(image + kImageData, data);
  image[kImageCommand] = uint8_t(command);
  image[kImageParam1] = param1;
  image[kImageParam2] = param2;
  image[7] = 0;
}

uint32_t ImageData(const uint8_t image[8]) { return LoadLe32(image + kImageData); }

// Little-endian loading puts the command in bits 7:0, parameter 1 in 15:8 and parameter 2 in
// 23:16. Byte 7 must stay 0 because its top bit is where Exchange adds run/busy.
uint32_t ImageInterface(const uint8_t image[8]) { return LoadLe32(image + kImageInterface); }

// The record type selects the BuildOcCommand overload. `data` first carries the request's data
// word and is replaced by the result only if the exchange succeeds, so callers check MailboxDone
// before decoding it.
template <class Record>
uint32_t ReadCommand(const Record& record, uint32_t command, uint32_t* data, uint32_t* completion) {
  uint8_t image[8];
  BuildOcCommand(record, image, command);
  *data = ImageData(image);
  return OcMailboxRead(ImageInterface(image), data, completion);
}

template <class Record>
uint32_t WriteCommand(const Record& record, uint32_t command, uint32_t* completion) {
  uint8_t image[8];
  BuildOcCommand(record, image, command);
  return OcMailboxWrite(ImageInterface(image), ImageData(image), completion);
}

}  // namespace

// Used on both sides of a request: before it to find the mailbox free, after it to let the command
// finish. The loop stops at the first idle poll.
uint32_t OcMailboxWaitReady() {
  bool busy = true;
  for (uint32_t poll = 0; poll < kOcMailboxPolls && busy; ++poll) {
    busy = (ReadMsr(kMsrOcMailbox) >> 63) != 0;
    DelayMs(1);
  }
  return busy ? kAccessTimeout : kAccessSuccess;
}

uint32_t OcMailboxWrite(uint32_t interface_word, uint32_t data, uint32_t* completion) {
  return Exchange(interface_word, data, completion, nullptr);
}

// The request word is passed by value, so using the same variable for the result cannot disturb
// what is sent.
uint32_t OcMailboxRead(uint32_t interface_word, uint32_t* data, uint32_t* completion) {
  return Exchange(interface_word, *data, completion, data);
}

void BuildOcCommand(const OcCapabilities& input, uint8_t image[8], uint32_t command) {
  ClearImage(image);
  if (command == OC_CMD_READ_CAPABILITIES) FillImage(image, 0, command, input.DomainId, 0);
}

// A read sends only the domain and sub-index; a write also packs the whole VfSettings record into
// the data word.
void BuildOcCommand(const VfItem& input, uint8_t image[8], uint32_t command) {
  ClearImage(image);
  if (command == OC_CMD_READ_VF_SETTINGS) {
    FillImage(image, 0, command, input.DomainId, input.SubIndex);
  } else if (command == OC_CMD_WRITE_VF_SETTINGS) {
    const VfSettings& vf = input.VfSettings;
    uint32_t target = 0;
    int32_t offset = 0;
    ConvertVoltageTarget(vf.VoltageTarget, &target, kMillivoltsToUnits);
    ConvertVoltageOffset(vf.VoltageOffset, &offset, kMillivoltsToUnits);
    // Ratio in bits 7:0, target in 19:8, mode in 20, offset in 31:21. The offset is made unsigned
    // and cut to 11 bits, which keeps its two's complement form from -1024 to 1023 units. Ratio
    // 50, target 1000 mV (0x400 units), mode 1 and offset -125 mV (-128 units, 0x780) give
    // 0xF0140032.
    const uint32_t data = uint32_t(vf.MaxOcRatio) | (target & 0xFFF) << 8 |
                          uint32_t(vf.VoltageTargetMode & 1) << 20 | (uint32_t(offset) & 0x7FF) << 21;
    FillImage(image, data, command, input.DomainId, input.SubIndex);
  }
}

void BuildOcCommand(const FivrConfig& input, uint8_t image[8], uint32_t command) {
  ClearImage(image);
  if (command == OC_CMD_READ_FIVR_CONFIG) {
    FillImage(image, 0, command, 0, 0);
  } else if (command == OC_CMD_WRITE_FIVR_CONFIG) {
    // The other data bits go out as 0; each input is reduced to its lowest bit before it is
    // placed.
    const uint32_t data = uint32_t(input.DataBit2 & 1) << 2 | uint32_t(input.DataBit3 & 1) << 3;
    FillImage(image, data, command, 0, 0);
  }
}

// DomainId is input, the other fields are output. If the call is not done they keep the caller's
// values, so a zeroed record then reads as "ratio overclocking not supported".
uint32_t GetOcCapabilities(OcCapabilities* caps, uint32_t* completion) {
  uint32_t data = 0;
  const uint32_t status = ReadCommand(*caps, OC_CMD_READ_CAPABILITIES, &data, completion);
  if (MailboxDone(status, *completion)) {
    caps->MaxOcRatioLimit = uint8_t(data);
    caps->RatioOcSupported = (data >> 8) & 1;
    caps->CapabilityBit9 = (data >> 9) & 1;
    caps->CapabilityBit10 = (data >> 10) & 1;
  }
  return status;
}

uint32_t GetVfSettings(VfItem* item, uint32_t* completion) {
  uint32_t data = 0;
  const uint32_t status = ReadCommand(*item, OC_CMD_READ_VF_SETTINGS, &data, completion);
  if (MailboxDone(status, *completion)) {
    VfSettings& vf = item->VfSettings;
    uint32_t target = 0;
    int32_t offset = 0;
    ConvertVoltageTarget((data >> 8) & 0xFFF, &target, kUnitsToMillivolts);
    // The shift is unsigned, so the 11-bit field arrives here as 0 to 2047 without sign extension:
    // an offset of -128 units is passed as 1920.
    ConvertVoltageOffset(int32_t(data >> 21), &offset, kUnitsToMillivolts);
    vf.MaxOcRatio = uint8_t(data);
    vf.VoltageTargetMode = (data >> 20) & 1;
    vf.VoltageTarget = uint16_t(target);
    vf.VoltageOffset = int16_t(offset);
  }
  return status;
}

// Sends every setting in the record, not just a changed one. To alter one field, fill the record
// with GetVfSettings first and check that the read was done.
uint32_t SetVfSettings(const VfItem* item, uint32_t* completion) {
  return WriteCommand(*item, OC_CMD_WRITE_VF_SETTINGS, completion);
}

uint32_t GetFivrConfig(FivrConfig* fivr, uint32_t* completion) {
  uint32_t data = 0;
  const uint32_t status = ReadCommand(*fivr, OC_CMD_READ_FIVR_CONFIG, &data, completion);
  if (MailboxDone(status, *completion)) {
    fivr->DataBit2 = (data >> 2) & 1;
    fivr->DataBit3 = (data >> 3) & 1;
  }
  return status;
}

// Both bits are sent together, so a caller changing one must supply the current value of the
// other.
uint32_t SetFivrConfig(const FivrConfig* fivr, uint32_t* completion) {
  return WriteCommand(*fivr, OC_CMD_WRITE_FIVR_CONFIG, completion);
}
