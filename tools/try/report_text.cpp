/*
 * Renders a Report as aligned, human-readable text. Each line is a heading padded to a fixed
 * column and followed by its value, with details indented below. PrintText sets the order of
 * sections, following the runs in the order they happened: the earlier package's run, then the
 * cut, then the main run and its facts, then what the upgrade and the cut changed, then pictures
 * and the prefix. Long file lists stop at kListedChanges entries and point to --json. File texts
 * are printed line by line with carriage returns removed.
 */
#include <iomanip>
#include <map>
#include <sstream>

#include "pack/json.h"
#include "try/report_writers.h"
#include "try/text.h"

namespace quenlith_try {

namespace {

std::string Thousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Inserts a comma every three digits from the right, moving leftwards so that each insertion
  // leaves the positions still to come unchanged. For example, 1234567 has 7 digits, so commas go
  // in at 4 and then 1, giving "1,234,567". Three digits or fewer start at 0 or below and are left
  // as they are.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

std::string Seconds(std::int64_t milliseconds) {
  std::ostringstream text;
  // Always shows two decimals. For example, 1234 ms prints as "1.23 s" and 50 ms as "0.05 s".
  text << std::fixed << std::setprecision(2) << static_cast<double>(milliseconds) / 1000.0 << " s";
  return text.str();
}

void PrintIndented(std::ostream& out, const std::string& text, const std::string& indent = "    ") {
  // Carriage returns are dropped, then each '\n'-separated line gets `indent` in front. A last
  // line with no newline is still printed, a trailing newline adds no empty line, and empty text
  // prints nothing.
  std::istringstream lines(WithoutCarriageReturns(text));
  std::string line;
  while (std::getline(lines, line)) out << indent << line << "\n";
}

// A heading of the text report, padded to the values' column, and `value`.
void Line(std::ostream& out, const std::string& name, const std::string& value) {
  // Values start at column 18, and a heading of 18 characters or more still gets one space. For
  // example, "time:" (5 characters) gets 13 spaces. An empty heading gets all 18, which lets
  // continuation lines sit under the value above them.
  out << name << std::string(name.size() < 18 ? 18 - name.size() : 1, ' ') << value << "\n";
}

// A heading of the text report: followed by `emptyText` when it has no lines.
void Heading(std::ostream& out, const std::string& name, bool empty, const std::string& emptyText) {
  if (empty)
    Line(out, name, emptyText);
  else
    out << name << "\n";
}

// A file's size and the first 16 hex digits of its SHA-256 (unknown when not read).
std::string Digest(const FileDigest& digest) {
  // Only the first 16 hex digits of the hash are shown, which is its first 8 bytes. The size gets
  // thousands separators, for example "2,048 bytes, sha256 " followed by those digits.
  return Thousands(digest.size) + " bytes, sha256 " +
         (digest.sha256.empty() ? std::string("not read") : pack::HexBytes(digest.sha256).substr(0, 16));
}

// ---- one run ----

void PrintRun(std::ostream& out, const std::string& packageHeading, const std::string& package,
              const std::string& architecture, const std::string& runHeading, const std::string& mode,
              const std::vector<std::string>& switches, const RunResult& run) {
  // Used for both the main run and the earlier run. The headings are parameters, so the same
  // layout reads "package:"/"run:" or "earlier package:"/"earlier run:".
  Line(out, packageHeading, package + " (" + architecture + ")");
  // The run line is the mode followed by each switch, separated by spaces. For example, mode
  // "silent" with switches a and b gives "silent a b".
  std::string line = mode;
  for (const std::string& switch_ : switches) line += " " + switch_;
  Line(out, runHeading, line);
  // The three outcomes that have no exit code are matched first. The last branch reads
  // *run.exitCode, so any other outcome, including "crashed", must carry a code.
  if (run.outcome == "hung") {
    Line(out, "exit code:", "none: hung, ended after the time limit");
  } else if (run.outcome == "cut") {
    Line(out, "exit code:", "none: cut, every program of the prefix ended");
  } else if (run.outcome == "not_started") {
    Line(out, "exit code:", "none: the package did not start (" + run.startError + ")");
  } else {
    Line(out, "exit code:", std::to_string(*run.exitCode) + " (" + run.exitMeaning + ")");
    // A crash still shows its exit code. The extra line is aligned under the value by the empty
    // heading.
    if (run.outcome == "crashed") Line(out, "", "the program crashed (Wine reported an unhandled exception)");
  }
  Line(out, "time:", Seconds(run.milliseconds));
}

void PrintFilesWritten(const RunFacts& facts, std::ostream& out) {
  Line(out, "files written:", Thousands(facts.filesWritten) + " file(s), " + Thousands(facts.bytesWritten) + " bytes");
  // A non-empty folder gets a '/' added before conversion so that it prints ending in '\', for
  // example "Program Files/X" becomes "C:\Program Files\X\". The empty folder is left as is, since
  // DriveCPath already turns it into "C:\".
  for (const WrittenGroup& group : facts.groups)
    out << "    " << DriveCPath(group.folder.empty() ? group.folder : group.folder + "/")
        << (group.newFolder ? " (new)" : "") << ": " << Thousands(group.files) << " file(s), " << Thousands(group.bytes)
        << " bytes\n";
}

void PrintShortcut(std::ostream& out, const Shortcut& shortcut, const std::string& indent = "    ") {
  // Only the path, target and arguments are shown. The arguments follow the target after one space
  // and are left out when empty.
  out << indent << shortcut.path << "\n"
      << indent << "    -> " << shortcut.link.target
      << (shortcut.link.arguments.empty() ? "" : " " + shortcut.link.arguments) << "\n";
}

void PrintEntry(std::ostream& out, const UninstallEntry& entry, const std::string& indent = "    ") {
  out << indent << "HKCU\\" << entry.key << "\n";
  // Value names are padded to 16 columns and types to 10, and the unnamed default value prints as
  // "(Default)". The std::left flag stays set on `out` after this returns.
  for (const RegistryValue& value : entry.values)
    out << indent << "    " << std::left << std::setw(16) << (value.name.empty() ? "(Default)" : value.name) << " "
        << std::setw(10) << value.type << " " << value.data << "\n";
}

void PrintShortcutsAndEntries(const RunFacts& facts, std::ostream& out) {
  // Each heading shows "none" on its own line when its list is empty; otherwise the items follow
  // indented.
  Heading(out, "shortcuts:", facts.shortcuts.empty(), "none");
  for (const Shortcut& shortcut : facts.shortcuts) PrintShortcut(out, shortcut);
  Heading(out, "uninstall entry:", facts.uninstallEntries.empty(), "none");
  for (const UninstallEntry& entry : facts.uninstallEntries) PrintEntry(out, entry);
}

// A text file under its heading, or "none".
// At most this many files of each kind in the text; JSON lists them all.
constexpr std::size_t kListedChanges = 20;

// Prints `items` one per line through `print`, at most kListedChanges of them.
template <typename Item, typename Print>
void PrintListed(std::ostream& out, const std::vector<Item>& items, const char* indent, Print print) {
  for (std::size_t at = 0; at < items.size(); ++at) {
    // When index 20 is reached it prints how many remain and stops. For example, 25 items give 20
    // lines and then "... and 5 more". A list of exactly 20 prints in full with no tail line.
    if (at == kListedChanges) {
      out << indent << "... and " << Thousands(items.size() - at) << " more (--json lists them all)\n";
      return;
    }
    out << indent;
    print(items[at]);
    out << "\n";
  }
}

void PrintTextFile(std::ostream& out, const std::string& heading, const std::optional<TextFile>& file,
                   const std::string& none) {
  // When the file is absent, `none` takes the place of the path on the heading line. Otherwise the
  // path is the value and the file's text follows, indented four spaces.
  Line(out, heading, file ? file->path : none);
  if (file) PrintIndented(out, file->text);
}

void PrintOtherFacts(const RunFacts& facts, const RunResult& run, std::ostream& out) {
  // Only what the run wrote: an upgrade that leaves them as they were writes none.
  PrintTextFile(out, "product settings:", facts.settings, "none written");
  Heading(out, "plug-in lists:", facts.pluginLists.empty(), "none written");
  for (const TextFile& list : facts.pluginLists) {
    out << "    " << list.path << "\n";
    PrintIndented(out, list.text);
  }
  // The URLs come from the run result, not the facts, and are printed in the order they were
  // opened.
  Heading(out, "state reports:", run.stateReports.empty(), "none tried");
  for (const std::string& url : run.stateReports) out << "    " << url << "\n";
}

void PrintTempAndLog(const RunFacts& facts, std::ostream& out) {
  Heading(out, "left in %TEMP%:", facts.tempLeft.empty(), "nothing");
  for (const std::string& path : facts.tempLeft) out << "    " << path << "\n";
  PrintTextFile(out, "setup log:", facts.log, "none");
}

void PrintPackaged(const Report& report, std::ostream& out) {
  // With no check, the line gives packagedProblem as the reason. The return hands back Line's void
  // result to end the function early.
  if (!report.packaged) return Line(out, "packaged files:", "not checked: " + report.packagedProblem);
  const PackagedCheck& check = *report.packaged;
  if (check.ok())
    return Line(out, "packaged files:",
                "installed as packaged (" + Thousands(check.files) + " file(s) in " + check.destination +
                    ", size and SHA-256)");
  // Counts missing plus different files against all packaged files. For example, 2 missing and 1
  // different out of 150 prints "3 of 150 file(s) in ... not as packaged".
  Line(out, "packaged files:",
       Thousands(check.missing.size() + check.different.size()) + " of " + Thousands(check.files) + " file(s) in " +
           check.destination + " not as packaged");
  // The missing and different lists are capped separately, so each can show up to 20 entries plus
  // its own "more" line.
  PrintListed(out, check.missing, "    ", [&out](const NamedFile& file) {
    out << "missing: " << file.name << "  (" << Digest(file.digest) << ")";
  });
  PrintListed(out, check.different, "    ", [&out](const PackagedCheck::Different& file) {
    out << "different: " << file.name << "  (packaged " << Digest(file.packaged) << "; installed "
        << Digest(file.installed) << ")";
  });
}

void PrintPictures(const Pictures& pictures, std::ostream& out) {
  // The whole section is skipped when there are no pages, no hang screenshot and no problem. A
  // font or folder alone does not make it print.
  if (pictures.pages.empty() && !pictures.hangScreenshot && pictures.problem.empty()) return;
  Line(out, "pictures:", pictures.folder.string());
  if (!pictures.font.empty()) out << "    " << pictures.font << "\n";
  for (const Page& page : pictures.pages)
    out << "    page " << page.name << ": " << page.picture.string()
        << (page.pressed.empty() ? "" : " (pressed " + page.pressed + ")") << "\n";
  if (pictures.hangScreenshot) out << "    screen when ended: " << pictures.hangScreenshot->string() << "\n";
  if (!pictures.problem.empty()) out << "    " << pictures.problem << "\n";
}

// ---- an upgrade ----

void PrintEarlierRun(const OverReport& over, std::ostream& out) {
  // The earlier run's mode is always printed as "silent"; OverReport holds no mode of its own.
  PrintRun(out, "earlier package:", over.package, over.architecture, "earlier run:", "silent", over.switches, over.run);
  Line(out, "destination:", over.facts.destination.empty() ? "none (it installed nothing)" : over.facts.destination);
  PrintTempAndLog(over.facts, out);
}

void PrintCut(const CutReport& cut, const std::string& oldDestination, std::ostream& out) {
  Line(out, "cut:",
       "after \"Installing file\" line " + std::to_string(cut.line) +
           (cut.seed ? " (drawn at random, seed " + std::to_string(*cut.seed) + ")" : std::string()));
  // Not cut means the run ended before it reached the chosen line. Only its exit code is shown
  // then, and nothing about the destination.
  if (!cut.cut) {
    Line(out, "",
         "not cut: the run ended first (exit code " +
             (cut.run.exitCode ? std::to_string(*cut.run.exitCode) : std::string("none")) + ")");
    return;
  }
  Line(out, "",
       "every program of the prefix ended after " + Seconds(cut.run.milliseconds) + ", with " +
           Thousands(cut.linesAtCut) + " \"Installing file\" line(s) in the log");
  const CutDestination& held = cut.destination;
  // When the cut run's facts name no destination, the earlier run's destination is used. PrintText
  // passes empty text for that when there was no --over.
  const std::string destination = cut.facts.destination.empty() ? oldDestination : cut.facts.destination;
  // Only "old" and "new" get their own wording; any other value of holds reads as "a mix".
  const std::string holds = held.holds == "old"   ? "the earlier package's files, whole"
                            : held.holds == "new" ? "the new package's files, whole"
                                                  : "a mix";
  Line(out, "destination then:",
       holds + " (" + destination + ": " + Thousands(held.asOld) + " file(s) as the earlier package has them, " +
           Thousands(held.asNew) + " as the new one has them)");
  // Files only the new package ships are just counted here; JSON lists their names.
  if (!held.addedByNew.empty())
    out << "    " << held.addedByNew.size() << " file(s) only the new package ships, already there\n";
  Heading(out, "    neither:", held.neither.empty(), "none");
  PrintListed(out, held.neither, "        ", [&out](const CutDestination::Neither& file) {
    out << file.name << (file.missing ? "  (missing)" : "  (bytes of neither package)");
  });
  Heading(out, "    working files:", held.working.empty(), "none");
  PrintListed(out, held.working, "        ", [&out](const std::string& name) { out << name; });
  Heading(out, "    left in %TEMP%:", cut.facts.tempLeft.empty(), "nothing");
  for (const std::string& path : cut.facts.tempLeft) out << "        " << path << "\n";
  Line(out, "    setup log:", cut.facts.log ? cut.facts.log->path : "none");
  if (cut.facts.log) {
    // Where it was cut: the log's last lines.
    std::vector<std::string> lines;
    std::istringstream text(WithoutCarriageReturns(cut.facts.log->text));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // Prints the log's last five lines, or all of them when it has five or fewer. For example, a
    // 12-line log starts at index 7.
    for (std::size_t at = lines.size() > 5 ? lines.size() - 5 : 0; at < lines.size(); ++at)
      out << "        " << lines[at] << "\n";
  }
}

void PrintChanges(std::ostream& out, const char* heading, const std::vector<FileChange>& changes, char mark) {
  Line(out, heading, Thousands(changes.size()));
  // `mark` comes first on each line: '~' for replaced, '+' for added and '-' for removed, as
  // PrintUpgrade passes them. A change with both sides shows old -> new digests.
  PrintListed(out, changes, "    ", [&out, mark](const FileChange& change) {
    out << mark << " " << change.path << "  (";
    if (change.before && change.after)
      out << Digest(*change.before) << " -> " << Digest(*change.after);
    else
      out << Digest(change.before ? *change.before : *change.after);
    out << (change.removedBy.empty() ? "" : ", by " + change.removedBy) << ")";
  });
}

// The uninstall entries before and after, value by value.
void PrintEntriesChange(const MachineState& before, const MachineState& after, std::ostream& out) {
  // The vectors are compared element by element in order. Only a difference leads to the
  // key-by-key listing below.
  if (before.uninstallEntries == after.uninstallEntries)
    return Line(out, "uninstall entry:", before.uninstallEntries.empty() ? "none, before and after" : "unchanged");
  out << "uninstall entry:\n";
  // Pairs entries by key in a sorted map, with the before entry first and the after entry second.
  // A null side marks a key that was added or removed. If one side has the same key twice, only
  // its last entry is kept.
  std::map<std::string, std::pair<const UninstallEntry*, const UninstallEntry*>> keys;
  for (const UninstallEntry& entry : before.uninstallEntries) keys[entry.key].first = &entry;
  for (const UninstallEntry& entry : after.uninstallEntries) keys[entry.key].second = &entry;
  for (const auto& [key, pair] : keys) {
    const auto [was, is] = pair;
    if (!is) {
      out << "    - HKCU\\" << key << " (removed)\n";
      continue;
    }
    if (!was) {
      out << "    + HKCU\\" << key << " (added)\n";
      PrintEntry(out, *is, "      ");
      continue;
    }
    // Keys whose entry is identical before and after are left out of the listing.
    if (*was == *is) continue;
    out << "    ~ HKCU\\" << key << "\n";
    std::map<std::string, std::pair<const RegistryValue*, const RegistryValue*>> values;
    for (const RegistryValue& value : was->values) values[value.name].first = &value;
    for (const RegistryValue& value : is->values) values[value.name].second = &value;
    // Values are paired by name in the same way, and values that did not change are skipped. When
    // the type stayed the same, the line shows the old data -> the new data. Otherwise each side
    // prints its type and data, or "(none)".
    for (const auto& [name, value] : values) {
      const auto [old, now] = value;
      if (old && now && *old == *now) continue;
      out << "        " << std::left << std::setw(16) << (name.empty() ? "(Default)" : name) << " ";
      if (old && now && old->type == now->type)
        out << std::setw(10) << now->type << " " << old->data << " -> " << now->data << "\n";
      else
        out << (old ? old->type + " " + old->data : "(none)") << " -> "
            << (now ? now->type + " " + now->data : "(none)") << "\n";
    }
  }
}

void PrintTextChange(std::ostream& out, const std::string& heading, const std::vector<TextFile>& before,
                     const std::vector<TextFile>& after) {
  // Used both for the single settings file, wrapped in a vector of zero or one element, and for
  // the plug-in lists. When the two sides differ, both are printed whole, not as a line diff.
  if (before == after) return Line(out, heading, before.empty() ? "none, before and after" : "unchanged");
  out << heading << "\n";
  // Loops over pointers to the two vectors so that the label can be chosen by comparing addresses.
  for (const auto* side : {&before, &after}) {
    out << (side == &before ? "    before:" : "    after:") << (side->empty() ? " none" : "") << "\n";
    for (const TextFile& file : *side) {
      out << "        " << file.path << "\n";
      PrintIndented(out, file.text, "            ");
    }
  }
}

void PrintShortcutsChange(const MachineState& before, const MachineState& after, std::ostream& out) {
  if (before.shortcuts == after.shortcuts)
    return Line(out, "shortcuts:", before.shortcuts.empty() ? "none, before and after" : "unchanged");
  out << "shortcuts:\n";
  // When the shortcuts differ, both lists are printed whole, before and then after, each indented
  // eight spaces.
  for (const auto* side : {&before, &after}) {
    out << (side == &before ? "    before:" : "    after:") << (side->shortcuts.empty() ? " none" : "") << "\n";
    for (const Shortcut& shortcut : side->shortcuts) PrintShortcut(out, shortcut, "        ");
  }
}

void PrintUpgrade(const Report& report, std::ostream& out) {
  const OverReport& over = *report.over;
  const std::string& from = over.facts.destination;
  const std::string& to = report.facts.destination;
  // When SameFolder says both runs installed to one place, that place is printed once. Otherwise
  // it prints from -> to, with "none" for a run that installed nothing.
  Line(out, "upgrade:",
       SameFolder(from, to) ? to + " (both runs)"
                            : (from.empty() ? "none" : from) + " -> " + (to.empty() ? "none" : to));
  PrintChanges(out, "    replaced:", over.files.replaced, '~');
  PrintChanges(out, "    added:", over.files.added, '+');
  PrintChanges(out, "    removed:", over.files.removed, '-');
  Line(out, "    unchanged:", Thousands(over.files.unchanged));
  Line(out, "left behind:",
       over.files.leftBehind.empty() ? "none"
                                     : Thousands(over.files.leftBehind.size()) +
                                           " file(s) the earlier package installed, which the new one neither ships "
                                           "nor deletes");
  // Each file left behind is listed with its digest and whether it is still in the uninstall list.
  // This list, unlike the changes above, is not capped.
  for (const LeftBehindFile& file : over.files.leftBehind)
    out << "    " << file.path << "  (" << Digest(file.digest) << "; " << (file.inUninstallList ? "still in" : "not in")
        << " the uninstall list)\n";
  PrintEntriesChange(over.before, over.after, out);
  // The settings file is optional on each side, so each side is wrapped in a vector to reuse
  // PrintTextChange.
  PrintTextChange(out, "product settings:",
                  over.before.settings ? std::vector<TextFile>{*over.before.settings} : std::vector<TextFile>(),
                  over.after.settings ? std::vector<TextFile>{*over.after.settings} : std::vector<TextFile>());
  PrintTextChange(out, "plug-in lists:", over.before.pluginLists, over.after.pluginLists);
  PrintShortcutsChange(over.before, over.after, out);
}

void PrintAfterCut(const Report& report, std::ostream& out) {
  const CutReport& cut = *report.interrupt;
  // "Completed" means the run after the cut, report.run, exited with 0.
  const bool completed = ExitedWithZero(report.run);
  Line(out, "after the cut:",
       std::string(completed ? "the next run completed" : "the next run did not complete") +
           (cut.leftovers.empty() ? "; it left nothing of the cut run behind" : ""));
  if (!cut.leftovers.empty()) {
    out << "    left in the destination:\n";
    for (const Leftover& leftover : cut.leftovers)
      out << "        " << leftover.name << "  (" << leftover.kind << ")\n";
  }
}

}  // namespace

// The earlier run and the cut are printed before the main run, and what the upgrade and the cut
// changed comes after the main run's facts. PrintCut is given the earlier run's destination, or
// empty text without --over, to use when the cut run names none.
void PrintText(const Report& report, std::ostream& out) {
  if (report.over) PrintEarlierRun(*report.over, out);
  if (report.interrupt) PrintCut(*report.interrupt, report.over ? report.over->facts.destination : "", out);
  PrintRun(out, "package:", report.package, report.architecture, "run:", report.mode, report.switches, report.run);
  Line(out,
       "destination:", report.facts.destination.empty() ? "none (it installed nothing)" : report.facts.destination);
  PrintFilesWritten(report.facts, out);
  PrintShortcutsAndEntries(report.facts, out);
  PrintOtherFacts(report.facts, report.run, out);
  PrintTempAndLog(report.facts, out);
  PrintPackaged(report, out);
  if (report.over) PrintUpgrade(report, out);
  if (report.interrupt) PrintAfterCut(report, out);
  PrintPictures(report.pictures, out);
  // "removed" is printed whenever the report has no kept run folder.
  Line(out, "prefix:", report.prefix ? "kept in " + report.prefix->string() : "removed");
}

}  // namespace quenlith_try
