// The serprog protocol as `boardctl board programmer` receives it from a client: the frame
// parser and the programmer's answers, on a chip that touches every byte it is given.
//
// Input: one byte that sets how the stream is cut into reads (1 to 256 bytes each, as TCP
// may deliver it), then the stream. The bytes are fed the way the server feeds them: what a
// read brought is appended to what is pending, the whole frames are answered, the rest waits.
//
// Checked after every read: the programmer used no more than it was given, what it left is
// the start of a frame that is not yet whole, and it closed only after a NAK.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "serprog_device.h"
#include "serprog_frame.h"

namespace {

// Reads every byte written and fills every byte read, so ASan sees any frame that the
// parser measured wrong.
struct TouchingChip : serprog::SpiTarget {
  void transfer(const uint8_t* out, size_t out_length, uint8_t* in, size_t in_length) override {
    for (size_t i = 0; i < out_length; ++i) sum += out[i];
    for (size_t i = 0; i < in_length; ++i) in[i] = uint8_t(sum + i);
  }
  void pass(uint64_t ns) override { time_ns += ns; }
  uint32_t sum = 0;
  uint64_t time_ns = 0;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = size_t(data[0]) + 1;
  data += 1;
  size -= 1;
  TouchingChip chip;
  serprog::DeviceSettings settings;
  settings.limits = {0x400, 0x800};  // small maxima, so that inputs reach past them
  settings.op_buffer_size = 64;
  serprog::Device device(chip, settings);
  std::vector<uint8_t> pending, reply;
  bool close = false;
  for (size_t at = 0; at < size && !close; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    pending.insert(pending.end(), data + at, data + at + n);
    reply.clear();
    const size_t used = device.consume(pending.data(), pending.size(), reply, close, 0x1000);
    Check(used <= pending.size());
    Check(reply.empty() || reply[0] == serprog::kAck || reply[0] == serprog::kNak);
    if (close) Check(!reply.empty() && reply.back() == serprog::kNak);
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(used));
    if (!close && reply.size() < 0x1000 && !pending.empty())
      Check(serprog::ParseFrame(pending.data(), pending.size(), settings.limits).result ==
            serprog::ParseResult::kIncomplete);
  }
  return 0;
}
