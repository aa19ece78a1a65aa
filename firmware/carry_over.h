// What the BIOS keeps from the installed firmware when it installs a capsule itself (the
// pending capsule of a BIOS-flash update, installed at the next restart): the "BSA_" block
// of FV_US_MAIN and the records of the record store other than "SICF". These are the board's
// own data (serial number, asset tag, MAC address), which a new image must not wipe.
//
// Both work on 16 MiB images and check every length they read; when a carry-over cannot
// apply safely it does nothing and the new image's bytes stand. Each also comes in a form that
// only reads both images and hands back what it would write, for callers that keep the new
// image read-only (the flash tool's plan of an update).
#pragma once

#include <cstdint>
#include <optional>

namespace firmware {

// Copies the installed "BSA_" data over the image's when both blocks exist and have the
// same length. Returns whether it copied.
bool CarryOverBsa(const uint8_t* installed, uint8_t* image);

// What CarryOverBsa copies: `length` bytes from flash offset `from` of the installed image
// to flash offset `to` of the new one.
struct BsaCarry {
  uint32_t from = 0, to = 0, length = 0;
};
std::optional<BsaCarry> FindBsaCarry(const uint8_t* installed, const uint8_t* image);

// Rewrites the image's record store as: installed header, installed records except "SICF",
// the image's "SICF" record, 0xFF to 16 KiB. Returns false (image unchanged) when the image
// brings no "SICF" record, either store is malformed, or the result would not fit.
bool MergeRecordStore(const uint8_t* installed, uint8_t* image);

// The store MergeRecordStore writes, into `store` (kRecordStoreSize bytes) instead of the
// image. On false the image's store stands and `store` holds nothing of use.
bool MergedRecordStore(const uint8_t* installed, const uint8_t* image, uint8_t* store);

}  // namespace firmware
