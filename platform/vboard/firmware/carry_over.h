// What the BIOS keeps from the installed firmware when it installs a capsule itself (the
// pending capsule of a BIOS-flash update, installed at the next restart): the "BSA_" block
// of FV_US_MAIN and the records of the record store other than "SICF". These are the board's
// own data (serial number, asset tag, MAC address), which a new image must not wipe.
//
// Both work on 16 MiB images and check every length they read; when a carry-over cannot
// apply safely it does nothing and the new image's bytes stand.
#pragma once

#include <cstdint>

namespace vboard::firmware {

// Copies the installed "BSA_" data over the image's when both blocks exist and have the
// same length. Returns whether it copied.
bool CarryOverBsa(const uint8_t* installed, uint8_t* image);

// Rewrites the image's record store as: installed header, installed records except "SICF",
// the image's "SICF" record, 0xFF to 16 KiB. Returns false (image unchanged) when the image
// brings no "SICF" record, either store is malformed, or the result would not fit.
bool MergeRecordStore(const uint8_t* installed, uint8_t* image);

}  // namespace vboard::firmware
