// The export surface: the seventeen data objects and five functions (and nothing else), the
// version query, caller admission and fresh statics per load.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "updater/status_codes.h"
#include "updater_harness.h"

namespace {

using testsupport::FlashAgentPath;
using testsupport::UpdaterHarness;

// Defined global symbols of the library's dynamic symbol table.
std::set<std::string> DynamicExports(const std::string& path) {
  // The whole library is read into memory and its ELF structures are used in place, so every
  // offset taken from a header is relative to the start of elf, and the string must outlive the
  // pointers below.
  std::ifstream in(path, std::ios::binary);
  const std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(elf.data());
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(elf.data() + eh->e_shoff);
  std::set<std::string> names;
  // Sections are found by type, not by name. For the dynamic symbol table, sh_link is the index of
  // the section holding its strings, and each st_name is an offset into that section.
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM) continue;
    const char* strtab = elf.data() + sh[sh[i].sh_link].sh_offset;
    const auto* sym = reinterpret_cast<const Elf64_Sym*>(elf.data() + sh[i].sh_offset);
    for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k)
      if (sym[k].st_shndx != SHN_UNDEF && ELF64_ST_BIND(sym[k].st_info) == STB_GLOBAL &&
          std::strncmp(strtab + sym[k].st_name, "__odr_asan", 10) != 0)  // sanitizer builds
        names.insert(strtab + sym[k].st_name);
  }
  return names;
}

// dladdr1 with RTLD_DL_SYMENT hands back the ELF symbol entry matching the address, whose st_size
// is the size the library was linked with. A failed lookup gives 0, which matches no size in the
// tables below and so fails the comparison.
size_t SymbolSize(void* address) {
  Dl_info info;
  void* extra = nullptr;
  if (dladdr1(address, &info, &extra, RTLD_DL_SYMENT) == 0 || extra == nullptr) return 0;
  return static_cast<const ElfW(Sym)*>(extra)->st_size;
}

// size is the whole array in the library, not the length of value: "09/28/2024" has 10 characters
// in a 12-byte object, leaving two zero bytes.
struct TextObject {
  const char* name;
  size_t size;
  const char* value;
};

// size also picks the width of the read in the test: 1 reads a single byte, anything else reads
// four.
struct WordObject {
  const char* name;
  size_t size;
  uint32_t value;
};

constexpr TextObject kTexts[] = {
    {"FLUP_mb", 16, "QV-N215L-T3-K8"},        {"FLUP_customer", 4, "SI"},
    {"FLUP_major_version", 4, "34"},          {"FLUP_minor_version", 4, "10"},
    {"FLUP_date", 12, "09/28/2024"},          {"FLUP_Model_String", 16, "QV-N215L-T3 K8"},
    {"FLUP_message", 160, ""},
};

constexpr WordObject kWords[] = {
    {"FLUP_hardware_compatible_version", 4, 1}, {"FLUP_flash_size", 4, 0x01000000},
    {"FLUP_caller_id", 4, 0xFFFFFFFF},          {"FLUP_systemflag", 4, 6},
    {"FLUP_pmbase", 4, 0x1800},                 {"FLUP_A_S5_Pkg", 4, 7},
    {"FLUP_logo", 4, 1},                        {"FLUP_product", 1, 0},
    {"FLUP_boot_block_version", 4, 0},          {"FLUP_block_count", 4, 0},
};

TEST(Exports, OnlyTheFlupSurfaceIsExported) {
  std::set<std::string> expected = {"FLUP_check_bios_sw_version", "FLUP_check_bios_image",
                                    "FLUP_update_bios_firmware", "FLUP_get_bios_image",
                                    "FLUP_platform_specific_update_pre_check"};
  for (const TextObject& t : kTexts) expected.insert(t.name);
  for (const WordObject& w : kWords) expected.insert(w.name);
  EXPECT_EQ(DynamicExports(FlashAgentPath()), expected);
}

TEST(Exports, DataObjectsHaveTheirSizesAndInitialValues) {
  UpdaterHarness flup;
  for (const TextObject& t : kTexts) {
    SCOPED_TRACE(t.name);
    char* p = static_cast<char*>(flup.symbol(t.name));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SymbolSize(p), t.size);
    EXPECT_STREQ(p, t.value);
    // Starts at the terminator and runs to the end of the object, so stale bytes behind the string
    // are caught. For the empty FLUP_message this covers all 160 bytes.
    for (size_t i = std::strlen(t.value); i < t.size; ++i) EXPECT_EQ(p[i], 0) << "pad byte " << i;
  }
  for (const WordObject& w : kWords) {
    SCOPED_TRACE(w.name);
    void* p = flup.symbol(w.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SymbolSize(p), w.size);
    // A four-byte read of a one-byte object would take in its neighbours, so the width follows the
    // table.
    const uint32_t value = w.size == 1 ? *static_cast<uint8_t*>(p) : *static_cast<uint32_t*>(p);
    EXPECT_EQ(value, w.value);
  }
}

// Three objects are moved off their initial values before the reload. Without that, a reload that
// kept the old statics would pass as well.
TEST(Exports, EveryLoadStartsOnFreshStatics) {
  UpdaterHarness flup;
  flup.set_caller_id(0x0102);
  flup.object<uint32_t>("FLUP_block_count") = 77;
  std::strcpy(&flup.object<char>("FLUP_message"), "left over");
  flup.reload();
  EXPECT_EQ(flup.caller_id(), 0xFFFFFFFFu);
  EXPECT_EQ(flup.block_count(), 0u);
  EXPECT_EQ(flup.message(), "");
}

TEST(Exports, VersionQueryAnswersFourAndTouchesNoHardware) {
  UpdaterHarness flup;
  EXPECT_EQ(flup.sw_version(), 4u);
  EXPECT_TRUE(flup.board().trace().events().empty());
}

struct AdmissionCase {
  uint32_t id;
  bool admitted;
};

class Admission : public ::testing::TestWithParam<AdmissionCase> {};

// The upper half of the id must not matter: 0xABCD0200 is admitted like 0x0200, and 0x00010201 is
// rejected like 0x0201.
TEST_P(Admission, OnlyTheLowSixteenBitsDecide) {
  UpdaterHarness flup;
  flup.set_caller_id(GetParam().id);
  // A nonzero start value makes the reset visible, for admitted and rejected callers alike.
  flup.object<uint32_t>("FLUP_block_count") = 5;
  // 16 MiB plus 4 KiB of zeros.
  std::vector<uint8_t> not_a_capsule(0x1001000, 0);
  const uint32_t status = flup.check(not_a_capsule);
  EXPECT_EQ(flup.block_count(), 0u) << "the counter is reset before the admission test";
  if (GetParam().admitted) {
    // Admission is all that is tested here, so an admitted caller may end with any other status.
    EXPECT_NE(status, STATUS_CALLER_REJECTED);
  } else {
    EXPECT_EQ(status, STATUS_CALLER_REJECTED);
    EXPECT_TRUE(flup.board().trace().events().empty()) << "a rejected caller touches no hardware";
    EXPECT_EQ(flup.message(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    CallerIds, Admission,
    ::testing::Values(AdmissionCase{0xFFFFFFFF, false}, AdmissionCase{0x0000, false},
                      AdmissionCase{0x0201, false}, AdmissionCase{0x0301, false},
                      AdmissionCase{0x0101, true}, AdmissionCase{0x0102, true},
                      AdmissionCase{0x01FF, true}, AdmissionCase{0x0200, true},
                      AdmissionCase{0x0202, true}, AdmissionCase{0x2101, true},
                      AdmissionCase{0x0300, true}, AdmissionCase{0xABCD0200, true},
                      AdmissionCase{0x12340100, true}, AdmissionCase{0x00010201, false}));

// A message shorter than the one before it leaves no tail of it behind its terminator.
TEST(Exports, MessagesAreNulPaddedToTheEndOfTheBuffer) {
  UpdaterHarness flup;
  auto* message = &flup.object<char>("FLUP_message");
  std::memset(message, 'x', 160);
  std::vector<uint8_t> buffer(0x01000000);
  uint32_t length = 0x01000000;
  ASSERT_EQ(flup.get_image(buffer.data(), &length), STATUS_SUCCESS);
  const std::string text = "Image read successfully completed.";
  EXPECT_EQ(std::string(message, text.size()), text);
  EXPECT_TRUE(std::all_of(message + text.size(), message + 160, [](char c) { return c == 0; }));
}

}  // namespace
