#include "etar/install_changes.h"

#include <windows.h>

#include <chrono>
#include <cstdio>

#include "etar/etar.h"
#include "log/setup_log.h"
#include "platform/files.h"
#include "platform/pause.h"

namespace {

using journal::Kind;
using journal::Plan;
using journal::Record;
using journal::StagedFile;

constexpr unsigned kWaitPause = 250;

bool Exists(const std::string& path) { return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool Move(const std::string& from, const std::string& to) {
  return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), 0) != FALSE;
}

void DeleteOnRestart(const std::string& path) {
  MoveFileExW(WidePath(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Moves `target` to `aside`, taking the place of a file an earlier run left there.
bool MoveAside(const std::string& target, const std::string& aside) {
  if (Move(target, aside)) return true;
  const DWORD error = GetLastError();
  if ((error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) && DeleteFileUtf8(aside) && Move(target, aside))
    return true;
  SetLastError(error);
  return false;
}

// Deletes a file or a whole folder the run made; true when it is gone.
bool RemovePath(const std::string& path, bool folder) {
  if (!folder) return DeleteFileUtf8(path) || !Exists(path);
  ForEachDirectoryEntry(path + "*", [&path](const std::string& name, bool isFolder) {
    if (name != "." && name != "..") RemovePath(path + name + (isFolder ? "\\" : ""), isFolder);
  });
  return RemoveFolderUtf8(path) || !Exists(path);
}

// Gives `target` the second name `aside` (a hard link), taking the place of
// a file an earlier run left there; false where the file system has no
// links, or the file is in a state that refuses one.
bool Link(const std::string& aside, const std::string& target) {
  const auto link = [&] { return CreateHardLinkW(WidePath(aside).c_str(), WidePath(target).c_str(), nullptr) != FALSE; };
  if (link()) return true;
  const DWORD error = GetLastError();
  return (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) && DeleteFileUtf8(aside) && link();
}

// Moves each staged file of `plan` whose staging file still exists into
// place, its target's earlier file kept under an aside name first (from
// `plannedAside` when given, else "<target>.old"; recorded in `journal`
// before it is used): as a second name of that file, so that the new one
// replaces it in one step and the target never goes missing; a file in use,
// or one that cannot be linked or replaced, is moved aside and the new one
// moved in after it.
bool MoveIntoPlace(Plan& plan, JournalFile& journal, const std::vector<std::string>& plannedAside,
                   const RetryFile& retry, FileFailure& failed, bool logEach) {
  for (std::size_t i = 0; i < plan.staged.size(); ++i) {
    StagedFile& item = plan.staged[i];
    // Gone: moved into place before (by a run that ended after it).
    if (!Exists(item.staging)) continue;
    bool linked = false;
    if (Exists(item.target)) {
      const auto attempt = [&](const std::string& aside) {
        if (!journal.Append({Kind::kAside, item.target, aside})) return false;
        item.aside = aside;
        linked = !item.locked && Link(aside, item.target);
        return linked || MoveAside(item.target, aside);
      };
      const std::string aside = i < plannedAside.size() ? plannedAside[i] : item.target + ".old";
      if (!attempt(aside) && !RetryMovedAside(item.target, attempt, retry)) {
        failed = {item.target, GetLastError(), false};
        return false;
      }
    } else if (!item.aside) {
      // Nothing to keep (its earlier file was already moved aside, or is gone).
      if (!journal.Append({Kind::kAside, item.target, ""})) {
        failed = {item.target, GetLastError(), false};
        return false;
      }
      item.aside = "";
    }
    const bool placed =
        linked ? MoveFileExW(WidePath(item.staging).c_str(), WidePath(item.target).c_str(), MOVEFILE_REPLACE_EXISTING) ||
                     (MoveAside(item.target, *item.aside) && Move(item.staging, item.target))
               : Move(item.staging, item.target);
    if (!placed) {
      failed = {item.target, GetLastError(), false};
      return false;
    }
    if (logEach) LOG_NORMAL("Moved \"{}\" into place.", item.target);
  }
  return true;
}

// Deletes the files the commit moved aside; one still in use (or of a
// target that was in use) is left to the next restart.
void RemoveAsideFiles(const Plan& plan) {
  for (const StagedFile& item : plan.staged) {
    if (!item.aside || item.aside->empty()) continue;
    const std::string& aside = *item.aside;
    if (!item.locked && (DeleteFileUtf8(aside) || !Exists(aside))) continue;
    // As for a file moved aside in use: ".old" names are logged, the others only registered.
    if (!item.locked || EndsWith(aside, ".old")) LOG_NORMAL("Marking file \"{}\" to delete on reboot.", aside);
    DeleteOnRestart(aside);
  }
}

// Undoes what `plan` records. Before a commit began no earlier file was
// moved, so only the run's own files go; after, each target whose staged
// file is gone holds the new file, and its earlier one comes back from its
// aside name (replacing the new one in one step).
bool UndoChanges(const Plan& plan, bool commitBegun, const std::string& destination) {
  if (plan.staged.empty() && plan.newFiles.empty() && plan.folders.empty()) return true;
  LOG_WARNING("Rolling back the changes to \"{}\".", destination);
  bool whole = true;
  int putBack = 0, removed = 0;
  auto remove = [&](const std::string& path, bool folder, bool counted) {
    if (!Exists(path)) return;
    if (!RemovePath(path, folder)) {
      LOG_WARNING("Unable to remove \"{}\", error {}.", path, GetLastError());
      whole = false;
    } else if (counted) {
      LOG_NORMAL("Removed \"{}\".", path);
      ++removed;
    }
  };
  auto putBackFrom = [&](const std::string& aside, const std::string& target, DWORD flags) {
    if (MoveFileExW(WidePath(aside).c_str(), WidePath(target).c_str(), flags)) {
      LOG_NORMAL("Put back \"{}\".", target);
      ++putBack;
    } else {
      LOG_WARNING("Unable to put back \"{}\", error {}.", target, GetLastError());
      whole = false;
    }
  };
  for (auto item = plan.staged.rbegin(); item != plan.staged.rend(); ++item) {
    const bool staged = Exists(item->staging);
    if (commitBegun && item->aside) {
      const std::string& aside = *item->aside;
      const bool kept = !aside.empty() && Exists(aside);
      if (!staged) {
        // The new file is in place: the earlier one replaces it, or it goes where there was none.
        if (kept)
          putBackFrom(aside, item->target, MOVEFILE_REPLACE_EXISTING);
        else if (aside.empty())
          remove(item->target, false, false);
      } else if (kept && !Exists(item->target)) {
        putBackFrom(aside, item->target, 0);
      } else if (kept) {
        // The earlier file never left: the aside name is a second name of it, or older.
        remove(aside, false, false);
      }
    }
    if (staged) remove(item->staging, false, false);
  }
  for (auto file = plan.newFiles.rbegin(); file != plan.newFiles.rend(); ++file) remove(*file, false, true);
  for (auto folder = plan.folders.rbegin(); folder != plan.folders.rend(); ++folder) remove(*folder, true, true);
  if (!whole) {
    LOG_ERROR("Unable to roll back every change to \"{}\"; the next installation there will try again.", destination);
    return false;
  }
  LOG_NORMAL("Rolled back: {} earlier files put back, {} new files and folders removed; \"{}\" is as it was.", putBack,
             removed, destination);
  return true;
}

// Finishes what a run that ended recorded in `journal`.
bool FinishEndedRun(JournalFile& journal, const std::vector<Record>& records, const std::string& destination,
                    const RetryFile& retry) {
  Plan plan = journal::PlanOf(records);
  LOG_NORMAL("Found the journal of an installation into \"{}\" that did not finish (run {}).", destination,
             records.front().other);
  if (!journal::Confined(plan, destination)) {
    LOG_ERROR("The journal \"{}\" names files outside \"{}\"; it is left as it is.", journal.Path(), destination);
    return false;
  }
  switch (plan.phase) {
    case journal::Phase::kWriting:
      LOG_NORMAL("It had not begun to replace files: undoing its changes.");
      return UndoChanges(plan, false, destination);
    case journal::Phase::kRollingBack:
      LOG_NORMAL("It was undoing its changes: finishing that.");
      return UndoChanges(plan, true, destination);
    case journal::Phase::kCommitting: {
      LOG_NORMAL("Its files were all written and it had begun to replace them: completing that.");
      FileFailure failed;
      if (!MoveIntoPlace(plan, journal, {}, retry, failed, true)) {
        LOG_WARNING("Unable to move \"{}\" into place, error {}: undoing its changes instead.", failed.target,
                    failed.error);
        return journal.Append({Kind::kRollback, "", ""}, true) && UndoChanges(plan, true, destination);
      }
      break;
    }
    case journal::Phase::kDone:
      break;
  }
  RemoveAsideFiles(plan);
  LOG_NORMAL("Completed the installation that did not finish.");
  return true;
}

std::string NewRunId() {
  char id[24];
  std::snprintf(id, sizeof id, "%lx%04x", GetCurrentProcessId(), static_cast<unsigned>(GetTickCount64() & 0xFFFF));
  return id;
}

}  // namespace

ClaimStatus InstallChanges::Claim(const std::string& destination, const RetryFile& retry,
                                  std::optional<InstallChanges>& claimed, unsigned long& error) {
  const std::string folder = destination.empty() || destination.back() == '\\' ? destination : destination + '\\';
  std::optional<JournalFile> file;
  for (unsigned waited = 0;; waited += kWaitPause) {
    const JournalFile::Status status = JournalFile::Open(folder, file, error);
    if (status == JournalFile::Status::kOpened) break;
    if (status == JournalFile::Status::kFailed) return ClaimStatus::kUnusable;
    if (waited == 0) LOG_NORMAL("Waiting for another installation into \"{}\" to finish.", folder);
    if (waited >= kWaitMilliseconds) return ClaimStatus::kBusy;
    Pause(kWaitPause);
  }
  if (const std::vector<Record> records = file->Read(); !records.empty())
    if (!FinishEndedRun(*file, records, folder, retry)) return ClaimStatus::kNotRecovered;
  const std::string runId = NewRunId();
  if (!file->Reset() || !file->Append({Kind::kRun, "1", runId}, true)) {
    error = GetLastError();
    return ClaimStatus::kUnusable;
  }
  claimed.emplace(InstallChanges(std::move(*file), folder, runId));
  return ClaimStatus::kClaimed;
}

InstallChanges::~InstallChanges() {
  if (settled_) journal_.Delete();
}

bool InstallChanges::RecordFolder(const std::string& folder) {
  settled_ = false;
  if (!journal_.Append({Kind::kFolder, folder, ""})) return false;
  plan_.folders.push_back(folder);
  newFolders_.insert(folder);
  return true;
}

bool InstallChanges::InNewFolder(const std::string& target) const {
  return newFolders_.count(target.substr(0, target.rfind('\\') + 1)) != 0;
}

bool InstallChanges::RecordNewFile(const std::string& target) {
  settled_ = false;
  if (!journal_.Append({Kind::kNewFile, target, ""})) return false;
  plan_.newFiles.push_back(target);
  return true;
}

bool InstallChanges::RecordKept(const std::string& target) {
  if (!journal_.Append({Kind::kKept, target, ""})) return false;
  if (!plan_.newFiles.empty() && plan_.newFiles.back() == target) plan_.newFiles.pop_back();
  return true;
}

std::optional<std::string> InstallChanges::RecordStaged(const std::string& target, bool locked,
                                                        const std::string& aside) {
  if (const auto known = staged_.find(target); known != staged_.end()) return plan_.staged[known->second].staging;
  settled_ = false;
  const std::string staging = target + "." + runId_ + std::string(journal::kReservedEnding);
  if (!journal_.Append({Kind::kStaged, target, staging, locked})) return std::nullopt;
  staged_.emplace(target, plan_.staged.size());
  plan_.staged.push_back({target, staging, locked, std::nullopt});
  plannedAside_.push_back(aside);
  return staging;
}

bool InstallChanges::Commit(const RetryFile& retry, FileFailure& failed) {
  if (plan_.staged.empty()) return true;
  // Every record so far, then the commit's own, on the disk before the first move.
  if (!journal_.Flush() || !journal_.Append({Kind::kCommit, "", ""}, true)) {
    failed = {journal_.Path(), GetLastError(), true};
    return false;
  }
  plan_.phase = journal::Phase::kCommitting;
  // From here to the last move a cut leaves files of both versions, each whole.
  const auto start = std::chrono::steady_clock::now();
  LOG_NORMAL("Replacing {} files.", plan_.staged.size());
  if (!MoveIntoPlace(plan_, journal_, plannedAside_, retry, failed, false)) return false;
  journal_.Append({Kind::kDone, "", ""});
  plan_.phase = journal::Phase::kDone;
  LOG_NORMAL("Replaced {} files in {} ms.", plan_.staged.size(),
             std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return true;
}

void InstallChanges::Finish() {
  RemoveAsideFiles(plan_);
  settled_ = true;
}

bool InstallChanges::RollBack() {
  const bool commitBegun = plan_.phase != journal::Phase::kWriting;
  if (commitBegun && !journal_.Append({Kind::kRollback, "", ""}, true)) {
    LOG_ERROR("Unable to write the journal \"{}\" (Error code {}).", journal_.Path(), GetLastError());
    return false;
  }
  settled_ = UndoChanges(plan_, commitBegun, destination_);
  if (settled_) plan_ = Plan();
  return settled_;
}
