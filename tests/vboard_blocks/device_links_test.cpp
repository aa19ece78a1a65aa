// Links between devices: bound by the board when it is built, a missing required link stops
// the build with the device and the link named, an optional one stays null, and a link may
// point at a device registered after its owner.
#include <gtest/gtest.h>

#include <vector>

#include "platform/vboard/board.h"
#include "platform/vboard/device_registry.h"
#include "platform/vboard/devices/spi_flash.h"
#include "platform/vboard/profile_source.h"

namespace {

struct Absent : vboard::Device {
  static constexpr const char* kName = "absent_chip";
  void attach(vboard::Board&) override {}
};

// A device that is not the flash chip but claims its name.
struct Impostor : vboard::Device {
  static constexpr const char* kName = "spi_flash";
  void attach(vboard::Board&) override {}
};

struct Driver : vboard::Device {
  vboard::OptionalLink<vboard::SpiFlash> flash{this, "flash"};
  vboard::OptionalLink<Absent> spare{this, "spare"};
  vboard::SpiFlash* flash_at_attach = nullptr;
  void attach(vboard::Board&) override { flash_at_attach = flash.get(); }
};

struct NeedsAbsent : vboard::Device {
  vboard::Link<Absent> chip{this, "chip"};
  void attach(vboard::Board&) override {}
};

struct NeedsImpostor : vboard::Device {
  vboard::Link<Impostor> flash{this, "flash"};
  void attach(vboard::Board&) override {}
};

template <class T>
std::unique_ptr<vboard::Device> Make(vboard::Board&) {
  return std::make_unique<T>();
}

// The board's own devices with `extra` built first (index 0) or last.
std::vector<vboard::DeviceEntry> DevicesWith(vboard::DeviceEntry extra, bool first) {
  std::vector<vboard::DeviceEntry> list;
  if (first) list.push_back(extra);
  for (const vboard::DeviceEntry* d = vboard::RegisteredDevices(); d->name; ++d) list.push_back(*d);
  if (!first) list.push_back(extra);
  list.push_back({nullptr, nullptr});
  return list;
}

std::string BuildError(vboard::DeviceEntry extra) {
  std::vector<vboard::DeviceEntry> list = DevicesWith(extra, false);
  try {
    vboard::Board board(vboard::DefaultProfile(), "test", {}, list.data());
  } catch (const vboard::ProfileError& e) {
    return e.what();
  }
  return "built";
}

TEST(DeviceLinks, AreBoundBeforeAttachAndToDevicesRegisteredLater) {
  for (bool first : {false, true}) {
    std::vector<vboard::DeviceEntry> list = DevicesWith({"driver", &Make<Driver>}, first);
    vboard::Board board(vboard::DefaultProfile(), "test", {}, list.data());
    auto* driver = dynamic_cast<Driver*>(board.device("driver"));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->flash.get(), board.find<vboard::SpiFlash>()) << (first ? "built first" : "built last");
    EXPECT_EQ(driver->flash_at_attach, first ? nullptr : driver->flash.get())
        << "attach() sees the devices built before it";
    EXPECT_FALSE(driver->spare) << "an optional link to an absent device stays null";
  }
}

TEST(DeviceLinks, AMissingOrMistypedRequiredLinkStopsTheBuildNamingDeviceAndLink) {
  EXPECT_EQ(BuildError({"needs_absent", &Make<NeedsAbsent>}),
            "test: device \"needs_absent\": link \"chip\" needs the device \"absent_chip\", which this board does "
            "not have");
  EXPECT_EQ(BuildError({"needs_impostor", &Make<NeedsImpostor>}),
            "test: device \"needs_impostor\": link \"flash\": the device \"spi_flash\" is not of the type the link "
            "needs");
}

}  // namespace
