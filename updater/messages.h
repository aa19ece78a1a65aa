// The library's message texts and the one way they reach FLUP_message.
//
// Each stage stores the text that names its own failure when it begins; a later stage or the
// success text replaces it, so after a failure the buffer names the stage that failed.
#pragma once

extern const char kMsgDriverShell[];
extern const char kMsgIntegrityCheck[];
extern const char kMsgFileFormat[];
extern const char kMsgSecureLoad[];
extern const char kMsgSecurityVerification[];
extern const char kMsgImageOutdated[];
extern const char kMsgUpdateCompleted[];
extern const char kMsgValidationCompleted[];
extern const char kMsgBiosSize[];
extern const char kMsgImageRead[];
extern const char kMsgMeVersion[];
extern const char kMsgBitlocker[];

// Copies the text into FLUP_message and fills the rest of the buffer with NULs, so that no
// tail of an earlier, longer message stays behind the terminator.
void StoreMessage(const char* text);
// "Flash write failed: <region> does not read back."
void StoreFlashWriteFailure(const char* region);
