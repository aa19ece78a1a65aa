// Reading a native shared library's exported symbols from its ELF dynamic symbol table
// (elf_exports.h).
#include "elf_exports.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testsupport {

// Loads the whole library, walks its section headers for dynamic symbol tables and gathers the
// names from each table's linked string table. The set sorts the names and merges duplicates.
// Table reads after the header go through a bounds check that throws on a cut-off file.
std::set<std::string> ElfExportedSymbols(const std::filesystem::path& library) {
  std::ifstream in(library, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto fail = [&](const char* why) {
    return std::runtime_error(library.string() + ": " + why);
  };
  if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
      file[EI_CLASS] != ELFCLASS64)
    throw fail("not a 64-bit ELF file");
  auto at = [&](uint64_t offset, uint64_t size) {
    // Subtracting avoids the wrap-around that offset + size could have; the first test keeps the
    // subtraction from going below zero.
    if (offset > file.size() || size > file.size() - offset) throw fail("truncated");
    return file.data() + offset;
  };
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof(header));
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), at(header.e_shoff, sizeof(Elf64_Shdr) * header.e_shnum),
              sizeof(Elf64_Shdr) * header.e_shnum);

  std::set<std::string> names;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM) continue;
    if (section.sh_link >= sections.size()) throw fail("bad string table link");
    const Elf64_Shdr& strings = sections[section.sh_link];
    const char* text = at(strings.sh_offset, strings.sh_size);
    size_t count = section.sh_size / sizeof(Elf64_Sym);
    for (size_t i = 0; i < count; ++i) {
      Elf64_Sym symbol;
      // Copied out because a file offset need not be aligned for the struct.
      std::memcpy(&symbol, at(section.sh_offset + i * sizeof(Elf64_Sym), sizeof(symbol)),
                  sizeof(symbol));
      // Weak symbols pass as well as global ones.
      bool global = ELF64_ST_BIND(symbol.st_info) != STB_LOCAL;
      // Undefined symbols are imports, and a name offset beyond the string table would read
      // outside it.
      if (symbol.st_shndx == SHN_UNDEF || !global || symbol.st_name >= strings.sh_size) continue;
      names.insert(text + symbol.st_name);
    }
  }
  return names;
}

}  // namespace testsupport
