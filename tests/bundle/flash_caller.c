/* A flash tool in C89 as the bundle's header and import library serve one: it opens a fresh
   virtual board through the driver stand-in's control call, reads the installed image with
   FLUP_get_bios_image and checks what the library answers. Run under Wine beside the
   bundle's FlashAgent DLL and the build's HWAX.dll.

     flash_caller.exe BOARD_DIR */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "flashagent.h"

/* The driver stand-in's control call (HWAX.dll), which a real driver does not need. */
__declspec(dllimport) int HwaxOpenBoard(const char* dir);

static int passed, failures;

static void expect(int ok, const char* what) {
  printf("%s  %s\n", ok ? "ok  " : "FAIL", what);
  if (ok)
    ++passed;
  else
    ++failures;
}

int main(int argc, char** argv) {
  FLUP_U32 length = FLUP_FLASH_SIZE;
  FLUP_U32 status;
  unsigned char* image;
  if (argc < 2 || HwaxOpenBoard(argv[1]) != 1) {
    printf("FAIL  HwaxOpenBoard\n");
    return 1;
  }
  expect(FLUP_check_bios_sw_version() == 4, "FLUP_check_bios_sw_version is 4");
  expect(strcmp(FLUP_mb, "QV-N215L-T3-K8") == 0, "FLUP_mb through the data import");
  expect(FLUP_caller_id == 0xFFFFFFFFu, "FLUP_caller_id starts at 0xFFFFFFFF");
  image = (unsigned char*)malloc(FLUP_FLASH_SIZE);
  if (image == NULL) return 1;
  status = FLUP_get_bios_image(image, &length);
  printf("      FLUP_get_bios_image: 0x%08X \"%s\", %u bytes\n", status, FLUP_message, length);
  expect(status == FLUP_STATUS_SUCCESS, "FLUP_get_bios_image succeeds");
  expect(strcmp(FLUP_message, "Image read successfully completed.") == 0, "its message");
  /* The BIOS part starts at 0x500000; the bytes below it are not copied. */
  expect(image[0x500000] != 0xFF || image[0xFFFFFF] != 0xFF, "the BIOS part holds the firmware");
  free(image);
  printf("%d passed, %d failed\n", passed, failures);
  return failures ? 1 : 0;
}
