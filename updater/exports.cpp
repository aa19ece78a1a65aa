// The exported data objects with their initial values, and the two exports that are pure
// surface: the version query and the capsule check (the update procedure in check-only
// mode behind a caller admission test).
#include "flup_exports.h"

#include "caller_class.h"
#include "messages.h"
#include "status_codes.h"

extern "C" {

char FLUP_mb[16] = "QV-N215L-T3-K8";
char FLUP_customer[4] = "SI";
char FLUP_major_version[4] = "34";
char FLUP_minor_version[4] = "10";
uint32_t FLUP_hardware_compatible_version = 1;
char FLUP_date[12] = "09/28/2024";
uint32_t FLUP_flash_size = 0x01000000;
uint32_t FLUP_caller_id = 0xFFFFFFFF;
uint32_t FLUP_systemflag = 6;
char FLUP_Model_String[16] = "QV-N215L-T3 K8";
uint32_t FLUP_pmbase = 0x1800;
uint32_t FLUP_A_S5_Pkg = 7;
uint32_t FLUP_logo = 1;
uint8_t FLUP_product = 0;
uint32_t FLUP_boot_block_version = 0;
uint32_t FLUP_block_count = 0;
char FLUP_message[kFlupMessageSize] = {};

uint32_t FLUP_check_bios_sw_version(void) { return 4; }

uint32_t FLUP_check_bios_image(void* image, uintptr_t callback, uint32_t flags) {
  FLUP_block_count = 0;
  if (!CallerAdmitted(FLUP_caller_id)) return STATUS_CALLER_REJECTED;
  const uint32_t status = FLUP_update_bios_firmware(image, callback, flags | FLAG_CHECK_ONLY);
  if (status == STATUS_SUCCESS) StoreMessage(kMsgValidationCompleted);
  return status;
}

}  // extern "C"
