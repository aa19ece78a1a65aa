// The vendor GUID of the BIOS setup variables ("Setup" and the fan variables) as the board's
// variable store keys them.
#pragma once

#include "platform/vboard/devices/variable_store.h"

namespace boardkit_test {

inline const vboard::Guid kSetupGuid = vboard::parse_guid("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");

}  // namespace boardkit_test
