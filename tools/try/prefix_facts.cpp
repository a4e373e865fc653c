/*
 * Reads a Wine prefix's drive C from Linux: snapshots of its tree and %TEMP%, the facts that
 * differ between two snapshots, the product's present traces, Windows paths mapped to Linux ones,
 * and the uninstall keys in user.reg. The constructor finds the prefix's user once, and every
 * later path is built from drive C and that user's profile, so all methods share those relative
 * folders.
 */
#include "try/prefix_facts.h"

#include <cctype>

#include "pack/names.h"
#include "try/options.h"
#include "try/run_output.h"
#include "try/text.h"
#include "try/wine_registry.h"

namespace quenlith_try {
namespace fs = std::filesystem;

namespace {

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The names directly in a folder; a folder's name ends in '/'.
std::set<std::string> EntriesOf(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  // A missing folder yields an empty set; an entry whose type cannot be read is named as a file,
  // without '/'.
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.insert(entry.path().filename().string() + (entry.is_directory(error) ? "/" : ""));
  return names;
}

// The prefix's own user: the folder under users with a desktop, not Public.
std::string PrefixUser(const fs::path& driveC) {
  std::error_code error;
  // The first qualifying folder in iteration order wins; without a users folder the loop runs zero
  // times and the prefix is refused.
  for (const auto& user : fs::directory_iterator(driveC / "users", error))
    if (user.path().filename() != "Public" && fs::is_directory(user.path() / "Desktop"))
      return user.path().filename().string();
  throw NotRun("the prefix has no user with a desktop");
}

}  // namespace

// The members are initialized in declaration order, which this chain needs: driveC_ uses
// runFolder, profile_ uses driveC_, temp_ uses profile_; user NAME gives temp_
// "users/NAME/AppData/Local/Temp".
Prefix::Prefix(const fs::path& runFolder)
    : runFolder_(runFolder),
      driveC_(runFolder / "prefix" / "drive_c"),
      profile_("users/" + PrefixUser(driveC_)),
      temp_(profile_ + "/AppData/Local/Temp") {}

PrefixSnapshot Prefix::Snapshot() const {
  // Wine's own folder changes with every program it starts, and the
  // platform's WinINet cookies and cache with every state report; the
  // temporary folder is reported on its own.
  const std::vector<std::string> skip = {"windows", temp_, profile_ + "/AppData/Local/Microsoft/Windows"};
  return {SnapshotTree(driveC_, skip, runFolder_), EntriesOf(driveC_ / temp_)};
}

RunFacts Prefix::FactsBetween(const PrefixSnapshot& before, const PrefixSnapshot& after) const {
  RunFacts facts;
  const std::vector<std::string> written = WrittenFiles(before.tree, after.tree);
  facts.filesWritten = written.size();
  // Sizes come from the after tree, so a changed file counts its new size, not the difference.
  for (const std::string& path : written) facts.bytesWritten += after.tree.at(path).size;
  facts.groups = GroupWrittenFiles(before.tree, after.tree, written);
  // Each written file falls into at most one kind, tested in this order; for the settings and the
  // log a later file in `written`'s order replaces an earlier one.
  for (const std::string& path : written) {
    const std::string name = fs::path(path).filename().string();
    if (EndsWithIgnoringCase(name, ".lnk")) {
      if (std::optional<ShellLink> link = ParseShellLink(ReadText(driveC_ / path)))
        facts.shortcuts.push_back({DriveCPath(path), *link});
    } else if (EndsWithIgnoringCase(path, "users/global/plugins.ini")) {
      facts.pluginLists.push_back({DriveCPath(path), ReadText(driveC_ / path)});
    } else if (path == profile_ + "/AppData/Roaming/Quenlith/users/global/quenlith.ini") {
      facts.settings = TextFile{DriveCPath(path), ReadText(driveC_ / path)};
    } else if (path.rfind(profile_ + "/Desktop/Quenlith-setup-", 0) == 0 && EndsWithIgnoringCase(path, ".log")) {
      facts.log = TextFile{DriveCPath(path), ReadText(driveC_ / path)};
    }
  }
  // The destination is read only from a log this run wrote.
  if (facts.log) facts.destination = InstalledDestination(facts.log->text);
  facts.uninstallEntries = UninstallEntries();
  // Only names new since `before` are listed; a name that vanished from %TEMP% is not reported.
  for (const std::string& name : after.temp)
    if (!before.temp.count(name)) facts.tempLeft.push_back(DriveCPath(temp_ + "/" + name));
  return facts;
}

MachineState Prefix::StateOf(const std::vector<std::string>& destinations,
                             const std::vector<std::string>& shortcuts) const {
  MachineState state;
  state.uninstallEntries = UninstallEntries();
  const fs::path settings = driveC_ / profile_ / "AppData/Roaming/Quenlith/users/global/quenlith.ini";
  if (fs::is_regular_file(settings))
    state.settings = TextFile{DriveCPath(fs::relative(settings, driveC_).string()), ReadText(settings)};
  for (const std::string& destination : destinations) {
    const std::string path = destination + "users\\global\\plugins.ini";
    if (const fs::path file = LinuxPath(path); fs::is_regular_file(file))
      state.pluginLists.push_back({path, ReadText(file)});
  }
  for (const std::string& path : shortcuts)
    if (const fs::path file = LinuxPath(path); fs::is_regular_file(file))
      if (std::optional<ShellLink> link = ParseShellLink(ReadText(file))) state.shortcuts.push_back({path, *link});
  return state;
}

fs::path Prefix::LinuxPath(const std::string& windowsPath) const {
  // Anything without a drive letter and colon, such as a relative path, maps to the empty path.
  if (windowsPath.size() < 2 || windowsPath[1] != ':') return {};
  const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0])));
  // The drive is reached through Wine's dosdevices link, lowercased: "C:\X" starts at
  // prefix/dosdevices/c:.
  fs::path path = runFolder_ / "prefix" / "dosdevices" / (std::string(1, drive) + ":");
  std::size_t start = 2;
  while (start < windowsPath.size()) {
    std::size_t end = windowsPath.find('\\', start);
    if (end == std::string::npos) end = windowsPath.size();
    const std::string name = windowsPath.substr(start, end - start);
    start = end + 1;
    // Empty names from doubled or trailing backslashes are skipped, so "C:\Q\" ends at the Q
    // folder itself.
    if (name.empty()) continue;
    fs::path next = path / name;
    std::error_code error;
    // The folder is searched by folded name only when the exact name is missing; with no match the
    // name is kept as given, so the result may not exist.
    if (!fs::exists(next, error)) {
      const std::string key = pack::FoldedName(name);
      for (const auto& entry : fs::directory_iterator(path, error))
        if (pack::FoldedName(entry.path().filename().string()) == key) {
          next = entry.path();
          break;
        }
    }
    path = next;
  }
  return path;
}

std::vector<UninstallEntry> Prefix::UninstallEntries() const {
  std::vector<UninstallEntry> entries;
  const RegistryFile registry = ReadRegistryFile(runFolder_ / "prefix" / "user.reg");
  const std::string below = std::string(kUninstallKey) + "\\";
  for (const auto& [key, values] : registry)
    if (key.rfind(below, 0) == 0 && key.find('\\', below.size()) == std::string::npos) entries.push_back({key, values});
  return entries;
}

}  // namespace quenlith_try
