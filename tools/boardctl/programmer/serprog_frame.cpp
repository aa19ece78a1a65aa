// Finding one serprog frame at the front of a connection's bytes (serprog_frame.h).
#include "serprog_frame.h"

namespace serprog {

const CommandShape* FindCommand(uint8_t command) {
  for (const CommandShape& shape : kCommands)
    if (shape.command == command) return &shape;
  return nullptr;
}

Parsed ParseFrame(const uint8_t* bytes, size_t size, const Limits& limits) {
  Parsed parsed;
  if (size == 0) return parsed;
  const CommandShape* shape = FindCommand(bytes[0]);
  if (!shape) return {ParseResult::kUnknown, 1, {}};
  const size_t header = 1u + shape->parameter_bytes;
  if (size < header) return parsed;
  Frame& frame = parsed.frame;
  frame.command = bytes[0];
  frame.parameters = bytes + 1;
  size_t length = header;
  if (shape->command == kSpiOperation) {
    frame.write_length = Field(bytes + 1, 3);
    frame.read_length = Field(bytes + 4, 3);
    if (frame.write_length > limits.max_write || frame.read_length > limits.max_read)
      return {ParseResult::kPastMaxima, header, frame};
    length += frame.write_length;
    if (size < length) return {};
    frame.data = bytes + header;
  }
  parsed.result = ParseResult::kFrame;
  parsed.consumed = length;
  return parsed;
}

}  // namespace serprog
