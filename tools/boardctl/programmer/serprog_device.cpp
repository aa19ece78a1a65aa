// The programmer's answers to serprog frames (serprog_device.h).
#include "serprog_device.h"

#include <algorithm>
#include <cstring>

namespace serprog {

namespace {

constexpr uint32_t kOpDelayBytes = 5;  // what a delay takes in the operation buffer

void PutField(std::vector<uint8_t>& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// A maximum of 2^24 is sent as 0.
uint32_t MaximumField(uint32_t value) { return value >= (1u << 24) ? 0 : value; }

}  // namespace

Device::Device(SpiTarget& target, DeviceSettings settings)
    : target_(target), settings_(settings), spi_hz_(settings.max_spi_hz) {}

std::vector<uint8_t> Device::CommandMap() {
  std::vector<uint8_t> map(32, 0);
  for (const CommandShape& shape : kCommands) map[shape.command / 8] |= uint8_t(1u << (shape.command % 8));
  return map;
}

size_t Device::consume(const uint8_t* bytes, size_t size, std::vector<uint8_t>& reply, bool& close,
                       size_t reply_limit) {
  size_t used = 0;
  while (used < size && !close && reply.size() < reply_limit) {
    const Parsed parsed = ParseFrame(bytes + used, size - used, settings_.limits);
    switch (parsed.result) {
      case ParseResult::kIncomplete:
        return used;
      case ParseResult::kUnknown:
        reply.push_back(kNak);
        break;
      case ParseResult::kPastMaxima:
        reply.push_back(kNak);
        close = true;
        break;
      case ParseResult::kFrame:
        answer(parsed.frame, reply);
        break;
    }
    used += parsed.consumed;
  }
  return used;
}

void Device::spi_operation(const Frame& frame, std::vector<uint8_t>& reply) {
  if (!pins_enabled_) {
    reply.push_back(kNak);
    return;
  }
  reply.push_back(kAck);
  const size_t at = reply.size();
  reply.resize(at + frame.read_length);
  target_.transfer(frame.data, frame.write_length, reply.data() + at, frame.read_length);
  // The bits of the frame, clocked at the set rate.
  const uint64_t bits = (uint64_t(frame.write_length) + frame.read_length) * 8;
  target_.pass(bits * 1'000'000'000 / spi_hz_);
}

void Device::answer(const Frame& frame, std::vector<uint8_t>& reply) {
  const uint8_t* p = frame.parameters;
  switch (frame.command) {
    case kNop:
      reply.push_back(kAck);
      return;
    case kSyncNop:
      reply.push_back(kNak);
      reply.push_back(kAck);
      return;
    case kQueryInterface:
      reply.push_back(kAck);
      PutField(reply, kInterfaceVersion, 2);
      return;
    case kQueryCommandMap: {
      reply.push_back(kAck);
      const std::vector<uint8_t> map = CommandMap();
      reply.insert(reply.end(), map.begin(), map.end());
      return;
    }
    case kQueryName: {
      reply.push_back(kAck);
      char name[16] = {};
      std::memcpy(name, settings_.name, strnlen(settings_.name, sizeof name));
      reply.insert(reply.end(), name, name + sizeof name);
      return;
    }
    case kQuerySerialBuffer:
      reply.push_back(kAck);
      PutField(reply, 0xFFFF, 2);
      return;
    case kQueryBusTypes:
      reply.push_back(kAck);
      reply.push_back(kBusSpi);
      return;
    case kQueryOpBuffer:
      reply.push_back(kAck);
      PutField(reply, settings_.op_buffer_size, 2);
      return;
    case kQueryWriteMax:
      reply.push_back(kAck);
      PutField(reply, MaximumField(settings_.limits.max_write), 3);
      return;
    case kQueryReadMax:
      reply.push_back(kAck);
      PutField(reply, MaximumField(settings_.limits.max_read), 3);
      return;
    case kOpBufferInit:
      op_buffer_used_ = 0;
      op_buffer_delay_us_ = 0;
      reply.push_back(kAck);
      return;
    case kOpBufferDelay:
      if (op_buffer_used_ + kOpDelayBytes > settings_.op_buffer_size) {
        reply.push_back(kNak);
        return;
      }
      op_buffer_used_ += kOpDelayBytes;
      op_buffer_delay_us_ += Field(p, 4);
      reply.push_back(kAck);
      return;
    case kOpBufferExecute:
      // Executing empties the buffer, whatever it held.
      target_.pass(op_buffer_delay_us_ * 1000);
      op_buffer_used_ = 0;
      op_buffer_delay_us_ = 0;
      reply.push_back(kAck);
      return;
    case kSetBusType:
      reply.push_back(p[0] & kBusSpi ? kAck : kNak);
      return;
    case kSetSpiFrequency: {
      const uint32_t requested = Field(p, 4);
      if (requested == 0) {
        reply.push_back(kNak);
        return;
      }
      spi_hz_ = std::min(requested, settings_.max_spi_hz);
      reply.push_back(kAck);
      PutField(reply, spi_hz_, 4);
      return;
    }
    case kSetPinState:
      pins_enabled_ = p[0] != 0;
      reply.push_back(kAck);
      return;
    case kSpiOperation:
      spi_operation(frame, reply);
      return;
    default:
      // Every command of the table has its case above.
      reply.push_back(kNak);
      return;
  }
}

}  // namespace serprog
