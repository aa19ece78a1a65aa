// Message texts, byte for byte as the flash tool shows them (trailing blanks included).
#include "messages.h"

#include "flup_exports.h"

// Holds the texts as constant arrays and copies one at a time into the exported buffer. Every
// StoreMessage call replaces the previous text, so the order of calls decides what the tool can
// read.
const char kMsgDriverShell[] = "Driver shell error.";
const char kMsgIntegrityCheck[] = "Image integrity check failed.";
const char kMsgFileFormat[] =
    "The file format is not correct. Ensure that the filename extension is .CAP.";
const char kMsgSecureLoad[] = "Failed to securely load BIOS.";
const char kMsgSecurityVerification[] = "Security verification failed.";
const char kMsgImageOutdated[] = "Image outdated. ";
const char kMsgUpdateCompleted[] = "BIOS update successfully completed. ";
const char kMsgValidationCompleted[] = "Image validation sucessfully completed. ";
const char kMsgBiosSize[] = "Incorrect bios size in DMI.";
const char kMsgImageRead[] = "Image read successfully completed.";
const char kMsgMeVersion[] = "Get current ME version successfully.";
const char kMsgBitlocker[] =
    "Please back up your Bitlocker recovery key and suspend Bitlocker encryption in the "
    "operating system before updating your BIOS or ME firmware.";

// Only this text is asserted; a longer one added later would be cut, not refused.
static_assert(sizeof(kMsgBitlocker) <= kFlupMessageSize, "every message fits FLUP_message");

namespace {

// Appends at `at` as much of the text as fits before the buffer's last byte.
size_t Put(size_t at, const char* text) {
  for (; at + 1 < kFlupMessageSize && *text != 0; ++at, ++text) FLUP_message[at] = *text;
  return at;
}

void PadFrom(size_t at) {
  for (; at < kFlupMessageSize; ++at) FLUP_message[at] = 0;
}

}  // namespace

void StoreMessage(const char* text) { PadFrom(Put(0, text)); }

void StoreFlashWriteFailure(const char* region) {
  PadFrom(Put(Put(Put(0, "Flash write failed: "), region), " does not read back."));
}
