#pragma once
// Sets of files by name with their size and SHA-256: the files a package
// installs (decoded from its payload) and the files a folder of the prefix
// holds, and the one against the other. Both are read with flat memory:
// every file is hashed as its bytes pass, never held whole.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quenlith_try {

struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;  // the 32-byte digest

  bool operator==(const FileDigest& other) const = default;
};

struct NamedFile {
  std::string name;  // relative to its folder, backslashes between folders, as written
  FileDigest digest;
};

// Files by their name folded as Windows compares file names (pack::FoldedName).
using FileSet = std::map<std::string, NamedFile>;

// The key of `name` in a FileSet.
std::string FileKey(const std::string& name);

// What a package installs, read through the installer's own decoder.
struct PackageContents {
  FileSet files;       // every entry of the archive's table; a name met twice counts with its later file
  std::string script;  // the script section's text, end-marker line included
};

// Reads `package`. Throws pack::Failure when it cannot be read or its
// payload is damaged.
PackageContents ReadPackageContents(const std::filesystem::path& package);

// Every file below `folder`, named relative to it; empty when the folder is
// missing. Links are not followed. A file that cannot be read is left out.
FileSet ReadFolderFiles(const std::filesystem::path& folder);

// A package's files against its destination after a run.
struct PackagedCheck {
  std::string destination;  // "C:\...\"
  std::uint64_t files = 0;  // files of the package's table, each checked
  struct Different {
    std::string name;
    FileDigest packaged, installed;
  };
  std::vector<NamedFile> missing;  // name and digest as packaged
  std::vector<Different> different;
  bool ok() const { return missing.empty() && different.empty(); }
};

// Each file of `package` against `installed` (the destination's files): by
// name, letter case ignored, with size and SHA-256.
PackagedCheck CheckAsPackaged(const FileSet& package, const FileSet& installed, const std::string& destination);

}  // namespace quenlith_try
