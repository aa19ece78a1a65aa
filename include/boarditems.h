/* boarditems.h: the item plug-in boarditems32.dll, for the tuning hosts that load it.

   The host provides the item library ZORVA.dll with one export, Register. It loads
   boarditems32.dll (32-bit) with LoadLibrary; while the plug-in attaches it calls Register
   once per public item, in chain order, with the item's three callbacks. From then on the
   host reads and changes items only through them: describe fills an ITEM_INFO, get and set
   take an ITEM_STATUS. Call them from one thread at a time, and not after FreeLibrary.
   doc/items.md lists every item; doc/host-guide.md walks through a host.

   C89 and C++. The layouts are those of the 32-bit plug-in (checked below when compiled for
   32-bit x86). */
#ifndef BOARDKIT_BOARDITEMS_H
#define BOARDKIT_BOARDITEMS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define ITEM_CDECL __cdecl
#define ITEM_STDCALL __stdcall
#else
#define ITEM_CDECL
#define ITEM_STDCALL
#endif

typedef unsigned int ITEM_U32; /* 32 bits on every Windows compiler */
typedef int ITEM_S32;

/* Item id: bits 31-24 group, 23-16 type, 15-0 index. */
#define ITEM_ID_GROUP(id) ((unsigned)(((id) >> 24) & 0xFFu))
#define ITEM_ID_TYPE(id) ((unsigned)(((id) >> 16) & 0xFFu))
#define ITEM_ID_INDEX(id) ((unsigned)((id) & 0xFFFFu))

/* The 40-byte descriptor the describe callback copies into the host's buffer. `minimum`
   holds a signed decimal exponent in bits 31-24 and a signed 24-bit mantissa in bits 23-0;
   value k of a range (k = 0 .. count-1) is (mantissa + k * step) * 10^exponent. */
typedef struct ITEM_INFO {
  ITEM_U32 id;
  const char* name;  /* NUL-terminated ASCII, or null */
  ITEM_U32 flags;
  ITEM_U32 default_value;
  ITEM_U32 minimum;
  ITEM_U32 step;
  ITEM_U32 count;    /* values of the range, or entries of option_texts */
  const char* const* option_texts; /* `count` entries (null: value not offered), or null */
  ITEM_U32 low_limit;  /* sensors: lowest reading, else 0 */
  ITEM_U32 high_limit; /* sensors: highest reading, else 0 */
} ITEM_INFO;

/* The first 32 bytes of the record the host passes to get and set; the plug-in never
   touches the reserved words. */
typedef struct ITEM_STATUS {
  ITEM_S32 status;
  ITEM_U32 reserved0;
  ITEM_U32 value;       /* read (get) or to apply (set) */
  ITEM_U32 operation;   /* set: ITEM_OP_ bits */
  ITEM_U32 reserved1;
  ITEM_U32 reserved2;
  ITEM_U32 buffer_size; /* bytes at `buffer`; after a list get, the bytes written */
  ITEM_U32* buffer;     /* type 0x0D items: 32-bit words, ended by 0xFFFFFFFF */
} ITEM_STATUS;

/* ITEM_STATUS.status */
#define ITEM_STATUS_INVALID (-1)            /* the item gave no answer */
#define ITEM_STATUS_FAILED 0
#define ITEM_STATUS_OK 1
#define ITEM_STATUS_UNSUPPORTED 2
#define ITEM_STATUS_DEFAULT 0x20            /* with ITEM_STATUS_OK: value equals the default */
#define ITEM_STATUS_BUFFER_TOO_SMALL 0x40

/* ITEM_STATUS.operation (set) */
#define ITEM_OP_SAVE 0x1u  /* store in the BIOS setting, effective from the next boot */
#define ITEM_OP_APPLY 0x2u /* apply to the hardware now */

/* ITEM_INFO.flags */
#define ITEM_FLAG_INTERNAL 0x04000000u /* never registered; a host does not see it */
#define ITEM_FLAG_ATTR_08 0x08000000u
#define ITEM_FLAG_ATTR_20 0x20000000u
#define ITEM_FLAG_ATTR_40 0x40000000u

/* One callback of an item: cdecl, one pointer (an ITEM_INFO buffer for describe, an
   ITEM_STATUS for get and set). */
typedef void(ITEM_CDECL* ITEM_CALLBACK)(void* record);

/* The registration entry the host's ZORVA.dll exports: stdcall, undecorated name "Register",
   called during the plug-in's attach with describe, get and set. The result is not looked at. */
typedef int(ITEM_STDCALL* ITEM_REGISTER_FN)(ITEM_CALLBACK describe, ITEM_CALLBACK get, ITEM_CALLBACK set);
int ITEM_STDCALL Register(ITEM_CALLBACK describe, ITEM_CALLBACK get, ITEM_CALLBACK set);

/* The plug-in's own exports main, mainA and mainW (stdcall, four 32-bit arguments) do nothing. */
typedef void(ITEM_STDCALL* ITEM_MAIN_FN)(ITEM_U32, ITEM_U32, ITEM_U32, ITEM_U32);

/* Layouts (C89-compatible static asserts). */
typedef char item_assert_u32_size[sizeof(ITEM_U32) == 4 ? 1 : -1];
#if defined(_M_IX86) || defined(__i386__)
typedef char item_assert_info_size[sizeof(ITEM_INFO) == 40 ? 1 : -1];
typedef char item_assert_info_offsets[offsetof(ITEM_INFO, id) == 0 && offsetof(ITEM_INFO, name) == 4 &&
                                              offsetof(ITEM_INFO, flags) == 8 &&
                                              offsetof(ITEM_INFO, default_value) == 12 &&
                                              offsetof(ITEM_INFO, minimum) == 16 && offsetof(ITEM_INFO, step) == 20 &&
                                              offsetof(ITEM_INFO, count) == 24 &&
                                              offsetof(ITEM_INFO, option_texts) == 28 &&
                                              offsetof(ITEM_INFO, low_limit) == 32 &&
                                              offsetof(ITEM_INFO, high_limit) == 36
                                          ? 1
                                          : -1];
typedef char item_assert_status_size[sizeof(ITEM_STATUS) == 32 ? 1 : -1];
typedef char item_assert_status_offsets[offsetof(ITEM_STATUS, status) == 0 && offsetof(ITEM_STATUS, value) == 8 &&
                                                offsetof(ITEM_STATUS, operation) == 12 &&
                                                offsetof(ITEM_STATUS, buffer_size) == 24 &&
                                                offsetof(ITEM_STATUS, buffer) == 28
                                            ? 1
                                            : -1];
#endif

#ifdef __cplusplus
}
#endif

#endif /* BOARDKIT_BOARDITEMS_H */
