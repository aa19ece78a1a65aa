// FirmwareSpecFromJson (firmware_profile.h): the profile's "firmware" object, key by key.
#include "firmware_profile.h"

#include "firmware/flash_layout.h"
#include "platform/vboard/profile.h"

namespace vboard {

using namespace firmware;

namespace {

uint8_t SmallByte(const ProfileNode& node) {
  return static_cast<uint8_t>(node.unsigned_value(0xFF));
}

RomIdBlock RomIdFromJson(const ProfileNode& node, RomIdBlock id) {
  node.expect_object({"offset", "model", "customer", "platform", "byte11"});
  if (node.has("offset")) id.offset = static_cast<uint32_t>(node["offset"].unsigned_value(kFlashSize));
  if (node.has("model")) id.model = node["model"].text();
  if (node.has("customer")) id.customer = node["customer"].text();
  if (node.has("platform")) id.platform = node["platform"].text();
  if (node.has("byte11")) id.byte11 = SmallByte(node["byte11"]);
  return id;
}

uint32_t TagFromJson(const ProfileNode& node) {
  if (node.json().is_string() && node.json().get<std::string>().size() == 4 &&
      node.json().get<std::string>().rfind("0x", 0) != 0) {
    std::string t = node.text();
    char text[5] = {t[0], t[1], t[2], t[3], 0};
    return TagOf(text);
  }
  return static_cast<uint32_t>(node.unsigned_value(0xFFFFFFFF));
}

}  // namespace

FirmwareSpec FirmwareSpecFromJson(const ProfileNode& node) {
  node.expect_object({"rom_id", "extra_rom_ids", "me_version", "me_manifest_offset", "bsa",
                      "bsa_offset", "records", "record_store_header", "unsigned_regions",
                      "revisions"});
  FirmwareSpec spec;
  if (node.has("rom_id")) {
    ProfileNode id = node["rom_id"];
    if (id.json().is_boolean()) {
      if (!id.boolean()) spec.rom_ids.clear();
    } else {
      spec.rom_ids[0] = RomIdFromJson(id, spec.rom_ids[0]);
    }
  }
  if (node.has("extra_rom_ids")) {
    ProfileNode list = node["extra_rom_ids"];
    list.expect_array();
    for (size_t i = 0; i < list.size(); ++i) spec.rom_ids.push_back(RomIdFromJson(list.at(i), {}));
  }
  if (node.has("me_version")) {
    ProfileNode me = node["me_version"];
    if (me.json().is_boolean() && !me.boolean()) {
      spec.me_version.reset();
    } else {
      std::string text = me.text();
      try {
        spec.me_version = ParseMeVersion(text);
      } catch (const std::invalid_argument& e) {
        me.fail(e.what());
      }
    }
  }
  if (node.has("me_manifest_offset"))
    spec.me_manifest_offset =
        static_cast<uint32_t>(node["me_manifest_offset"].unsigned_value(0x500000 - 16));
  if (node.has("bsa")) {
    ProfileNode bsa = node["bsa"];
    if (bsa.json().is_boolean()) {
      if (!bsa.boolean()) spec.bsa_data.reset();
    } else {
      spec.bsa_data = bsa.hex_bytes();
    }
  }
  if (node.has("bsa_offset"))
    spec.bsa_offset = static_cast<uint32_t>(node["bsa_offset"].unsigned_value(0x40000));
  if (node.has("record_store_header")) {
    spec.record_store_header = node["record_store_header"].hex_bytes();
    if (spec.record_store_header.size() != kRecordHeaderSize)
      node["record_store_header"].fail("the record store header is 8 bytes");
  }
  if (node.has("records")) {
    ProfileNode list = node["records"];
    list.expect_array();
    spec.records.clear();
    for (size_t i = 0; i < list.size(); ++i) {
      ProfileNode rec = list.at(i);
      rec.expect_object({"tag", "data"});
      spec.records.push_back({TagFromJson(rec["tag"]), rec.has("data") ? rec["data"].hex_bytes()
                                                                       : std::vector<uint8_t>{}});
    }
  }
  if (node.has("unsigned_regions")) {
    ProfileNode list = node["unsigned_regions"];
    list.expect_array();
    for (size_t i = 0; i < list.size(); ++i) {
      std::string name = list.at(i).text();
      if (!FindRegion(name)) list.at(i).fail("no region \"" + name + "\" in the flash map");
      spec.unsigned_regions.insert(name);
    }
  }
  if (node.has("revisions")) {
    ProfileNode map = node["revisions"];
    map.expect_object();
    for (auto it = map.json().begin(); it != map.json().end(); ++it) {
      ProfileNode value(*it, map.pointer() + "/" + it.key());
      if (!FindRegion(it.key())) value.fail("no region \"" + it.key() + "\" in the flash map");
      spec.revisions[it.key()] = static_cast<uint32_t>(value.unsigned_value(0xFFFFFFFF));
    }
  }
  return spec;
}

}  // namespace vboard
