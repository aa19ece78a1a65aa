// The symbols a native shared library exports, read from its ELF dynamic symbol table.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace testsupport {

// Names of the defined, globally visible dynamic symbols of `library` (64-bit ELF).
// Throws std::runtime_error when the file is not one.
std::set<std::string> ElfExportedSymbols(const std::filesystem::path& library);

}  // namespace testsupport
