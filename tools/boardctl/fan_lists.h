// The fan items whose values are lists, in the form people use them:
//   get "V FAN Multi Source Switch" --fan N        fan N's temperature sources, by item name
//   set "V FAN Multi Source Switch" FAN SOURCE...   fan FAN follows SOURCEs (names or ids)
//   set "SIO Fan Source" FAN CELSIUS [FAN CELSIUS...]   (fan index, temperature) pairs
// The host builds the list the item reads (ended by 0xFFFFFFFF) from these arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace boardctl {

class Session;

inline constexpr uint32_t kMultiSourceSwitchId = 0x040D002B;
inline constexpr uint32_t kSioFanSourceId = 0x04060022;

inline bool IsFanList(uint32_t id) { return id == kMultiSourceSwitchId || id == kSioFanSourceId; }

int RunFanSourcesGet(Session& s, size_t index, uint32_t fan);
// `first` is the set command's VALUE, `rest` the words after it.
// Fans, source counts and fed temperatures outside what the chip takes are refused (exit
// 2); with `force` the fed temperature's low byte and any fan index are sent, and warned about.
int RunFanListSet(Session& s, size_t index, const std::string& first, const std::vector<std::string>& rest,
                  bool force);

}  // namespace boardctl
