// A state directory's commit record as a killed run or an attacker with write access to the
// board's folder would leave it: the input is the record's text, then (after a NUL byte) the
// bytes of the patch file its staging folder .txn-1-1 holds. The board's folder also holds a
// 4 KiB flash.bin, a link "linked.bin" to a file outside it and a link "files" to a folder
// outside it. Recovery must carry the record out whole or set it aside, and never touch what
// lies outside the folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vboard/state_transaction.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFlashSize = 4096;

struct Place {
  fs::path root, board, outside;
};

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "commit record: %s\n", what.c_str());
  std::abort();
}

char g_root[] = "/tmp/fuzz-commit-record-XXXXXX";

const Place& Folder() {
  static const Place place = [] {
    Place p;
    if (!::mkdtemp(g_root)) Finding("no scratch folder");
    p.root = g_root;
    p.board = p.root / "board";
    p.outside = p.root / "outside";
    fs::create_directories(p.board);
    fs::create_directories(p.outside);
    Write(p.outside / "victim", "outside");
    fs::create_symlink(p.outside / "victim", p.board / "linked.bin");
    fs::create_directory_symlink(p.outside, p.board / "files");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(g_root, ec);
    });
    return p;
  }();
  return place;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Place& p = Folder();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  Write(p.board / "flash.bin", std::string(kFlashSize, '\xFF'));
  fs::create_directories(p.board / ".txn-1-1");
  Write(p.board / ".txn-1-1" / "variables.json", "{}");
  if (nul != std::string::npos) Write(p.board / ".txn-1-1" / ".patch-flash.bin", input.substr(nul + 1));
  Write(p.board / ".commit", input.substr(0, nul));

  try {
    vboard::RecoverStateDirectory(p.board);
  } catch (const vboard::CommittedChangeError& e) {
    Finding(std::string("a checked record could not be carried out: ") + e.what());
  } catch (const std::exception& e) {
    Finding(std::string("recovery threw: ") + e.what());
  }

  if (Read(p.outside / "victim") != "outside") Finding("the file outside the board was written");
  size_t outside_entries = 0;
  for (const auto& entry : fs::directory_iterator(p.outside)) (void)entry, ++outside_entries;
  if (outside_entries != 1) Finding("something was moved or made outside the board");
  if (!fs::is_symlink(p.board / "linked.bin") || !fs::is_symlink(p.board / "files"))
    Finding("a link of the board was replaced");
  std::error_code ec;
  if (fs::exists(p.board / "flash.bin") && fs::file_size(p.board / "flash.bin", ec) != kFlashSize)
    Finding("flash.bin changed size");
  // Nothing of the record is left but the record itself when it was set aside; the next
  // input starts from the board's links alone.
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(p.board)) {
    const std::string name = entry.path().filename().string();
    if (name == ".commit" || name.rfind(".txn-", 0) == 0) Finding("recovery left " + name);
    if (name != "linked.bin" && name != "files") made.push_back(entry.path());
  }
  for (const fs::path& file : made) fs::remove_all(file, ec);
  return 0;
}
