/*
 * Builds file sets keyed by folded name, either from a package's archive or from an installed
 * folder, each file with its size and SHA-256 digest. CheckAsPackaged compares two such sets and
 * lists the packaged files that are missing from the installed set or differ from it.
 */
#include "try/file_sets.h"

#include <fstream>
#include <optional>

#include "pack/files.h"
#include "pack/hash.h"
#include "pack/names.h"
#include "pack/package.h"

namespace quenlith_try {
namespace fs = std::filesystem;

std::string FileKey(const std::string& name) { return pack::FoldedName(name); }

PackageContents ReadPackageContents(const fs::path& path) {
  pack::InputFile package(path);
  const pack::PackageLayout layout = pack::ReadLayout(package);
  PackageContents contents;
  contents.script = package.ReadString(layout.scriptStart, layout.scriptLength);
  pack::Sha256Hash hash;
  const std::vector<archive::Entry>* entries = nullptr;
  // The table callback keeps a pointer to the entry table, which the end callback indexes. Data
  // callbacks feed one running hash, and the end callback finishes it for its entry and resets it.
  // Each entry's data must therefore arrive whole between two ends.
  pack::ArchiveParser parser([&entries](const std::vector<archive::Entry>& table) { entries = &table; },
                             [&hash](std::size_t, std::string_view data) { hash.Update(data); },
                             [&](std::size_t index) {
                               const archive::Entry& entry = (*entries)[index];
                               // A later entry whose folded name matches an earlier one replaces
                               // it.
                               contents.files[FileKey(entry.name)] = {entry.name, {entry.size, hash.Finish()}};
                               hash = pack::Sha256Hash();
                             });
  pack::DecompressArchive(package, layout, parser);
  return contents;
}

namespace {

// The file's size and digest, read in pieces; none when it cannot be read whole.
std::optional<FileDigest> DigestOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  pack::Sha256Hash hash;
  FileDigest digest;
  std::string buffer(1 << 16, '\0');
  // The last short read sets eof and failbit and ends the loop after its bytes are counted. Only a
  // bad stream makes the file unreadable. An empty file gives size 0.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    hash.Update(std::string_view(buffer.data(), got));
    digest.size += got;
  }
  if (in.bad()) return std::nullopt;
  digest.sha256 = hash.Finish();
  return digest;
}

}  // namespace

FileSet ReadFolderFiles(const fs::path& folder) {
  FileSet files;
  std::error_code error;
  // A path that is not a folder, or that cannot be checked, gives an empty set.
  if (!fs::is_directory(folder, error)) return files;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    // Symbolic links are skipped even when they point at a regular file.
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    std::string name = fs::relative(it->path(), folder, error).string();
    if (error) continue;
    // Separators become backslashes so that the names match the package's entry names.
    for (char& c : name)
      if (c == '/') c = '\\';
    // A file that cannot be read is left out of the set.
    if (const std::optional<FileDigest> digest = DigestOf(it->path())) files[FileKey(name)] = {name, *digest};
  }
  return files;
}

PackagedCheck CheckAsPackaged(const FileSet& package, const FileSet& installed, const std::string& destination) {
  PackagedCheck check;
  check.destination = destination;
  check.files = package.size();
  // Only packaged files are checked; an installed file that the package lacks makes no finding.
  for (const auto& [key, file] : package) {
    const auto there = installed.find(key);
    if (there == installed.end())
      check.missing.push_back(file);
    else if (!(there->second.digest == file.digest))
      check.different.push_back({file.name, file.digest, there->second.digest});
  }
  return check;
}

}  // namespace quenlith_try
