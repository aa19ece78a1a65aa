// The processor's overclocking mailbox in MSR 0x150, and the records the CPU items exchange
// through it.
//
// A request is the data word in bits 31:0 and the interface word in bits 63:32 (command in
// 39:32, parameter 1 = domain in 47:40, parameter 2 = sub-index in 55:48) with the run/busy
// bit 63 set. The processor clears bit 63 when done and leaves a completion code in 39:32
// (0 = accepted) and result data in 31:0. The mailbox takes no lock: calls are one at a time.
//
// Results: kAccessSuccess (the completion code says whether the processor accepted the
// command), kAccessTimeout (still busy after 1000 polls; nothing written) or
// kAccessInvalidParameter (the two read-backs after the command disagreed in both halves;
// the out values are left alone). A caller counts a call as done only with result 0 and
// completion code 0; the Get operations fill their records only then.
#pragma once

#include <cstdint>

constexpr uint8_t OC_CMD_READ_CAPABILITIES = 0x01;
constexpr uint8_t OC_CMD_READ_VF_SETTINGS = 0x10;
constexpr uint8_t OC_CMD_WRITE_VF_SETTINGS = 0x11;
constexpr uint8_t OC_CMD_READ_FIVR_CONFIG = 0x14;
constexpr uint8_t OC_CMD_WRITE_FIVR_CONFIG = 0x15;
constexpr uint8_t OC_CMD_AVX_RATIO_OFFSET = 0x1A;

// Domains (parameter 1).
constexpr uint8_t kOcDomainCores = 0;
constexpr uint8_t kOcDomainGraphics = 1;
constexpr uint8_t kOcDomainRing = 2;
constexpr uint8_t kOcDomainSystemAgent = 4;
constexpr uint8_t kOcDomainL2 = 5;

constexpr uint32_t kOcMailboxPolls = 1000;

// Callers zero all five bytes and set DomainId.
struct OcCapabilities {
  uint8_t MaxOcRatioLimit;   // data bits 7:0
  uint8_t RatioOcSupported;  // data bit 8
  uint8_t CapabilityBit9;
  uint8_t CapabilityBit10;
  uint8_t DomainId;
};

// Voltages in millivolts; the mailbox word holds them in 1/1024 V.
struct VfSettings {
  uint8_t MaxOcRatio;
  uint8_t VoltageTargetMode;  // 0 or 1
  uint16_t VoltageTarget;
  int16_t VoltageOffset;
};

// Callers zero all eight bytes and set DomainId before reading.
struct VfItem {
  struct VfSettings VfSettings;
  uint8_t SubIndex;  // parameter 2; always 0
  uint8_t DomainId;  // parameter 1
};
static_assert(sizeof(VfSettings) == 6 && sizeof(VfItem) == 8, "VfItem is six bytes of settings and two ids");

// FIVR configuration data bits 2 and 3, each 0 or 1.
struct FivrConfig {
  uint8_t DataBit2;
  uint8_t DataBit3;
};

// 1000 polls of bit 63, each followed by DelayMs(1) (also the one that found it idle).
uint32_t OcMailboxWaitReady();
uint32_t OcMailboxWrite(uint32_t interface_word, uint32_t data, uint32_t* completion);
// `data` goes out as the request's data word and, on success, comes back as the result.
uint32_t OcMailboxRead(uint32_t interface_word, uint32_t* data, uint32_t* completion);

// The 8-byte request image of a command: data in bytes 0-3, command, parameter 1 and
// parameter 2 in bytes 4-6, byte 7 zero. A command that does not belong to the record
// leaves the image all zero.
void BuildOcCommand(const OcCapabilities& input, uint8_t image[8], uint32_t command);
void BuildOcCommand(const VfItem& input, uint8_t image[8], uint32_t command);
void BuildOcCommand(const FivrConfig& input, uint8_t image[8], uint32_t command);

// The one rule for every caller: a call did what it was asked only when the mailbox answered
// (result 0) and the processor accepted the command (completion code 0). The completion code
// is taken by reference so that it is read after the call, which may be the first argument:
// MailboxDone(SetVfSettings(&vf, &completion), completion).
constexpr bool MailboxDone(uint32_t status, const uint32_t& completion) { return status == 0 && completion == 0; }

uint32_t GetOcCapabilities(OcCapabilities* caps, uint32_t* completion);
uint32_t GetVfSettings(VfItem* item, uint32_t* completion);
uint32_t SetVfSettings(const VfItem* item, uint32_t* completion);
uint32_t GetFivrConfig(FivrConfig* fivr, uint32_t* completion);
uint32_t SetFivrConfig(const FivrConfig* fivr, uint32_t* completion);
