// How boardctl shows items and records: the text a person reads and the JSON a program reads.
//
// The JSON shapes are the documented interface (docs/boardctl.md): every number a JSON
// number (an id too, with its "0x%08X" text beside it as `id_hex`), keys in a fixed order.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "item_records.h"

namespace boardctl {

using Json = nlohmann::ordered_json;

std::string FormatId(uint32_t id);   // "0x00060001"
std::string FormatHex(uint32_t v);   // "0x40"
std::string StatusName(int32_t status);  // "OK", "OK+DEFAULT", "UNSUPPORTED", ..., "unknown"
// "status 1 OK", "status 0x21 OK+DEFAULT": the codes as the item interface writes them, -1 to 2
// in decimal, the bit combinations (0x21, 0x40) in hex.
std::string StatusText(int32_t status);
std::string OperationName(uint32_t operation);  // "SAVE", "SAVE+APPLY", "none", "SAVE+0x8"
std::string ItemLabel(const ItemInfo& info);    // 0x00060001 "Item flag"
// j[key] = id as a number, j[key + "_hex"] = "0x%08X".
void PutId(Json& j, uint32_t id, const std::string& key = "id");

// The descriptor as a few indented lines: type, flags, default, range, options, limits.
std::string DescribeItem(const ItemInfo& info);
Json ItemInfoJson(const ItemInfo& info);

}  // namespace boardctl
