/*
 * Checks an installer script in two passes that share one ScriptChecker. ScriptKeyLines first
 * walks the text as the installer's reader does and appends findings for the lines the reader
 * ignores. CheckLine then takes each key line in order and records in the checker's maps where
 * every key, family member and count stands. CheckFamilies, CheckUninstallTitle and CheckVersions
 * then judge what those lines add up to; the last two do so through the InstallerConfig the reader
 * fills from the whole script. CheckScript runs these steps in that order and sorts the findings
 * by line.
 */
#include "pack/script_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <variant>

#include "formats/ascii_case.h"
#include "pack/key_suggestions.h"
#include "pack/names.h"
#include "run/version.h"
#include "script/command_line.h"
#include "script/config.h"
#include "script/ini.h"
#include "script/keys.h"

namespace pack {
namespace {

using enum NamedFile;

}  // namespace

// Walks the lines with the reader's rules (IniDocument): a line starting
// with '[' opens a section, keys need '=' and a section, ';' comments.
std::vector<ScriptKeyLine> ScriptKeyLines(std::string_view text, std::vector<ScriptFinding>* findings) {
  std::vector<ScriptKeyLine> keys;
  std::string section;
  bool inSection = false;
  std::size_t number = 0;
  // A lone '\r', a lone '\n' and a "\r\n" pair each end one line, so line numbers agree with any
  // line-end style. Text that ends in a line end gets no extra empty line.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimBlanks(text.substr(start, end - start));
    // For example, in "a\r\nb" the first end is at 1, and the pair makes the next start 3. On the
    // last line, end equals the size, so start passes it and the loop stops.
    start = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
    ++number;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // Without ']' the rest of the line is the name. "[]" still opens a section, named empty, so
      // keys after it are not reported as standing before any section.
      section =
          std::string(TrimBlanks(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
      inSection = true;
      continue;
    }
    const std::size_t equals = line.find('=');
    const std::string_view key =
        equals == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(0, equals));
    // A line without '=', or with only blanks before it, has no key.
    if (key.empty()) {
      // The end marker and its comment are the only such lines a script needs.
      if (line.front() != '{' && findings)
        findings->push_back({number, "line " + std::to_string(number) + ": \"" + Escaped(line) +
                                        "\" is neither a section nor a key=value line; the installer ignores it"});
      continue;
    }
    if (!inSection) {
      if (findings)
        findings->push_back({number, "line " + std::to_string(number) + ": key \"" + Escaped(key) +
                                      "\" stands before any section; the installer ignores it"});
      continue;
    }
    // The section kept is the last one opened, so a key belongs to the nearest section line above
    // it.
    keys.push_back({number, section, std::string(key)});
  }
  return keys;
}

namespace {

// The program of a command line: quoted, or up to the first blank.
std::string ProgramPart(std::string_view command) {
  // For example, "C:\a b\x.exe" /s gives C:\a b\x.exe, an unclosed quote gives everything after
  // it, and setup.exe /s gives setup.exe.
  if (!command.empty() && command.front() == '"') {
    const std::size_t close = command.find('"', 1);
    return std::string(command.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return std::string(command.substr(0, command.find_first_of(" \t")));
}

// True only when the entry's field variant holds a pointer of this member type and it points at
// `field`. An entry that fills another member, of this type or another, gives false.
template <typename Field>
bool Fills(const ScriptKey& key, Field InstallerConfig::*field) {
  const auto* member = std::get_if<Field InstallerConfig::*>(&key.field);
  return member != nullptr && *member == field;
}

// Where the table's key `entry` stands in the script, by section and key
// folded; with an index for a family member.
std::string LineKey(const ScriptKey& entry, std::optional<std::int32_t> index) {
  // The NUL keeps section and key apart. A member's index follows the folded key with no
  // separator. CheckLine records under this key and LineOf looks up under it.
  return AsciiLowered(entry.section) + '\0' + AsciiLowered(entry.key) + (index ? std::to_string(*index) : "");
}

// The checks of one script, line by line, then of what the lines add up
// to: families against their counts, the uninstall entry's title, the
// versions against the payload's program.
class ScriptChecker {
 public:
  // Payload names are folded once here so that CheckNamedFile's lookups ignore letter case.
  // Without a payload the set stays empty and payloadFacts_ stays null, which turns off the file
  // and version checks.
  ScriptChecker(std::string_view script, const PayloadFacts* payload) : document_(script), payloadFacts_(payload) {
    if (!payload) return;
    payload_.reserve(payload->names.size());
    for (const std::string& name : payload->names) payload_.insert(FoldedName(name));
  }

  void CheckLine(const ScriptKeyLine& line) {
    const std::string where = "[" + Escaped(line.section) + "] " + Escaped(line.key);
    // Duplicates are caught first, by section and key as written and folded. A repeat therefore
    // gets only this finding and none of the later checks, and only the first line feeds the maps
    // below.
    if (!seen_.insert(AsciiLowered(line.section) + '\0' + AsciiLowered(line.key)).second) {
      Report(line.line, where + " is set again; the installer reads only the first");
      return;
    }
    if (!IsScriptSection(line.section)) {
      Report(line.line, "unknown section [" + Escaped(line.section) + "]; the installer reads nothing from it" +
                            DidYouMean(NearestScriptSection(line.section)));
      return;
    }
    std::optional<std::int32_t> index;
    // FindScriptKey sets `index` for a family member; the later *index relies on that.
    const ScriptKey* entry = FindScriptKey(line.section, line.key, index);
    if (!entry) {
      Report(line.line, "unknown key " + where + "; the installer ignores it (a misspelt key takes its default)" +
                            DidYouMean(NearestScriptKey(line.section, line.key)));
      return;
    }
    // Recorded for LineOf, so that whole-script findings point at the line their value came from.
    keyLines_[LineKey(*entry, index)] = line.line;
    const std::string value = *document_.Find(line.section, line.key);
    if (KindOf(*entry) == ValueKind::kInteger && !value.empty()) CheckInteger(line, where, value);
    if (entry->countKey) familyIndices_[entry][*index] = line.line;
    if (Fills(*entry, &InstallerConfig::setupUninstallInformation))
      uninstallSwitch_ = {line.line, where + "=" + Escaped(value)};
    // A key line can be the count of a family. For any table entry whose countKey matches this
    // key, whatever the section, the line and the count as the reader reads it are recorded for
    // CheckFamilies.
    for (const ScriptKey& other : ScriptKeys())
      if (other.countKey && AsciiLowered(other.countKey) == AsciiLowered(line.key))
        countLines_[AsciiLowered(line.key)] = {line.line, document_.Int(line.section, line.key, 0)};
    if (payloadFacts_ && !value.empty()) CheckNamedFile(*entry, line.line, where, value);
  }

  // Families: every index below the count present, none beyond it.
  void CheckFamilies() {
    // Several family members share one count key, so the over-limit finding is made once per count
    // key.
    std::set<std::string> countsChecked;
    for (const ScriptKey& entry : ScriptKeys()) {
      if (!entry.countKey) continue;
      const auto count = countLines_.find(AsciiLowered(entry.countKey));
      const long declared = count == countLines_.end() ? 0 : count->second.second;
      const std::size_t countLine = count == countLines_.end() ? 0 : count->second.first;
      if (declared > kMaxFamilyEntries && countsChecked.insert(entry.countKey).second)
        Report(countLine, std::string(entry.countKey) + "=" + std::to_string(declared) + " is more than " +
                              std::to_string(kMaxFamilyEntries) + "; the installer then reads no entries");
      const auto present = familyIndices_.find(&entry);
      // Over the limit the reader takes no entries, so every member present is then reported as
      // beyond. For example, Count=2 with members 0 and 5 reports 5 as beyond and, for a naming
      // member, 1 as missing. A negative count also leaves every present member beyond it.
      const long usable = declared > kMaxFamilyEntries ? 0 : declared;
      if (present != familyIndices_.end()) {
        for (const auto& [index, line] : present->second)
          if (index >= usable)
            Report(line, std::string(entry.key) + std::to_string(index) + " is beyond " + entry.countKey + "=" +
                             std::to_string(declared) + "; the installer ignores it");
      }
      // The member that names each entry's file (its link or file name) must be there for each index.
      if (entry.names == kNone) continue;
      // Missing members are reported at the count's line. The loop stops at 1000 indices whatever
      // the count.
      for (long index = 0; index < std::min(usable, 1000L); ++index)
        if (present == familyIndices_.end() || !present->second.count(index))
          Report(countLine, std::string(entry.countKey) + "=" + std::to_string(declared) + " but " + entry.key +
                                std::to_string(index) + " is missing");
    }
  }

  // The installer writes no entry without a title: the key would be the list of every program.
  void CheckUninstallTitle() {
    if (!uninstallSwitch_) return;
    // The switch line only marks where to report; the reader's value, not the text, decides
    // whether the entry is turned on.
    if (Config().setupUninstallInformation >= 1 && UninstallTitle(Config()).empty())
      Report(uninstallSwitch_->first, uninstallSwitch_->second +
                                          " but no SetupUninstallInformationTitle0 names the entry; the installer "
                                          "writes no uninstall entry and finds no earlier installation");
  }

  // The versions the script states, as the installer reads them, against
  // the version resource of the payload's program: /checkversion compares
  // the installed copy's with SetupCheckVersionMax, and the uninstall entry
  // shows its DisplayVersion.
  void CheckVersions() {
    if (!payloadFacts_ || !payloadFacts_->program) return;
    const VersionedProgram& program = *payloadFacts_->program;
    const std::string shown = "the payload's " + Escaped(program.name);
    const std::string wanted = Config().setupCheckVersionMax;
    const ScriptKey* max = TableKey(&InstallerConfig::setupCheckVersionMax);
    // This is 0 when the script does not set the key, so such a finding sorts before all others.
    const std::size_t maxLine = LineOf(*max, std::nullopt);
    const std::string where = std::string("[") + max->section + "] " + max->key + "=" + Escaped(wanted);
    if (!program.fileVersion) {
      if (!wanted.empty())
        Report(maxLine, where + " but " + shown +
                            " has no FileVersion in its version resource: /checkversion never finds an installed copy "
                            "up to date");
      return;
    }
    const std::string version = NormaliseVersionText(*program.fileVersion);
    const std::string versionText = "the FileVersion " + Escaped(*program.fileVersion) + " of " + shown;
    // The first branch fires when the script's maximum orders before the payload's version, and
    // the second when it orders after. Equal versions give neither finding.
    if (!wanted.empty() && CompareVersions(wanted, version))
      Report(maxLine, where + " is lower than " + versionText + ": /checkversion keeps copies from " + Escaped(wanted) +
                          " up to that version, older than this package, instead of updating them");
    else if (!wanted.empty() && CompareVersions(version, wanted))
      Report(maxLine, where + " is higher than " + versionText +
                          ": /checkversion installs this package again over its own installed copy, every time");
    const ScriptKey* display = TableKey(&InstallerConfig::setupUninstallInformationDisplayVersion);
    const std::vector<std::string>& displayed = Config().setupUninstallInformationDisplayVersion;
    // Only member 0 of the display version is compared. An absent or empty member 0, or one that
    // neither orders before nor after the payload's version, makes no finding.
    if (displayed.empty() || displayed[0].empty() || SameVersion(displayed[0], version)) return;
    Report(LineOf(*display, 0), std::string("[") + display->section + "] " + display->key +
                                    "0=" + Escaped(displayed[0]) + " differs from " + versionText +
                                    ": the uninstall entry shows another version than the one installed");
  }

  std::vector<ScriptFinding> findings;

 private:
  void Report(std::size_t line, const std::string& text) {
    // Every finding's text starts with its line, which may be 0 for a value not taken from a line.
    findings.push_back({line, "line " + std::to_string(line) + ": " + text});
  }

  static std::string DidYouMean(const std::string& nearest) {
    return nearest.empty() ? std::string() : "; did you mean " + nearest + "?";
  }

  static bool SameVersion(std::string_view a, std::string_view b) {
    return !CompareVersions(a, b) && !CompareVersions(b, a);
  }

  // What the installer's reader makes of the whole script.
  const InstallerConfig& Config() {
    // Built on first use and then kept, so CheckUninstallTitle and CheckVersions share one reading
    // of the script, filled with an empty command line.
    if (!config_) {
      config_.emplace();
      FillInstallerConfig(document_, CommandLine(""), *config_);
    }
    return *config_;
  }

  template <typename Field>
  static const ScriptKey* TableKey(Field InstallerConfig::*field) {
    // The first table entry that fills `field`; null when none does.
    for (const ScriptKey& key : ScriptKeys())
      if (Fills(key, field)) return &key;
    return nullptr;
  }

  // The line the reader takes `entry` from (0 when absent, which only
  // happens for a value the reader does not take from a line).
  std::size_t LineOf(const ScriptKey& entry, std::optional<std::int32_t> index) const {
    const auto found = keyLines_.find(LineKey(entry, index));
    return found == keyLines_.end() ? 0 : found->second;
  }

  void CheckInteger(const ScriptKeyLine& line, const std::string& where, const std::string& value) {
    // One leading sign is allowed. For example, "+7" and "-12" are whole, while "-" and "1e3" are
    // not.
    const std::size_t start = (value[0] == '+' || value[0] == '-') ? 1 : 0;
    const bool whole = value.size() > start && value.find_first_not_of("0123456789", start) == std::string::npos;
    if (!whole)
      Report(line.line, where + "=" + Escaped(value) + " is not an integer; the installer reads it as " +
                            std::to_string(document_.Int(line.section, line.key, 0)));
    else if (value.size() - start > 10 || std::stoll(value) != document_.Int(line.section, line.key, 0))
      Report(line.line, where + "=" + Escaped(value) + " is out of range; the installer reads it as " +
                            std::to_string(document_.Int(line.section, line.key, 0)));
  }

  // A value that names a payload file, against the payload.
  void CheckNamedFile(const ScriptKey& entry, std::size_t line, const std::string& where, const std::string& value) {
    // kProgramPart accepts the whole value or its program part, so an unquoted path with blanks in
    // it still matches. kPlugin looks under plugins\. kDeletedFile is the reverse case: it reports
    // a file the payload does hold.
    switch (entry.names) {
      case kInstalledFile:
        if (!payload_.count(DestinationNameKey(value)))
          Report(line, where + " names \"" + Escaped(value) + "\", which the payload does not hold");
        break;
      case kProgramPart:
        if (!payload_.count(DestinationNameKey(value)) && !payload_.count(DestinationNameKey(ProgramPart(value))))
          Report(line, where + " runs \"" + Escaped(ProgramPart(value)) + "\", which the payload does not hold");
        break;
      case kPlugin:
        if (!payload_.count(DestinationNameKey("plugins\\" + value)))
          Report(line, where + " names plug-in \"plugins\\" + Escaped(value) + "\", which the payload does not hold");
        break;
      case kDeletedFile:
        if (payload_.count(DestinationNameKey(value)))
          Report(line, where + " deletes \"" + Escaped(value) + "\" after installation, a file this package installs");
        break;
      case kNone:
        break;
    }
  }

  const IniDocument document_;
  const PayloadFacts* payloadFacts_;
  // Filled by Config() on first use.
  std::optional<InstallerConfig> config_;
  std::unordered_set<std::string> payload_;                         // folded entry names
  std::set<std::string> seen_;                                      // folded section NUL key
  std::map<std::string, std::size_t> keyLines_;                     // LineKey -> line
  std::map<const ScriptKey*, std::map<long, std::size_t>> familyIndices_;  // family member -> index -> line
  std::map<std::string, std::pair<std::size_t, long>> countLines_;  // folded count key -> line, value
  std::optional<std::pair<std::size_t, std::string>> uninstallSwitch_;  // line, "[section] key=value"
};

}  // namespace

std::vector<ScriptFinding> CheckScript(std::string_view script, const PayloadFacts* payload) {
  ScriptChecker checker(script, payload);
  // ScriptKeyLines appends its findings to checker.findings before any line is checked. The
  // whole-script checks below need every line recorded first.
  for (const ScriptKeyLine& line : ScriptKeyLines(script, &checker.findings)) checker.CheckLine(line);
  checker.CheckFamilies();
  checker.CheckUninstallTitle();
  checker.CheckVersions();
  std::stable_sort(checker.findings.begin(), checker.findings.end(),
                   [](const ScriptFinding& a, const ScriptFinding& b) { return a.line < b.line; });
  return std::move(checker.findings);
}

}  // namespace pack
