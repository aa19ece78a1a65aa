// The redo log of a state directory: staging, the commit record, roll-forward and cleanup.
#include "state_transaction.h"

#include <cerrno>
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

#include "board_errors.h"
#include "file_io.h"
#include "programmer_hold.h"
#include "state_lock.h"

namespace fs = std::filesystem;

namespace vboard {

namespace {

constexpr const char* kCommitRecord = ".commit";
constexpr const char* kStagingPrefix = ".txn-";
constexpr const char* kPatchPrefix = ".patch-";  // inside a staging directory
constexpr const char* kSetAsidePrefix = ".rejected-commit-";
constexpr const char* kStateFolder = "files";

StateStepHook g_step_hook = nullptr;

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
  StateStep("fsync", file);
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
  StateStep("fsync", dir);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  (void)dir;
#endif
}

// Calls `visit` with every entry of a state directory (or a staging directory), folders
// walked, leaving out our own bookkeeping and whatever lies inside it.
template <class Visit>
void ForEachStateEntry(const fs::path& dir, Visit visit) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (IsBookkeeping(it->path().filename().string())) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    visit(*it);
  }
}

// The regular files of a state directory (or a staging directory), as paths relative to it.
std::vector<fs::path> StateFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  ForEachStateEntry(dir, [&](const fs::directory_entry& entry) {
    std::error_code ec;
    if (entry.is_regular_file(ec)) files.push_back(entry.path().lexically_relative(dir));
  });
  return files;
}

// A patch file: for each range its offset and size (64-bit little-endian) and its bytes.
void PutLe64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(char(v >> (8 * i)));
}

uint64_t GetLe64(const char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(uint8_t(p[i])) << (8 * i);
  return v;
}

// Writes the ranges of PATCH into TARGET in place and makes them durable.
void ApplyPatch(const fs::path& patch, const fs::path& target) {
  std::ifstream in(patch, std::ios::binary);
  std::fstream out(target, std::ios::binary | std::ios::in | std::ios::out);
  if (!in || !out) throw std::runtime_error(target.string() + ": cannot write");
  const uint64_t target_size = fs::file_size(target);
  std::vector<char> bytes;
  char head[16];
  while (in.read(head, sizeof head)) {
    const uint64_t offset = GetLe64(head), size = GetLe64(head + 8);
    if (offset > target_size || size > target_size - offset)
      throw std::runtime_error(target.string() + ": a patch range lies outside the file");
    bytes.resize(size);
    if (!in.read(bytes.data(), std::streamsize(size)))
      throw std::runtime_error(patch.string() + ": cut short");
    out.seekp(std::streamoff(offset));
    out.write(bytes.data(), std::streamsize(size));
  }
  out.flush();
  if (!out) throw std::runtime_error(target.string() + ": cannot write");
  out.close();
  if (!SyncFile(target)) throw std::runtime_error(target.string() + ": cannot write (sync failed)");
}

// A name a commit record may hold: a plain file name of the state, or one inside the state's
// own folder files/; never a path that leads elsewhere, nor our own bookkeeping.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
         name.find('\0') == std::string::npos && !IsBookkeeping(name);
}

bool IsStateName(const std::string& name) {
  const size_t slash = name.find('/');
  if (slash == std::string::npos) return IsPlainName(name);
  return name.compare(0, slash, kStateFolder) == 0 && slash == std::strlen(kStateFolder) &&
         IsPlainName(name.substr(slash + 1));
}

// Why a parsed commit record cannot be carried out as it stands, or empty when it can.
std::string RecordProblem(const nlohmann::json& record) {
  if (!record.is_object()) return "is not a JSON object";
  const auto staging = record.find("staging");
  if (staging == record.end() || !staging->is_string()) return "names no staging folder";
  const std::string name = staging->get<std::string>();
  if (!StartsWith(name, kStagingPrefix) || name.find_first_of("/\\:") != std::string::npos ||
      name.find('\0') != std::string::npos)
    return "names \"" + name + "\" as its staging folder, which is not one of this board's";
  for (const char* list : {"replace", "remove"}) {
    const auto names = record.find(list);
    if (names == record.end() || !names->is_array()) return std::string("has no \"") + list + "\" list of names";
    for (const auto& entry : *names)
      if (!entry.is_string() || !IsStateName(entry.get<std::string>()))
        return std::string("names ") + entry.dump() + " in \"" + list + "\", which is not a file of this board";
  }
  if (const auto patch = record.find("patch"); patch != record.end()) {
    if (!patch->is_array()) return "has a \"patch\" that is not a list";
    for (const auto& entry : *patch) {
      const bool from_ok = entry.is_object() && entry.contains("from") && entry["from"].is_string() &&
                           StartsWith(entry["from"].get<std::string>(), kPatchPrefix) &&
                           entry["from"].get<std::string>().find_first_of("/\\:") == std::string::npos;
      const bool file_ok = entry.is_object() && entry.contains("file") && entry["file"].is_string() &&
                           IsStateName(entry["file"].get<std::string>());
      if (!from_ok || !file_ok) return "names " + entry.dump() + " in \"patch\", which is not a file of this board";
    }
  }
  return {};
}

// A folder of the state that is a symbolic link would take a save outside the board's folder.
void RefuseLinkedFolder(const fs::path& dir, const fs::path& folder) {
  std::error_code ec;
  if (folder != dir && fs::is_symlink(fs::symlink_status(folder, ec)))
    throw ProfileError(folder.string() + ": a symbolic link; a board keeps its state in plain files and folders "
                       "inside its directory (replace the link by a folder)");
}

// Carries out a checked commit record: every step may already have been done by a run killed
// on the way, so each is done only if still needed.
void Apply(const fs::path& dir, const nlohmann::json& record) {
  const fs::path staging = dir / record.at("staging").get<std::string>();
  std::error_code ec;
  // A patch file is removed with the staging directory, after it was written in full.
  if (record.contains("patch"))
    for (const auto& p : record.at("patch")) {
      const fs::path from = staging / p.at("from").get<std::string>();
      if (fs::exists(from, ec)) ApplyPatch(from, dir / p.at("file").get<std::string>());
    }
  for (const auto& name : record.at("replace")) {
    const fs::path from = staging / name.get<std::string>();
    if (!fs::exists(fs::symlink_status(from, ec))) continue;
    const fs::path to = dir / name.get<std::string>();
    RefuseLinkedFolder(dir, to.parent_path());
    if (to.parent_path() != dir) fs::create_directories(to.parent_path(), ec);
    StateStep("rename", to);
    fs::rename(from, to, ec);
    if (ec)
      throw CommittedChangeError(to.string() + ": cannot write: " + ec.message() +
                                 "; the change is recorded, and the next run on the board completes it");
    if (to.parent_path() != dir) SyncDirectory(to.parent_path());
  }
  for (const auto& name : record.at("remove")) {
    const fs::path gone = dir / name.get<std::string>();
    RefuseLinkedFolder(dir, gone.parent_path());
    if (fs::exists(fs::symlink_status(gone, ec))) {
      StateStep("unlink", gone);
      fs::remove(gone, ec);
    }
    // A folder of the state (files/) left empty goes with its last file.
    const fs::path folder = gone.parent_path();
    if (folder != dir && fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_empty(folder, ec)) {
      StateStep("unlink", folder);
      fs::remove(folder, ec);
    }
  }
  SyncDirectory(dir);
  if (fs::exists(fs::symlink_status(staging, ec))) {
    StateStep("unlink", staging);
    fs::remove_all(staging, ec);
  }
  StateStep("unlink", dir / kCommitRecord);
  fs::remove(dir / kCommitRecord, ec);
}

// Where a record that cannot be carried out is put aside: DIR/.rejected-commit-<n>, the
// first free n.
fs::path SetAsideName(const fs::path& dir) {
  std::error_code ec;
  for (int n = 1;; ++n) {
    fs::path aside = dir / (std::string(kSetAsidePrefix) + std::to_string(n));
    if (!fs::exists(fs::symlink_status(aside, ec))) return aside;
  }
}

}  // namespace

bool IsLockFile(const std::string& name) {
  return name == kLockFileName || name == kLockQueueFileName || name == kOldWriterQueueFileName ||
         name == kProgrammerLockFileName;
}

bool IsBookkeeping(const std::string& name) {
  return IsLockFile(name) || StartsWith(name, kCommitRecord) || StartsWith(name, kStagingPrefix) ||
         StartsWith(name, kPatchPrefix) || StartsWith(name, kSetAsidePrefix) ||
         name.find(".tmp-") != std::string::npos;
}

namespace {

// Bookkeeping that recovery leaves where it is: the locks, and records put aside for a person.
bool Kept(const std::string& name) { return IsLockFile(name) || StartsWith(name, kSetAsidePrefix); }

}  // namespace

bool NeedsRecovery(const fs::path& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsBookkeeping(name) && !Kept(name)) return true;
  }
  return false;
}

bool HasCommitRecord(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(dir / kCommitRecord, ec));
}

std::vector<std::string> RecoverStateDirectory(const fs::path& dir) {
  std::vector<std::string> notes;
  std::error_code ec;
  const fs::path record_file = dir / kCommitRecord;
  if (HasCommitRecord(dir)) {
    std::ifstream in(record_file, std::ios::binary);
    nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
    in.close();
    // The record is written whole by a rename; one that does not parse was never committed.
    if (!record.is_discarded()) {
      if (std::string problem = RecordProblem(record); problem.empty()) {
        Apply(dir, record);
      } else {
        // Not a record this system wrote: carrying it out could touch files outside the board.
        const fs::path aside = SetAsideName(dir);
        StateStep("rename", aside);
        fs::rename(record_file, aside, ec);
        notes.push_back(record_file.string() + ": a commit record that " + problem + "; it was not carried out" +
                        (ec ? " (and could not be put aside: " + ec.message() + ")"
                            : " and is kept as " + aside.filename().string()));
      }
    }
  }
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsBookkeeping(name) && !Kept(name)) leftovers.push_back(entry.path());
  }
  for (const fs::path& p : leftovers) {
    StateStep("unlink", p);
    fs::remove_all(p, ec);
  }
  return notes;
}

void RefuseSymlinks(const fs::path& dir) {
  ForEachStateEntry(dir, [](const fs::directory_entry& entry) {
    std::error_code ec;
    if (entry.is_symlink(ec))
      throw ProfileError(entry.path().string() + ": a symbolic link; a board keeps its state in plain files and "
                         "folders inside its directory (replace the link by what it points to)");
  });
}

void SetStateStepHook(StateStepHook hook) { g_step_hook = hook; }

void StateStep(const char* step, const fs::path& path) {
  if (g_step_hook) g_step_hook(step, path);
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

void StateTransaction::patch(const std::string& name, const std::vector<Range>& ranges) {
  std::error_code ec;
  if (!fs::is_regular_file(dir_ / name, ec))
    throw std::logic_error("a patch of " + (dir_ / name).string() + ", which does not exist");
  std::string bytes;
  for (const Range& r : ranges) {
    PutLe64(bytes, r.offset);
    PutLe64(bytes, r.size);
    bytes.append(reinterpret_cast<const char*>(r.data), r.size);
  }
  const std::string file = std::string(kPatchPrefix) + name;
  WriteFileAtomic(staging_ / file, bytes);
  patches_[name] = file;
}

void StateTransaction::set_active(bool on) { ActiveSlot() = on ? this : nullptr; }

bool StateTransaction::commit() {
  std::error_code ec;
  nlohmann::json replace = nlohmann::json::array(), remove = nlohmann::json::array();
  std::set<std::string> staged;
  std::vector<fs::path> unchanged;
  // Files in folders of the state (files/) are named by their path below DIR.
  for (const fs::path& file : StateFiles(staging_)) {
    const std::string name = file.generic_string();
    staged.insert(name);
    if (SameContents(staging_ / file, dir_ / file))
      unchanged.push_back(staging_ / file);
    else
      replace.push_back(name);
  }
  for (const fs::path& p : unchanged) fs::remove(p, ec);
  std::set<std::string> gone = removed_;
  if (replace_everything_)
    for (const fs::path& file : StateFiles(dir_)) gone.insert(file.generic_string());
  for (const std::string& name : gone)
    if (!staged.count(name) && fs::exists(dir_ / name, ec)) remove.push_back(name);
  // A file staged whole or going away needs no patch.
  nlohmann::json patch = nlohmann::json::array();
  for (const auto& [name, file] : patches_)
    if (!staged.count(name) && !gone.count(name)) patch.push_back({{"file", name}, {"from", file}});

  done_ = true;
  if (replace.empty() && remove.empty() && patch.empty()) {
    fs::remove_all(staging_, ec);
    for (const auto& done : committed_) done();
    return false;
  }
  for (const auto& name : replace)
    if (!SyncFile(staging_ / name.get<std::string>())) {
      const std::string reason = std::strerror(errno);
      fs::remove_all(staging_, ec);
      throw std::runtime_error((dir_ / name.get<std::string>()).string() + ": cannot write: " + reason);
    }
  for (const auto& p : patch)
    if (!SyncFile(staging_ / p.at("from").get<std::string>())) {
      const std::string reason = std::strerror(errno);
      fs::remove_all(staging_, ec);
      throw std::runtime_error((dir_ / p.at("file").get<std::string>()).string() + ": cannot write: " + reason);
    }
  SyncDirectory(staging_);
  nlohmann::json record = {{"staging", staging_.filename().string()}, {"replace", replace}, {"remove", remove}};
  if (!patch.empty()) record["patch"] = patch;
  try {
    WriteFileAtomic(dir_ / kCommitRecord, record.dump() + "\n");
  } catch (...) {
    fs::remove_all(staging_, ec);
    throw;
  }
  Apply(dir_, record);
  for (const auto& done : committed_) done();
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
