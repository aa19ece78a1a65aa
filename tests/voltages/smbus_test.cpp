// The SMBus routines on the board's host controller and its devices: the port sequence of a
// transaction, the errors a controller reports, a controller that stays in use, and a board
// whose configuration window cannot be mapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board_setup.h"
#include "items/hardware/access_status.h"
#include "items/hardware/smbus.h"
#include "platform/vboard/devices/rail_offsets.h"
#include "platform/vboard/devices/voltage_regulator.h"
#include "platform/vboard/profile.h"

namespace {

using nlohmann::json;

// Each test starts without a base, as a freshly loaded plug-in does.
vboard::Board& Board(const json& patch = json::object()) {
  SmbusBase = 0;
  return testsupport::OpenFreshBoard(patch);
}

json Faults(std::initializer_list<json> rules) {
  json list = json::array();
  for (const json& rule : rules) list.push_back(rule);
  return {{"faults", list}};
}

// "r 0xEFA0" / "w 0xEFA0 0xBF": the port accesses, in order.
std::vector<std::string> PortAccesses(vboard::Board& b) {
  std::vector<std::string> out;
  for (const vboard::TraceEvent& e : b.trace().events()) {
    if (e.op == "GetPortVal") out.push_back("r " + e.args["port"].get<std::string>());
    if (e.op == "SetPortVal") out.push_back("w " + e.args["port"].get<std::string>() + " " + e.args["value"].get<std::string>());
  }
  return out;
}

std::vector<std::string> Decoded(vboard::Board& b) {
  std::vector<std::string> out;
  for (const vboard::TraceEvent& e : b.trace().of("smbus_controller")) out.push_back(e.args["text"]);
  return out;
}

TEST(Smbus, TheBaseComesFromFunction31_4Register0x20) {
  vboard::Board& b = Board({{"smbus_controller", {{"io_base", "0x5040"}}}});
  EXPECT_EQ(SmbusFindBase(), 0x5040u);
  const auto maps = b.trace().of("MapPhysToLin");
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].args["address"], "0xC0000000");
  EXPECT_EQ(maps[0].args["length"], 0x100000);
  EXPECT_TRUE(b.memory().open_mappings().empty());
}

// The whole exchange of a byte read, byte for byte: claim, command and address, start, one
// completion poll (delay port, status), the data, the finishing read, release.
TEST(Smbus, AReadIsThisPortSequence) {
  vboard::Board& b = Board();
  b.find<vboard::VoltageRegulator>()->set_reg(vboard::VoltageRegulator::kCore, vboard::VoltageRegulator::kVid, 0x47);
  SmbusBase = 0xEFA0;
  b.trace().clear();
  EXPECT_EQ(SmbusReadByte(0x21, 0x25), 0x47);
  EXPECT_EQ(PortAccesses(b), (std::vector<std::string>{
                                 "r 0xEFA0", "r 0xEFA0", "w 0xEFA0 0xBF",           // claim: free, then in use
                                 "w 0xEFA3 0x25", "w 0xEFA4 0x43",                  // command, address | read
                                 "w 0xEFA2 0x8", "w 0xEFA2 0x48",                   // byte data, start
                                 "r 0xED", "r 0xEFA0",                               // completion poll
                                 "r 0xEFA5",                                        // data 0
                                 "r 0xEFA0", "w 0xEFA0 0xBF",                       // finish
                                 "r 0xEFAD", "w 0xEFAD 0x0", "w 0xEFA0 0x40",       // release
                             }));
  EXPECT_EQ(Decoded(b), std::vector<std::string>{"SMBus read byte 0x21 reg 0x25 = 0x47"});
}

TEST(Smbus, AWriteIsThisPortSequence) {
  vboard::Board& b = Board();
  SmbusBase = 0xEFA0;
  b.trace().clear();
  EXPECT_EQ(SmbusWriteByte(0x10, 0x03, 0x85), kAccessSuccess);
  EXPECT_EQ(PortAccesses(b), (std::vector<std::string>{
                                 "r 0xEFA0", "r 0xEFA0", "w 0xEFA0 0xBF",
                                 "w 0xEFA3 0x3", "w 0xEFA4 0x20", "w 0xEFA5 0x85",  // command, address, data 0
                                 "w 0xEFA2 0x8", "w 0xEFA2 0x48",
                                 "r 0xED", "r 0xEFA0",
                                 "r 0xEFA0", "w 0xEFA0 0xBF",
                                 "r 0xEFAD", "w 0xEFAD 0x0", "w 0xEFA0 0x40",
                             }));
  EXPECT_EQ(b.find<vboard::RailOffsets>()->reg(3), 0x85);
  EXPECT_EQ(Decoded(b), std::vector<std::string>{"SMBus write byte 0x10 reg 0x03 = 0x85"});
}

// A NACK, a collision or a failure is a device error; a read then answers 0, and the
// controller is released all the same.
TEST(Smbus, ErrorsAreDeviceErrorsAndReadsAnswerZero) {
  struct Case {
    json patch;
    uint8_t slave;
    const char* decoded;
  } cases[] = {
      {json::object(), 0x30, "SMBus read byte 0x30 reg 0x01: no device (NACK)"},
      {Faults({{{"op", "smbus.collision"}}}), 0x21, "SMBus read to 0x21: bus collision"},
      {Faults({{{"op", "smbus.failed"}, {"address", "0x21"}}}), 0x21, "SMBus read to 0x21: failed"},
  };
  for (const Case& c : cases) {
    vboard::Board& b = Board(c.patch);
    EXPECT_EQ(SmbusReadByte(c.slave, 0x01), 0) << c.decoded;
    EXPECT_EQ(SmbusWriteByte(c.slave, 0x01, 5), kAccessDeviceError) << c.decoded;
    const auto decoded = Decoded(b);
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(decoded[0], c.decoded);
    EXPECT_EQ(PortAccesses(b).back(), "w 0xEFA0 0x40") << "released";
  }
}

// A transaction that never completes: 0x6000 completion polls, then 0x3FFF finishing
// reads, a device error, and no wall-clock wait.
TEST(Smbus, NoCompletionRunsOutTheBoundedPolls) {
  vboard::Board& b = Board(Faults({{{"op", "smbus.no_completion"}, {"count", 1}}}));
  SmbusBase = 0xEFA0;
  b.trace().clear();
  EXPECT_EQ(SmbusWriteByte(0x21, 0x24, 0), kAccessDeviceError);
  const auto ports = PortAccesses(b);
  EXPECT_EQ(std::count(ports.begin(), ports.end(), "r 0xED"), 0x6000);
  EXPECT_EQ(std::count(ports.begin(), ports.end(), "r 0xEFA0"), 2 + 0x6000 + 0x3FFF);
  EXPECT_EQ(SmbusWriteByte(0x21, 0x24, 0), kAccessSuccess) << "the release gave the controller back";
}

// Stuck in use: 1000 polls 1 ms apart on the virtual clock, then the transaction goes ahead.
TEST(Smbus, AControllerStuckInUseIsTakenOverAfter1000Polls) {
  vboard::Board& b = Board(Faults({{{"op", "smbus.in_use"}, {"count", 1000}}}));
  b.find<vboard::VoltageRegulator>()->set_reg(vboard::VoltageRegulator::kCore, vboard::VoltageRegulator::kOffset, 0xF6);
  SmbusBase = 0xEFA0;
  const uint64_t start = b.clock().now();
  EXPECT_EQ(SmbusReadByte(0x21, 0x23), 0xF6);
  EXPECT_GE(b.clock().now() - start, 1000u);
  b.faults().clear();
  b.faults().add(vboard::Faults::parse({{"op", "smbus.in_use"}}));  // for ever
  b.trace().clear();
  EXPECT_EQ(SmbusReadByte(0x21, 0x23), 0xF6);
  const auto ports = PortAccesses(b);
  EXPECT_EQ(std::count(ports.begin(), ports.end(), "r 0xEFA0"), 1000 + 1 + 1 + 1);
}

TEST(Smbus, WithoutABaseNoPortIsTouched) {
  vboard::Board& b = Board(Faults({{{"op", "MapPhysToLin"}, {"address", "0xC0000000"}}}));
  EXPECT_EQ(SmbusReadByte(0x21, 0x25), 0);
  EXPECT_EQ(SmbusWriteByte(0x21, 0x25, 0x50), kAccessDeviceError);
  EXPECT_EQ(SmbusBase, 0u);
  EXPECT_TRUE(PortAccesses(b).empty());
  EXPECT_EQ(b.find<vboard::VoltageRegulator>()->reg(vboard::VoltageRegulator::kCore, vboard::VoltageRegulator::kVid), 0x47);
}

}  // namespace
