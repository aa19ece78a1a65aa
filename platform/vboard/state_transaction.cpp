// The redo log of a state directory: staging, the commit record, roll-forward and cleanup.
#include "state_transaction.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "board.h"
#include "state_lock.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

constexpr const char* kCommitRecord = ".commit";
constexpr const char* kStagingPrefix = ".txn-";

StateTransaction*& ActiveSlot() {
  static StateTransaction* active = nullptr;
  return active;
}

long ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return ::getpid();
#endif
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Whether two regular files hold the same bytes.
bool SameContents(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (!fs::is_regular_file(b, ec)) return false;
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 16), q(1 << 16);
  while (x && y) {
    x.read(p.data(), std::streamsize(p.size()));
    y.read(q.data(), std::streamsize(q.size()));
    if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), size_t(x.gcount())) != 0) return false;
  }
  return true;
}

// Makes a staged file durable before the record that names it is written.
bool SyncFile(const fs::path& file) {
#if !defined(_WIN32)
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
#else
  (void)file;
  return true;
#endif
}

void SyncDirectory(const fs::path& dir) {
#if !defined(_WIN32)
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  (void)dir;
#endif
}

// Carries out a commit record: every step may already have been done by a run killed on
// the way, so each is done only if still needed.
void Apply(const fs::path& dir, const nlohmann::json& record) {
  const fs::path staging = dir / record.at("staging").get<std::string>();
  std::error_code ec;
  for (const auto& name : record.at("replace")) {
    const fs::path from = staging / name.get<std::string>();
    if (!fs::exists(from, ec)) continue;
    fs::rename(from, dir / name.get<std::string>(), ec);
    if (ec) throw std::runtime_error((dir / name.get<std::string>()).string() + ": cannot write: " + ec.message());
  }
  for (const auto& name : record.at("remove")) fs::remove(dir / name.get<std::string>(), ec);
  SyncDirectory(dir);
  fs::remove_all(staging, ec);
  fs::remove(dir / kCommitRecord, ec);
}

}  // namespace

bool IsBookkeeping(const std::string& name) {
  return name == kLockFileName || StartsWith(name, kCommitRecord) || StartsWith(name, kStagingPrefix) ||
         name.find(".tmp-") != std::string::npos;
}

bool NeedsRecovery(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsBookkeeping(name) && name != kLockFileName) return true;
  }
  return false;
}

void RecoverStateDirectory(const fs::path& dir) {
  std::error_code ec;
  const fs::path record_file = dir / kCommitRecord;
  if (fs::is_regular_file(record_file, ec)) {
    std::ifstream in(record_file, std::ios::binary);
    nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
    // The record is written whole by a rename; one that does not parse was never committed.
    if (!record.is_discarded() && record.is_object() && record.contains("staging")) {
      try {
        Apply(dir, record);
      } catch (const nlohmann::json::exception&) {
      }
    }
  }
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsBookkeeping(name) && name != kLockFileName) leftovers.push_back(entry.path());
  }
  for (const fs::path& p : leftovers) fs::remove_all(p, ec);
}

StateTransaction::StateTransaction(fs::path dir) : dir_(std::move(dir)) {
  static std::mt19937 random{std::random_device{}()};
  staging_ = dir_ / (std::string(kStagingPrefix) + std::to_string(ProcessId()) + "-" +
                     std::to_string(random() % 1000000));
  std::error_code ec;
  fs::remove_all(staging_, ec);
  fs::create_directory(staging_, ec);
  if (ec) throw std::runtime_error(staging_.string() + ": cannot create: " + ec.message());
}

StateTransaction::~StateTransaction() {
  if (ActiveSlot() == this) ActiveSlot() = nullptr;
  if (!done_) {
    std::error_code ec;
    fs::remove_all(staging_, ec);
  }
}

StateTransaction* StateTransaction::Active() { return ActiveSlot(); }

void StateTransaction::set_active(bool on) { ActiveSlot() = on ? this : nullptr; }

bool StateTransaction::commit() {
  std::error_code ec;
  nlohmann::json replace = nlohmann::json::array(), remove = nlohmann::json::array();
  std::set<std::string> staged;
  std::vector<fs::path> unchanged;
  for (const auto& entry : fs::directory_iterator(staging_)) {
    const std::string name = entry.path().filename().string();
    if (IsBookkeeping(name) || !entry.is_regular_file()) continue;
    staged.insert(name);
    if (SameContents(entry.path(), dir_ / name))
      unchanged.push_back(entry.path());
    else
      replace.push_back(name);
  }
  for (const fs::path& p : unchanged) fs::remove(p, ec);
  std::set<std::string> gone = removed_;
  if (replace_everything_)
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (!IsBookkeeping(name)) gone.insert(name);
    }
  for (const std::string& name : gone)
    if (!staged.count(name) && fs::exists(dir_ / name, ec)) remove.push_back(name);

  done_ = true;
  if (replace.empty() && remove.empty()) {
    fs::remove_all(staging_, ec);
    return false;
  }
  for (const auto& name : replace)
    if (!SyncFile(staging_ / name.get<std::string>())) {
      fs::remove_all(staging_, ec);
      throw std::runtime_error((dir_ / name.get<std::string>()).string() + ": cannot write (sync failed)");
    }
  SyncDirectory(staging_);
  const nlohmann::json record = {{"staging", staging_.filename().string()}, {"replace", replace}, {"remove", remove}};
  try {
    WriteFileAtomic(dir_ / kCommitRecord, record.dump() + "\n");
  } catch (...) {
    fs::remove_all(staging_, ec);
    throw;
  }
  Apply(dir_, record);
  return true;
}

void RemoveStateFile(const fs::path& file) {
  StateTransaction* active = StateTransaction::Active();
  if (active && file.parent_path() == active->staging()) {
    active->remove(file.filename().string());
    return;
  }
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace vboard
