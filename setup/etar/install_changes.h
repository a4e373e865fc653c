#pragma once
// The changes one installation makes in its destination, made so that a
// failure or a cut never leaves the earlier installation broken. A file
// that did not exist is written in place; one that replaces an existing
// file is written beside it under a staging name ("<target>.<run>~qsetup")
// and swapped in by a short commit once every file is written: the
// existing file is moved aside to its ".old" name, the staged file takes
// the target's name. Each change is recorded in the destination's journal
// before it is made, so the run undoes its changes when it fails, and the
// next run into the destination finishes or undoes them after a cut.

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "etar/journal_file.h"
#include "formats/journal.h"

// A target that could not be created, moved aside or moved into place
// (after the moves aside the procedure tries), or not written whole (a full
// disk, say), with the Windows error.
struct FileFailure {
  std::string target;
  unsigned long error = 0;
  bool writing = false;  // the write or close failed, not the creation
};

// Asked when a target cannot be made: true to try that file again from its
// start, false to stop there.
using RetryFile = std::function<bool(const FileFailure&)>;

enum class ClaimStatus {
  kClaimed,       // the destination is this run's; a journal an ended run left was finished first
  kBusy,          // another run still held its journal there when the wait ended
  kUnusable,      // the journal cannot be opened or written (`error`)
  kNotRecovered,  // an ended run's changes could neither be finished nor undone; its journal stays
};

class InstallChanges {
 public:
  // How long a run waits for another run that holds the destination's journal.
  static constexpr unsigned kWaitMilliseconds = 300000;

  // Claims `destination` (a folder; a trailing backslash is not needed) for
  // this run before anything of its own is written there. While another run
  // holds its journal, waits for it (at most kWaitMilliseconds, in pauses
  // tests can replace), logging that once. A journal left by a run that
  // ended is finished first: its commit completed when it had begun (every
  // staged file is whole then), its changes undone otherwise, each step
  // logged; `retry` decides about a file that cannot be moved. Then this
  // run's journal begins, on the disk before this returns.
  static ClaimStatus Claim(const std::string& destination, const RetryFile& retry,
                           std::optional<InstallChanges>& claimed, unsigned long& error);

  InstallChanges(InstallChanges&&) = default;
  InstallChanges& operator=(InstallChanges&&) = default;
  // Deletes the journal when the changes are committed and finished, undone
  // or none; otherwise it stays for the next run.
  ~InstallChanges();

  // During extraction; each records before the change is made and returns
  // false when the journal cannot be written (nothing may be changed then).
  // A folder the run created (a path ending in a backslash).
  bool RecordFolder(const std::string& folder);
  // Whether `target`'s folder was created by this run: nothing earlier can be there.
  bool InNewFolder(const std::string& target) const;
  // `target` did not exist and is about to be created.
  bool RecordNewFile(const std::string& target);
  // `target`, recorded new, existed after all: it is not this run's.
  bool RecordKept(const std::string& target);
  // `target` exists and is replaced at the commit, its earlier file moved to
  // `aside`; `locked`: that file is in use (cannot be written in place) and
  // is deleted at the next restart. Returns the staging path to write the
  // new file under; a target staged before keeps its path.
  std::optional<std::string> RecordStaged(const std::string& target, bool locked, const std::string& aside);

  // Moves every staged file into place, each target's earlier file moved
  // aside first (a file that cannot be moved goes through RetryMovedAside,
  // etar.h).
  // The journal is on the disk before the first move. False, with the
  // target in `failed`, when a file could not be moved and `retry` said
  // stop; RollBack then puts back what was moved.
  bool Commit(const RetryFile& retry, FileFailure& failed);

  // After the commit: deletes the moved-aside files, and registers for
  // deletion at the next restart those in use ("Marking file ... to delete
  // on reboot." for a ".old" name or one that could not be deleted).
  void Finish();

  // Undoes every change recorded: staged and new files and new folders
  // removed, moved-aside files put back; each step logged. False when
  // something could not be undone (logged; the journal then stays).
  bool RollBack();

 private:
  InstallChanges(JournalFile journal, std::string destination, std::string runId)
      : journal_(std::move(journal)), destination_(std::move(destination)), runId_(std::move(runId)) {}

  JournalFile journal_;
  std::string destination_;
  std::string runId_;
  journal::Plan plan_;
  std::vector<std::string> plannedAside_;                // beside plan_.staged
  std::unordered_map<std::string, std::size_t> staged_;  // target -> position in plan_.staged
  std::unordered_set<std::string> newFolders_;
  bool settled_ = true;  // nothing outstanding: the journal may go
};
