// The record store: 16 KiB at flash offset 0x564000 in FV_BACKUP. An 8-byte header, then
// records of a 32-bit tag, a 32-bit size S and S data bytes padded to a multiple of 4; a tag
// 0xFFFFFFFF (erased flash) ends the list.
//
// The merge keeps the installed header and records and takes only the "SICF" record from the
// new image.
#pragma once

#include <cstdint>

// Rewrites the image's record store as: the installed header, the installed records except
// "SICF" in their order, the image's "SICF" record, 0xFF to the end. Answers whether it did;
// it does not when the image has no "SICF" record, when either store holds a record that
// runs past the block, when the merged records would not fit, or when no scratch buffer can
// be had. The image is unchanged whenever it answers no.
bool MergeRecordStore(const uint8_t* installed, uint8_t* rom_image);
