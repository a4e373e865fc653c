#pragma once
// What an upgrade did to the installed files, from the files of both
// packages and of the destinations before and after: files replaced, added,
// removed and unchanged, the earlier files left behind; after a cut run,
// whether the destination holds one version whole; after the next run,
// what the installer's working files left there. Needs no Wine.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "try/file_sets.h"

namespace quenlith_try {

// One file of a destination before and after the upgrade.
struct FileChange {
  std::string path;                  // "C:\...\name": the destination and the name
  std::optional<FileDigest> before;  // none for an added file
  std::optional<FileDigest> after;   // none for a removed file
  std::string removedBy;             // a removed file's cause: kRemovedByDelete, kRemovedByCleanUp or empty
};

inline constexpr char kRemovedByDelete[] = "[Delete]";
inline constexpr char kRemovedByCleanUp[] = "clean-up of the older copy";

// A file the earlier package installed that is still there after the new
// package installed, which the new package neither ships at that path nor
// deletes.
struct LeftBehindFile {
  std::string path;
  FileDigest digest;
  bool inUninstallList = false;  // whether the new uninstall list still names it
};

struct UpgradeFiles {
  std::vector<FileChange> replaced, added, removed;  // in path order
  std::uint64_t unchanged = 0;                       // the same bytes before and after
  std::vector<LeftBehindFile> leftBehind;
};

// A destination folder's files at two moments: after the earlier run and
// after the new one.
struct DestinationFiles {
  std::string folder;  // "C:\...\", ending in a backslash
  FileSet before, after;
};

// Compares the destinations (the earlier run's and the new run's, one entry
// when they are the same folder). `oldDestination` is where the earlier
// package installed (empty when it installed nothing), `newDestination`
// where the new one did; `newDeletes` the names the new script's [Delete]
// list removes from its destination (empty unless DeleteFiles is on);
// `newUninstallList` the paths the new uninstall list names.
UpgradeFiles CompareUpgrade(const std::vector<DestinationFiles>& destinations, const std::string& oldDestination,
                            const std::string& newDestination, const FileSet& oldPackage, const FileSet& newPackage,
                            const std::vector<std::string>& newDeletes,
                            const std::vector<std::string>& newUninstallList);

// What a destination holds after a cut run.
struct CutDestination {
  std::string holds;                   // "old", "new" or "mix"
  std::uint64_t asOld = 0, asNew = 0;  // the earlier package's files holding its bytes, the new one's holding its
  struct Neither {
    std::string name;
    bool missing = false;  // an earlier file that is gone, not one holding other bytes
  };
  std::vector<Neither> neither;         // files of either package holding neither's bytes; earlier files missing
  std::vector<std::string> addedByNew;  // files only the new package ships, already there with its bytes
  std::vector<std::string> working;     // other files the cut run left (staging names, journal, moved-aside files)
};

// Reads `destination` (the files after the cut) against both packages:
// "old" when every earlier file holds the earlier bytes (files only the new
// package ships may stand beside them, which the next run finishes or
// removes), "new" when every file of the new package holds its bytes, "mix"
// otherwise or when any file holds neither's bytes. `before` is the
// destination before the cut run: what stood there besides the earlier
// package's files (its uninstall list, the plug-in list) is no working file.
CutDestination CheckCutDestination(const FileSet& oldPackage, const FileSet& newPackage, const FileSet& before,
                                   const FileSet& destination);

// A file in the destination after a complete run that neither package
// installs and that was not there before the upgrade.
struct Leftover {
  std::string name;
  std::string kind;  // "journal", "staging name", "moved-aside file" or "other"
};

// The leftovers in `destination` after the run that followed the cut: its
// files but those of either package, those there before the upgrade
// (`before`) and the lists the installer keeps there (uninstall.ini,
// users\global\plugins.ini).
std::vector<Leftover> FindLeftovers(const FileSet& oldPackage, const FileSet& newPackage, const FileSet& before,
                                    const FileSet& destination);

// Whether two Windows folder paths name one folder (letter case and a
// closing backslash aside); never for an empty one.
bool SameFolder(const std::string& a, const std::string& b);

// `folder` and `name` with one backslash between them.
std::string JoinedPath(const std::string& folder, const std::string& name);

}  // namespace quenlith_try
