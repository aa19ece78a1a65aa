// A change of a board state directory that becomes visible all at once: a redo log.
//
// A save writes the files it changes into a staging directory DIR/.txn-<pid>-<n>/ (a device's
// save() is handed that directory instead of DIR). commit() then writes the commit record
// DIR/.commit, which names the staged files and the files the change removes, with one atomic
// rename: that rename is the moment the new state exists. The staged files are then renamed
// over the old ones and the record is removed. A run killed before the record's rename leaves
// the old state and a staging directory; one killed after it leaves a record that the next
// run holding the board's lock carries out (RecoverStateDirectory). Either way a board loads
// as the old or the new state as a whole, never a mixture.
//
// Only a run that holds the board's lock exclusively may begin, commit or recover.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vboard {

// A commit that failed after its record was written: the change is made by the next run.
struct CommittedChangeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class StateTransaction {
 public:
  explicit StateTransaction(std::filesystem::path dir);
  ~StateTransaction();  // an uncommitted transaction removes its staging directory
  StateTransaction(const StateTransaction&) = delete;
  StateTransaction& operator=(const StateTransaction&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& staging() const { return staging_; }
  // The file DIR/NAME goes away at commit (unless a file of that name is staged).
  void remove(const std::string& name) { removed_.insert(name); }
  // Every file of DIR that is not staged goes away at commit: board init and reset.
  void replace_everything() { replace_everything_ = true; }
  bool replaces_everything() const { return replace_everything_; }
  // DIR/NAME, which exists, keeps its bytes except for these ranges, written at commit.
  struct Range {
    uint64_t offset;
    const uint8_t* data;  // copied when staged
    uint64_t size;
  };
  void patch(const std::string& name, const std::vector<Range>& ranges);
  // Runs after a commit that succeeded (also one that found nothing to change), so that a
  // device forgets what it staged only once it is the saved state.
  void on_commit(std::function<void()> done) { committed_.push_back(std::move(done)); }
  // Staged files identical to the ones in DIR are dropped, so a save that changed nothing
  // writes nothing. Then writes the record and carries it out. Returns whether anything
  // changed. Throws std::runtime_error naming the file and the system's reason when a write
  // fails, CommittedChangeError when that happens after the record was written.
  bool commit();

  // The transaction whose staging directory a device is saving into, or null.
  static StateTransaction* Active();
  void set_active(bool on);

 private:
  std::filesystem::path dir_;
  std::filesystem::path staging_;
  std::set<std::string> removed_;
  std::map<std::string, std::string> patches_;  // file of DIR -> its patch file in staging
  std::vector<std::function<void()>> committed_;
  bool replace_everything_ = false;
  bool done_ = false;
};

// Removes the state file FILE: at once, or at commit when FILE is inside the staging directory
// of the active transaction. Devices call it from save() for a file that is no longer wanted.
void RemoveStateFile(const std::filesystem::path& file);

// Our own bookkeeping in a state directory (the lock, a commit record, staging directories,
// temporary files of atomic writes): not part of the board's state.
bool IsBookkeeping(const std::string& name);
// The board's lock files (state_lock.h), which recovery leaves alone.
bool IsLockFile(const std::string& name);
// Whether DIR holds a commit record or leftovers of an interrupted save.
bool NeedsRecovery(const std::filesystem::path& dir);
// Whether DIR holds a commit record: a change under way, so DIR is a board even when its
// profile.json has not been moved into place yet.
bool HasCommitRecord(const std::filesystem::path& dir);
// Carries out a commit record left by a killed run and removes leftover temporaries. A record
// that names anything but the board's own files (a path outside DIR, a staging folder that is
// not one, our own bookkeeping) is not carried out: it is renamed .rejected-commit-<n> and
// kept, and the one line returned says so (nothing is returned when all went to plan).
std::vector<std::string> RecoverStateDirectory(const std::filesystem::path& dir);
// Throws ProfileError naming the first file or folder of DIR's state that is a symbolic link:
// a board's state stays inside its directory.
void RefuseSymlinks(const std::filesystem::path& dir);

// A seam for tests of interrupted runs: the hook is called before every filesystem step that
// changes a state directory (each "rename", "unlink" and "fsync" of a save, a first use, an
// init, a reset or a recovery), so a test can end the process at the n-th step.
using StateStepHook = void (*)(const char* step, const std::filesystem::path& path);
void SetStateStepHook(StateStepHook hook);
void StateStep(const char* step, const std::filesystem::path& path);

}  // namespace vboard
