// The bundle's C headers agree with the deliverables' own: every status code, flag and
// operation bit the same number, the records the same fields at the same offsets, and the
// functions declared with the same types (a C header's prototype is a redeclaration of the
// deliverable's, which the compiler refuses when they differ). Built, not run: a difference
// fails the build. In the i686 build the layouts are also the plug-in's real ones.
#include <cstddef>

#include "items/framework/item_types.h"
#include "platform/hwax/hwax.h"
#include "platform/zorva/zorva.h"
#include "updater/flup_exports.h"
#include "updater/status_codes.h"

// The deliverables' values, taken before the C header's macros of the same names exist.
namespace ours {
constexpr int32_t kStatus[] = {ITEM_STATUS_INVALID, ITEM_STATUS_FAILED, ITEM_STATUS_OK, ITEM_STATUS_UNSUPPORTED,
                               ITEM_STATUS_DEFAULT, ITEM_STATUS_BUFFER_TOO_SMALL};
constexpr uint32_t kBits[] = {ITEM_OP_SAVE, ITEM_OP_APPLY, ITEM_FLAG_INTERNAL, ITEM_FLAG_ATTR_08, ITEM_FLAG_ATTR_20,
                              ITEM_FLAG_ATTR_40};
using Info = ::ITEM_INFO;
using Status = ::ITEM_STATUS;
}  // namespace ours

namespace caller {
#include "include/boarditems.h"
}  // namespace caller
#include "include/flashagent.h"

static_assert(ours::kStatus[0] == ITEM_STATUS_INVALID && ours::kStatus[1] == ITEM_STATUS_FAILED &&
              ours::kStatus[2] == ITEM_STATUS_OK && ours::kStatus[3] == ITEM_STATUS_UNSUPPORTED &&
              ours::kStatus[4] == ITEM_STATUS_DEFAULT && ours::kStatus[5] == ITEM_STATUS_BUFFER_TOO_SMALL);
static_assert(ours::kBits[0] == ITEM_OP_SAVE && ours::kBits[1] == ITEM_OP_APPLY && ours::kBits[2] == ITEM_FLAG_INTERNAL &&
              ours::kBits[3] == ITEM_FLAG_ATTR_08 && ours::kBits[4] == ITEM_FLAG_ATTR_20 &&
              ours::kBits[5] == ITEM_FLAG_ATTR_40);

#define SAME_FIELD(A, B, field) (offsetof(A, field) == offsetof(B, field) && sizeof(A::field) == sizeof(B::field))
static_assert(sizeof(ours::Info) == sizeof(caller::ITEM_INFO) && SAME_FIELD(ours::Info, caller::ITEM_INFO, id) &&
              SAME_FIELD(ours::Info, caller::ITEM_INFO, name) && SAME_FIELD(ours::Info, caller::ITEM_INFO, flags) &&
              SAME_FIELD(ours::Info, caller::ITEM_INFO, default_value) &&
              SAME_FIELD(ours::Info, caller::ITEM_INFO, minimum) && SAME_FIELD(ours::Info, caller::ITEM_INFO, step) &&
              SAME_FIELD(ours::Info, caller::ITEM_INFO, count) &&
              SAME_FIELD(ours::Info, caller::ITEM_INFO, option_texts) &&
              SAME_FIELD(ours::Info, caller::ITEM_INFO, low_limit) &&
              SAME_FIELD(ours::Info, caller::ITEM_INFO, high_limit));
static_assert(sizeof(ours::Status) == sizeof(caller::ITEM_STATUS) &&
              SAME_FIELD(ours::Status, caller::ITEM_STATUS, status) &&
              SAME_FIELD(ours::Status, caller::ITEM_STATUS, value) &&
              SAME_FIELD(ours::Status, caller::ITEM_STATUS, operation) &&
              SAME_FIELD(ours::Status, caller::ITEM_STATUS, buffer_size) &&
              SAME_FIELD(ours::Status, caller::ITEM_STATUS, buffer));
#undef SAME_FIELD
// The host's entry as the plug-in calls it.
static_assert(sizeof(caller::ITEM_CALLBACK) == sizeof(ZORVA_CALLBACK));
[[maybe_unused]] constexpr int (BK_STDCALL* kRegister)(ZORVA_CALLBACK, ZORVA_CALLBACK, ZORVA_CALLBACK) = &caller::Register;

static_assert(FLUP_STATUS_SUCCESS == STATUS_SUCCESS && FLUP_STATUS_PLATFORM_MISMATCH == STATUS_PLATFORM_MISMATCH &&
              FLUP_STATUS_MODEL_MISMATCH == STATUS_MODEL_MISMATCH &&
              FLUP_STATUS_CUSTOMER_MISMATCH == STATUS_CUSTOMER_MISMATCH &&
              FLUP_STATUS_ROM_ID_REJECTED == STATUS_ROM_ID_REJECTED &&
              FLUP_STATUS_FLASH_NOT_INTACT == STATUS_FLASH_NOT_INTACT && FLUP_STATUS_NOT_FOUND == STATUS_NOT_FOUND &&
              FLUP_STATUS_DRIVER_ERROR == STATUS_DRIVER_ERROR &&
              FLUP_STATUS_BUFFER_TOO_SMALL == STATUS_BUFFER_TOO_SMALL &&
              FLUP_STATUS_CALLER_REJECTED == STATUS_CALLER_REJECTED && FLUP_STATUS_NOT_CAPSULE == STATUS_NOT_CAPSULE &&
              FLUP_STATUS_CAPSULE_LOAD_FAILED == STATUS_CAPSULE_LOAD_FAILED &&
              FLUP_STATUS_SECURITY_FAILED == STATUS_SECURITY_FAILED && FLUP_STATUS_BAD_REQUEST == STATUS_BAD_REQUEST);
static_assert(FLUP_FLAG_NO_IDENTITY_CHECK == FLAG_NO_IDENTITY_CHECK && FLUP_FLAG_DIRECT_FLASH == FLAG_DIRECT_FLASH &&
              FLUP_FLAG_PARTIAL_UPDATE == FLAG_PARTIAL_UPDATE && FLUP_FLAG_WRITE_FV_BACKUP == FLAG_WRITE_FV_BACKUP &&
              FLUP_FLAG_CLEAR_NVRAM == FLAG_CLEAR_NVRAM && FLUP_FLAG_WRITE_FV_US_MAIN == FLAG_WRITE_FV_US_MAIN &&
              FLUP_FLAG_NO_INTACT_CHECK == FLAG_NO_INTACT_CHECK && FLUP_FLAG_SET_FTM_ACTIVE == FLAG_SET_FTM_ACTIVE &&
              FLUP_FLAG_CHECK_ONLY == FLAG_CHECK_ONLY);
static_assert(sizeof(FLASH_COMMAND_RECORD) == sizeof(HWAX_PROGRESS_RECORD));
// The callback the library hands the record to, as the driver calls it.
static_assert(sizeof(FLUP_PROGRESS_CALLBACK) == sizeof(HWAX_PROGRESS_FN));
