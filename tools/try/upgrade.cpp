/*
 * Works out what an upgrade did to destination folders, from file sets keyed by FileKey.
 * CompareUpgrade walks every key seen before or after in each folder and sorts the files into
 * replaced, added, removed and unchanged; it also gathers earlier files the new run left in place.
 * CheckCutDestination weighs a destination after a cut run against both packages, and
 * FindLeftovers names what stays after the run that follows. Those two share NeitherPackagesFiles
 * to find files that neither package nor the earlier state accounts for. SameFolder and JoinedPath
 * give every comparison and reported path one folder form.
 */
#include "try/upgrade.h"

#include <algorithm>
#include <set>

#include "try/text.h"

namespace quenlith_try {

namespace {

// Folds the names into a set of FileKeys, so lookups compare keys the way the FileSets do;
// duplicate names collapse into one key.
std::set<std::string> KeysOf(const std::vector<std::string>& names) {
  std::set<std::string> keys;
  for (const std::string& name : names) keys.insert(FileKey(name));
  return keys;
}

void SortByPath(std::vector<FileChange>& changes) {
  // Orders by plain string comparison of the full path, not by key.
  std::sort(changes.begin(), changes.end(), [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
}

// The lists the installer itself keeps in a destination, beside the package's files.
bool IsInstallerList(const std::string& key) {
  return key == FileKey("uninstall.ini") || key == FileKey("users\\global\\plugins.ini");
}

// The files of `destination` that neither package installs, that were not
// there before the upgrade and that are not the installer's lists.
std::vector<std::string> NeitherPackagesFiles(const FileSet& oldPackage, const FileSet& newPackage,
                                              const FileSet& before, const FileSet& destination) {
  std::vector<std::string> names;
  // Every test uses the key, but the name is reported as the destination spells it.
  for (const auto& [key, file] : destination)
    if (!oldPackage.count(key) && !newPackage.count(key) && !before.count(key) && !IsInstallerList(key))
      names.push_back(file.name);
  return names;
}

std::string LeftoverKind(const std::string& name) {
  // With no backslash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  const std::string file = name.substr(name.rfind('\\') + 1);
  // A prefix test on keys. It runs before the suffix tests, so a journal name ending in ".old"
  // still counts as a journal.
  if (FileKey(file).rfind(FileKey("quenlith.journal"), 0) == 0) return "journal";
  if (EndsWithIgnoringCase(file, "~qsetup")) return "staging name";
  if (EndsWithIgnoringCase(file, ".old")) return "moved-aside file";
  return "other";
}

}  // namespace

bool SameFolder(const std::string& a, const std::string& b) {
  // Joining an empty name adds a backslash only when one is missing, so "C:\A" and "C:\A\" give
  // the same key.
  return !a.empty() && !b.empty() && FileKey(JoinedPath(a, "")) == FileKey(JoinedPath(b, ""));
}

std::string JoinedPath(const std::string& folder, const std::string& name) {
  // An empty folder yields the name alone.
  if (folder.empty() || folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

UpgradeFiles CompareUpgrade(const std::vector<DestinationFiles>& destinations, const std::string& oldDestination,
                            const std::string& newDestination, const FileSet& oldPackage, const FileSet& newPackage,
                            const std::vector<std::string>& newDeletes,
                            const std::vector<std::string>& newUninstallList) {
  UpgradeFiles files;
  const std::set<std::string> deleted = KeysOf(newDeletes), listed = KeysOf(newUninstallList);
  // True only when both runs installed, into different folders; clean-up is named as a cause only
  // then.
  const bool moved = !oldDestination.empty() && !newDestination.empty() && !SameFolder(oldDestination, newDestination);
  for (const DestinationFiles& destination : destinations) {
    const bool isNew = SameFolder(destination.folder, newDestination);
    const bool isOld = SameFolder(destination.folder, oldDestination);
    // Takes the union of keys before and after, so each file is visited once, whichever side it is
    // on.
    std::set<std::string> keys;
    for (const auto& [key, file] : destination.before) keys.insert(key);
    for (const auto& [key, file] : destination.after) keys.insert(key);
    for (const std::string& key : keys) {
      const auto before = destination.before.find(key), after = destination.after.find(key);
      const bool was = before != destination.before.end(), is = after != destination.after.end();
      FileChange change;
      // When both sides exist the after name is used, so a file whose spelling changed under the
      // same key is shown as it now stands.
      change.path = JoinedPath(destination.folder, is ? after->second.name : before->second.name);
      if (was) change.before = before->second.digest;
      if (is) change.after = after->second.digest;
      if (was && is) {
        if (*change.before == *change.after)
          ++files.unchanged;
        else
          files.replaced.push_back(change);
      } else if (is) {
        files.added.push_back(change);
      } else {
        // A [Delete] entry counts only in the new destination and is checked before clean-up. Any
        // other removal keeps removedBy empty.
        if (isNew && deleted.count(key))
          change.removedBy = kRemovedByDelete;
        else if (isOld && moved)
          change.removedBy = kRemovedByCleanUp;
        files.removed.push_back(change);
      }
    }
    // Nothing is left behind by a run that installed nothing.
    if (!isOld || newDestination.empty()) continue;
    // Each earlier package file still present afterwards is left behind. The exception is when
    // this folder is also the new destination and the new package ships the same key.
    for (const auto& [key, file] : oldPackage) {
      const auto after = destination.after.find(key);
      if (after == destination.after.end() || (isNew && newPackage.count(key))) continue;
      const std::string path = JoinedPath(destination.folder, after->second.name);
      // The uninstall list is matched on the key of the full joined path, not the bare name.
      files.leftBehind.push_back({path, after->second.digest, listed.count(FileKey(path)) != 0});
    }
  }
  SortByPath(files.replaced);
  SortByPath(files.added);
  SortByPath(files.removed);
  std::sort(files.leftBehind.begin(), files.leftBehind.end(),
            [](const LeftBehindFile& a, const LeftBehindFile& b) { return a.path < b.path; });
  return files;
}

CutDestination CheckCutDestination(const FileSet& oldPackage, const FileSet& newPackage, const FileSet& before,
                                   const FileSet& destination) {
  CutDestination cut;
  // allOld fails when any earlier file is missing or altered. allNew fails when any new-package
  // file is missing or altered. An earlier file the new package does not ship can be gone without
  // touching allNew.
  bool allOld = true, allNew = true;
  std::vector<std::string> missing;
  for (const auto& [key, file] : oldPackage) {
    const auto there = destination.find(key);
    const auto shipped = newPackage.find(key);
    if (there == destination.end()) {
      allOld = false;
      if (shipped != newPackage.end()) allNew = false;
      missing.push_back(file.name);
      continue;
    }
    const bool isOld = there->second.digest == file.digest;
    const bool isNew = shipped != newPackage.end() && there->second.digest == shipped->second.digest;
    // A file whose bytes both packages share counts toward both tallies.
    cut.asOld += isOld;
    cut.asNew += isNew;
    if (!isOld) allOld = false;
    if (shipped != newPackage.end() && !isNew) allNew = false;
    if (!isOld && !isNew) cut.neither.push_back({there->second.name});
  }
  for (const auto& [key, file] : newPackage) {
    // Files both packages ship were already judged in the first loop.
    if (oldPackage.count(key)) continue;
    const auto there = destination.find(key);
    if (there == destination.end()) {
      allNew = false;
    } else if (there->second.digest == file.digest) {
      ++cut.asNew;
      cut.addedByNew.push_back(there->second.name);
    } else {
      allNew = false;
      cut.neither.push_back({there->second.name});
    }
  }
  // Earlier files that are gone matter unless the new version is whole.
  if (!allNew)
    for (const std::string& name : missing) cut.neither.push_back({name, true});
  // Any file holding neither package's bytes forces "mix". Example: old ships a and b, new ships
  // a' and c. A destination with a' and c and no b reads "new". One with a, b and c reads "old".
  // One with a and c but no b reads "mix", because the missing b joins neither.
  cut.holds = !cut.neither.empty() ? "mix" : allNew ? "new" : allOld ? "old" : "mix";
  // Passing before keeps files that stood there ahead of the cut run out of working.
  cut.working = NeitherPackagesFiles(oldPackage, newPackage, before, destination);
  return cut;
}

std::vector<Leftover> FindLeftovers(const FileSet& oldPackage, const FileSet& newPackage, const FileSet& before,
                                    const FileSet& destination) {
  std::vector<Leftover> leftovers;
  // Uses the same filter as working in CheckCutDestination, and tags each name by its file-name
  // suffix or journal prefix.
  for (const std::string& name : NeitherPackagesFiles(oldPackage, newPackage, before, destination))
    leftovers.push_back({name, LeftoverKind(name)});
  return leftovers;
}

}  // namespace quenlith_try
