// The redo log of a state directory: staging, the commit record, roll-forward and cleanup.
#include "state_transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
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
#include "state_dir_handle.h"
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
  if (!fs::is_regular_file(fs::symlink_status(b, ec))) return false;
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
    if (entry.symlink_status(ec).type() == fs::file_type::regular) files.push_back(entry.path().lexically_relative(dir));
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
                           entry["from"].get<std::string>().find_first_of("/\\:") == std::string::npos &&
                           entry["from"].get<std::string>().find('\0') == std::string::npos;
      const bool file_ok = entry.is_object() && entry.contains("file") && entry["file"].is_string() &&
                           IsStateName(entry["file"].get<std::string>());
      if (!from_ok || !file_ok) return "names " + entry.dump() + " in \"patch\", which is not a file of this board";
    }
  }
  return {};
}

// A commit record whose names passed RecordProblem.
struct Record {
  struct Patch {
    std::string file, from;  // from: the patch file's name in the staging folder
  };
  std::string staging;
  std::vector<std::string> replace, remove;
  std::vector<Patch> patches;
};

Record RecordOf(const nlohmann::json& j) {
  Record r;
  r.staging = j.at("staging").get<std::string>();
  for (const auto& name : j.at("replace")) r.replace.push_back(name.get<std::string>());
  for (const auto& name : j.at("remove")) r.remove.push_back(name.get<std::string>());
  if (j.contains("patch"))
    for (const auto& p : j.at("patch")) r.patches.push_back({p.at("file").get<std::string>(), p.at("from").get<std::string>()});
  return r;
}

nlohmann::json JsonOf(const Record& r) {
  nlohmann::json j = {{"staging", r.staging}, {"replace", r.replace}, {"remove", r.remove}};
  if (!r.patches.empty()) {
    j["patch"] = nlohmann::json::array();
    for (const Record::Patch& p : r.patches) j["patch"].push_back({{"file", p.file}, {"from", p.from}});
  }
  return j;
}

std::string Quoted(const std::string& name) { return nlohmann::json(name).dump(); }

std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// A patch file: for each range its offset and size (64-bit little-endian), then its bytes.
struct PatchRange {
  uint64_t offset, size;
  uint64_t at;  // where the bytes are in the patch file
};

// Calls `visit` with each range of PATCH in turn, each checked to lie inside a file of
// `target_size` bytes; returns the problem (to follow "a commit record that ...") when one
// does not or the file is cut short. Nothing is kept, so a patch file of any length costs no
// memory.
template <class Visit>
std::string ForEachPatchRange(const StateFile& patch, const std::string& from, const std::string& target,
                              uint64_t target_size, Visit visit) {
  const uint64_t length = patch.size();
  for (uint64_t at = 0; at < length;) {
    char head[16];
    if (length - at < sizeof head || !patch.read_at(at, head, sizeof head))
      return "names the patch " + Quoted(from) + ", which is cut short";
    const uint64_t offset = GetLe64(head), size = GetLe64(head + 8);
    at += sizeof head;
    if (offset > target_size || size > target_size - offset)
      return "patches " + Quoted(target) + " past its end (" + std::to_string(size) + " bytes at offset " +
             std::to_string(offset) + ", the file holds " + std::to_string(target_size) + ")";
    if (size > length - at) return "names the patch " + Quoted(from) + ", which is cut short";
    visit(PatchRange{offset, size, at});
    at += size;
  }
  return {};
}

// Why the files a record names cannot take part as they stand, or empty. Every name is looked
// at without following a link: a staging folder, a target, a patch or a folder on the way
// that is a link or not a regular file sets the whole record aside.
std::string FilesProblem(const StateDirHandle& d, const Record& r) {
  auto not_plain = [](const EntryInfo& e, const char* role = "") {
    return "names " + Quoted(e.at) + role + ", which is " + KindText(e.kind);
  };
  const EntryInfo staging = d.look(r.staging);
  if (staging.kind != EntryKind::kMissing && staging.kind != EntryKind::kFolder)
    return not_plain(staging, " as its staging folder");
  const bool staged = staging.kind == EntryKind::kFolder;
  auto file_or_missing = [](const EntryInfo& e) { return e.kind == EntryKind::kMissing || e.kind == EntryKind::kFile; };
  auto folder_or_missing = [&](const std::string& name) {
    const std::string folder = FolderOf(name);
    if (folder.empty()) return EntryInfo{EntryKind::kFolder, {}, 0, 0};
    return d.look(folder);
  };
  for (const std::vector<std::string>* list : {&r.replace, &r.remove})
    for (const std::string& name : *list) {
      if (const EntryInfo f = folder_or_missing(name); f.kind != EntryKind::kMissing && f.kind != EntryKind::kFolder)
        return not_plain(f);
      if (const EntryInfo e = d.look(name); !file_or_missing(e)) return not_plain(e);
      if (list != &r.replace || !staged) continue;
      if (const EntryInfo e = d.look(r.staging + "/" + name); !file_or_missing(e)) return not_plain(e);
    }
  for (const Record::Patch& p : r.patches) {
    if (const EntryInfo f = folder_or_missing(p.file); f.kind != EntryKind::kMissing && f.kind != EntryKind::kFolder)
      return not_plain(f);
    if (!staged) continue;  // carried out already, its staging folder gone
    const std::string from = r.staging + "/" + p.from;
    const EntryInfo source = d.look(from);
    if (source.kind == EntryKind::kMissing) continue;
    if (source.kind != EntryKind::kFile) return not_plain(source);
    const EntryInfo target = d.look(p.file);
    if (target.kind != EntryKind::kFile) return "patches " + Quoted(p.file) + ", which is " + KindText(target.kind);
    std::optional<StateFile> patch = d.open_file(from, false);
    if (!patch) return "names the patch " + Quoted(from) + ", which cannot be read: " + std::strerror(errno);
    if (std::string problem = ForEachPatchRange(*patch, from, p.file, target.size, [](const PatchRange&) {});
        !problem.empty())
      return problem;
  }
  return {};
}

// Writes the checked ranges of the patch FROM into OUT (TARGET's bytes or a copy of them).
void WriteRanges(const StateDirHandle& d, const std::string& from, StateFile& out, const std::string& target,
                 uint64_t target_size) {
  std::optional<StateFile> patch = d.open_file(from, false);
  if (!patch) throw std::runtime_error(d.path_of(from).string() + ": cannot read: " + std::strerror(errno));
  std::vector<char> bytes;
  const std::string problem = ForEachPatchRange(*patch, from, target, target_size, [&](const PatchRange& r) {
    for (uint64_t done = 0; done < r.size;) {
      const size_t n = size_t(std::min<uint64_t>(r.size - done, 1 << 20));
      bytes.resize(n);
      if (!patch->read_at(r.at + done, bytes.data(), n))
        throw std::runtime_error(d.path_of(from).string() + ": cannot read: " + std::strerror(errno));
      if (!out.write_at(r.offset + done, bytes.data(), n))
        throw std::runtime_error(d.path_of(target).string() + ": cannot write: " + std::strerror(errno));
      done += n;
    }
  });
  if (!problem.empty()) throw std::runtime_error(d.path_of(target).string() + ": " + problem);
}

// Writes TARGET with the patch FROM applied into the new file COPY, synced: the way to patch a
// file that has other hard links (a copy made with cp -al), which must keep the old bytes.
void WritePatchedCopy(const StateDirHandle& d, const std::string& target, const std::string& from,
                      const std::string& copy) {
  auto fail = [&](const std::string& name) {
    const std::string reason = std::strerror(errno);
    d.remove_file(copy);
    throw std::runtime_error(d.path_of(name).string() + ": cannot write: " + reason);
  };
  std::optional<StateFile> in = d.open_file(target, false);
  if (!in) throw std::runtime_error(d.path_of(target).string() + ": cannot read: " + std::strerror(errno));
  d.remove_file(copy);
  std::optional<StateFile> out = d.create_file(copy);
  if (!out) fail(target);
  const uint64_t size = in->size();
  std::vector<char> bytes(size_t(std::min<uint64_t>(size, 1 << 20)));
  for (uint64_t done = 0; done < size;) {
    const size_t n = size_t(std::min<uint64_t>(size - done, bytes.size()));
    if (!in->read_at(done, bytes.data(), n)) fail(target);
    if (!out->write_at(done, bytes.data(), n)) fail(target);
    done += n;
  }
  try {
    WriteRanges(d, from, *out, target, size);
  } catch (...) {
    d.remove_file(copy);
    throw;
  }
  StateStep("fsync", d.path_of(copy));
  if (!out->sync() || !out->close()) fail(target);
}

// Writes the patch FROM into TARGET: in place, or, when TARGET has other hard links, as a new
// file renamed over it.
void ApplyPatch(const StateDirHandle& d, const std::string& from, const std::string& target) {
  std::optional<StateFile> out = d.open_file(target, true);
  if (!out) throw std::runtime_error(d.path_of(target).string() + ": cannot write: " + std::strerror(errno));
  if (out->links() > 1) {
    out.reset();
    const std::string copy = from + ".tmp-copy";
    WritePatchedCopy(d, target, from, copy);
    StateStep("rename", d.path_of(target));
    if (!d.rename(copy, target))
      throw std::runtime_error(d.path_of(target).string() + ": cannot write: " + std::strerror(errno));
    return;
  }
  WriteRanges(d, from, *out, target, out->size());
  StateStep("fsync", d.path_of(target));
  if (!out->sync() || !out->close())
    throw std::runtime_error(d.path_of(target).string() + ": cannot write (sync failed): " + std::strerror(errno));
}

// Carries out a record that passed RecordProblem and FilesProblem: every step may already
// have been done by a run killed on the way, so each is done only if still needed.
void Apply(const StateDirHandle& d, const Record& r) {
  auto committed = [&](const std::string& what) {
    return CommittedChangeError(what + "; the change is recorded, and the next run on the board completes it");
  };
  const bool staged = d.look(r.staging).kind == EntryKind::kFolder;
  // A patch file is removed with the staging directory, after it was written in full.
  if (staged)
    for (const Record::Patch& p : r.patches) {
      const std::string from = r.staging + "/" + p.from;
      if (d.look(from).kind != EntryKind::kFile) continue;
      try {
        ApplyPatch(d, from, p.file);
      } catch (const std::runtime_error& e) {
        throw committed(e.what());
      }
    }
  for (const std::string& name : r.replace) {
    const std::string from = r.staging + "/" + name;
    if (!staged || d.look(from).kind == EntryKind::kMissing) continue;
    const std::string folder = FolderOf(name);
    if (!folder.empty() && d.look(folder).kind == EntryKind::kMissing) d.make_folder(folder);
    StateStep("rename", d.path_of(name));
    if (!d.rename(from, name)) throw committed(d.path_of(name).string() + ": cannot write: " + std::strerror(errno));
    if (!folder.empty()) d.sync_folder(folder);
  }
  for (const std::string& name : r.remove) {
    if (d.look(name).kind != EntryKind::kMissing) {
      StateStep("unlink", d.path_of(name));
      d.remove_file(name);
    }
    // A folder of the state (files/) left empty goes with its last file.
    const std::string folder = FolderOf(name);
    std::error_code ec;
    if (!folder.empty() && d.look(folder).kind == EntryKind::kFolder && fs::is_empty(d.path_of(folder), ec)) {
      StateStep("unlink", d.path_of(folder));
      d.remove_empty_folder(folder);
    }
  }
  StateStep("fsync", d.path());
  d.sync_folder("");
  if (d.look(r.staging).kind != EntryKind::kMissing) {
    StateStep("unlink", d.path_of(r.staging));
    d.remove_tree(r.staging);
  }
  StateStep("unlink", d.path_of(kCommitRecord));
  d.remove_file(kCommitRecord);
}

// Where a record that cannot be carried out is put aside: DIR/.rejected-commit-<n>, the
// first free n.
std::string SetAsideName(const StateDirHandle& d) {
  for (int n = 1;; ++n) {
    std::string aside = std::string(kSetAsidePrefix) + std::to_string(n);
    if (d.look(aside).kind == EntryKind::kMissing) return aside;
  }
}

// Before a whole new state (first use, board init, board reset) is committed: whatever stands
// where the state keeps its files and is not one (a folder or a FIFO at flash.bin, a link at
// files/ or at any name, a name no record may hold) is removed, a link itself and never what
// it points to, so the record names plain files only and can always be carried out. The old
// state's plain files stay until the record replaces them.
void ClearWayForWholeState(const StateDirHandle& d) {
  auto entries = [](const fs::path& folder) {
    std::vector<std::pair<std::string, fs::file_type>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      found.emplace_back(entry.path().filename().string(), entry.symlink_status(ec).type());
    return found;
  };
  auto clear = [&d](const std::string& name) {
    StateStep("unlink", d.path_of(name));
    d.remove_tree(name);
  };
  for (const auto& [name, type] : entries(d.path())) {
    if (IsBookkeeping(name)) continue;
    if (name == kStateFolder && type == fs::file_type::directory) {
      for (const auto& [inner, inner_type] : entries(d.path_of(name)))
        if (inner_type != fs::file_type::regular || !IsPlainName(inner)) clear(name + "/" + inner);
    } else if (type != fs::file_type::regular || !IsPlainName(name)) {
      clear(name);
    }
  }
}

// The commit record's text, or the problem that keeps it from being read as one.
constexpr uint64_t kMaxRecordSize = 16ull << 20;

std::string ReadRecord(const StateDirHandle& d, nlohmann::json& record) {
  std::optional<StateFile> file = d.open_file(kCommitRecord, false);
  if (!file) return std::string("cannot be read: ") + std::strerror(errno);
  const uint64_t size = file->size();
  if (size > kMaxRecordSize) return "holds " + std::to_string(size) + " bytes, more than a record can";
  std::string text(size_t(size), '\0');
  if (!file->read_at(0, text.data(), text.size())) return std::string("cannot be read: ") + std::strerror(errno);
  record = nlohmann::json::parse(text, nullptr, false);
  if (record.is_discarded()) return "does not parse (it was cut short or damaged)";
  return {};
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
  const StateDirHandle d(dir);
  if (d.look(kCommitRecord).kind == EntryKind::kFile) {
    nlohmann::json record;
    std::string problem = ReadRecord(d, record);
    if (problem.empty()) problem = RecordProblem(record);
    // Every name is checked before anything is done, so a record is carried out whole or not
    // at all.
    if (problem.empty()) problem = FilesProblem(d, RecordOf(record));
    if (problem.empty()) {
      Apply(d, RecordOf(record));
    } else {
      // Not a record this system left: carrying it out could touch files outside the board or
      // leave a board no run can open. It is kept for a person to look at.
      const std::string aside = SetAsideName(d);
      StateStep("rename", d.path_of(aside));
      const bool kept = d.rename(kCommitRecord, aside);
      const std::string reason = std::strerror(errno);
      notes.push_back(d.path_of(kCommitRecord).string() + ": a commit record that " + problem +
                      "; it was not carried out" +
                      (kept ? " and is kept as " + aside : " (and could not be put aside: " + reason + ")"));
    }
  }
  std::vector<std::string> leftovers;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsBookkeeping(name) && !Kept(name)) leftovers.push_back(name);
  }
  for (const std::string& name : leftovers) {
    StateStep("unlink", d.path_of(name));
    d.remove_tree(name);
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
  if (!fs::is_regular_file(fs::symlink_status(dir_ / name, ec)))
    throw std::logic_error("a patch of " + (dir_ / name).string() + ", which is not a regular file");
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
  const StateDirHandle d(dir_);
  const std::string staging_name = staging_.filename().string();
  if (replace_everything_) ClearWayForWholeState(d);
  // A file with other hard links (a copy of the board made with cp -al) is not patched in
  // place, which would change the copy too: it is staged whole, patched, instead.
  for (const auto& [name, file] : patches_)
    if (const EntryInfo target = d.look(name); target.kind == EntryKind::kFile && target.links > 1)
      WritePatchedCopy(d, name, staging_name + "/" + file, staging_name + "/" + name);
  Record record{staging_name, {}, {}, {}};
  std::set<std::string> staged;
  std::vector<fs::path> unchanged;
  // Files in folders of the state (files/) are named by their path below DIR.
  for (const fs::path& file : StateFiles(staging_)) {
    const std::string name = file.generic_string();
    staged.insert(name);
    if (SameContents(staging_ / file, dir_ / file))
      unchanged.push_back(staging_ / file);
    else
      record.replace.push_back(name);
  }
  for (const fs::path& p : unchanged) fs::remove(p, ec);
  std::set<std::string> gone = removed_;
  if (replace_everything_)
    for (const fs::path& file : StateFiles(dir_)) gone.insert(file.generic_string());
  for (const std::string& name : gone)
    if (!staged.count(name) && d.look(name).kind != EntryKind::kMissing) record.remove.push_back(name);
  // A file staged whole or going away needs no patch.
  for (const auto& [name, file] : patches_)
    if (!staged.count(name) && !gone.count(name)) record.patches.push_back({name, file});

  done_ = true;
  auto give_up = [&](const std::string& what) {
    fs::remove_all(staging_, ec);
    throw std::runtime_error(what);
  };
  if (record.replace.empty() && record.remove.empty() && record.patches.empty()) {
    fs::remove_all(staging_, ec);
    for (const auto& done : committed_) done();
    return false;
  }
  // The record is checked as the next run would check it, so that it can always be carried out.
  if (std::string problem = FilesProblem(d, record); !problem.empty())
    give_up(dir_.string() + ": cannot save: the change " + problem);
  for (const std::string& name : record.replace)
    if (!SyncFile(staging_ / name)) give_up((dir_ / name).string() + ": cannot write: " + std::strerror(errno));
  for (const Record::Patch& p : record.patches)
    if (!SyncFile(staging_ / p.from)) give_up((dir_ / p.file).string() + ": cannot write: " + std::strerror(errno));
  SyncDirectory(staging_);
  try {
    WriteFileAtomic(dir_ / kCommitRecord, JsonOf(record).dump() + "\n");
  } catch (...) {
    fs::remove_all(staging_, ec);
    throw;
  }
  Apply(d, record);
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
