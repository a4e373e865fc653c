#pragma once
// The report of a `try`: what was run, how it ended, what it did to the
// prefix, whether its files are installed as packaged, the pictures taken;
// for an upgrade (--over) the earlier package's run and what the upgrade
// changed, and for a cut upgrade (--interrupt) what the cut left and what
// the next run made of it. Filled by the run's steps, printed by the
// writers (report_writers.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pack/exit_codes.h"
#include "try/file_sets.h"
#include "try/shell_link.h"
#include "try/tree_snapshot.h"
#include "try/upgrade.h"
#include "try/wine_registry.h"

namespace quenlith_try {

// A text file the run wrote.
struct TextFile {
  std::string path;  // as Windows names it: "C:\..."
  std::string text;  // its bytes, line ends as written

  bool operator==(const TextFile& other) const = default;
};

struct Shortcut {
  std::string path;  // "C:\...\Name.lnk"
  ShellLink link;

  bool operator==(const Shortcut& other) const = default;
};

struct UninstallEntry {
  std::string key;  // below HKCU
  std::vector<RegistryValue> values;

  bool operator==(const UninstallEntry& other) const = default;
};

// How the program ended, read from its launcher's output and Wine's trace.
struct RunResult {
  std::string outcome;          // "exited", "crashed", "hung", "not_started", or "cut" (ended by --interrupt)
  std::optional<int> exitCode;  // the full signed code; none when hung, cut or not started
  std::string exitMeaning;      // the installer's meaning of `exitCode` for the mode that ran (run_output.h)
  std::string startError;       // why it did not start
  std::int64_t milliseconds = 0;
  std::vector<std::string> stateReports;  // the URLs it opened through WinINet, in order
};

// What the run did to the prefix, from two snapshots and the files and
// registry afterwards (prefix_facts.h).
struct RunFacts {
  std::uint64_t filesWritten = 0;
  std::uint64_t bytesWritten = 0;
  std::vector<WrittenGroup> groups;  // where the written files went
  std::vector<Shortcut> shortcuts;   // written .lnk files
  std::vector<UninstallEntry> uninstallEntries;
  std::optional<TextFile> settings;   // the per-user quenlith.ini, when the run wrote it
  std::vector<TextFile> pluginLists;  // those the run wrote
  std::optional<TextFile> log;        // the setup log on the desktop
  std::vector<std::string> tempLeft;  // new in %TEMP%, "C:\..."; a folder ends in '\'
  std::string destination;            // where the run installed ("C:\...\"), from its log; empty when it did not
};

struct Page {
  std::string name;  // "location", "installing", "complete"
  std::filesystem::path picture;
  std::string pressed;  // the button pressed to leave it ("Next", "Launch"); empty when none was
};

struct Pictures {
  std::filesystem::path folder;
  std::string font;  // the face the wizard's text resolves to, as the watcher said it ("font: Tahoma, ...")
  std::vector<Page> pages;
  std::optional<std::filesystem::path> hangScreenshot;
  std::string problem;  // why there is no hang screenshot
};

// The product's traces outside its files at one moment.
struct MachineState {
  std::vector<UninstallEntry> uninstallEntries;
  std::optional<TextFile> settings;   // the per-user quenlith.ini
  std::vector<TextFile> pluginLists;  // users\global\plugins.ini in each destination that has one
  std::vector<Shortcut> shortcuts;    // of those either run wrote
};

// The earlier package's run and what the new one changed over it.
struct OverReport {
  std::string package;       // the full path
  std::string architecture;  // "i686" or "x86_64"
  std::vector<std::string> switches;
  RunResult run;
  RunFacts facts;
  UpgradeFiles files;          // the destinations' files from after the earlier run to the end
  MachineState before, after;  // after the earlier run; at the end
};

// A cut upgrade (--interrupt): the new package's run cut at a line of its
// log, what the destination then held, and the run after it.
struct CutReport {
  int line = 0;                       // cut after this "Installing file" line
  std::optional<std::uint64_t> seed;  // the seed the line was drawn with, when it was not given
  bool cut = false;                   // false when the run ended before that line
  std::uint64_t linesAtCut = 0;       // "Installing file" lines in its log once every program had ended
  RunResult run;                      // outcome "cut" (or how it ended before the line)
  RunFacts facts;                     // what the cut run left (its log, %TEMP%)
  CutDestination destination;         // what the destination held after the cut
  std::vector<Leftover> leftovers;    // what the run after it left in the destination
};

struct Report {
  std::string package;       // the full path
  std::string architecture;  // "i686" or "x86_64"
  std::string mode;          // "silent" or "wizard"
  std::vector<std::string> switches;
  RunResult run;  // the package's run (with --interrupt, the run after the cut)
  RunFacts facts;
  std::optional<PackagedCheck> packaged;  // none when the run installed nothing or the payload cannot be read
  std::string packagedProblem;            // why there is no check
  Pictures pictures;
  std::optional<OverReport> over;
  std::optional<CutReport> interrupt;
  std::optional<std::filesystem::path> prefix;  // the kept run folder
};

// Whether the program ran to its end and exited with 0.
bool ExitedWithZero(const RunResult& run);

// What `try` exits with: kTryRanClean only when every run it made exited
// with 0 (the earlier package's too with --over) and, with --interrupt, the
// run was cut, the destination then held one version whole and the next run
// left nothing behind.
pack::TryExit TryExitOf(const Report& report);

// "C:\..." for a path relative to the prefix's drive C ('/' separators).
std::string DriveCPath(const std::string& relative);

}  // namespace quenlith_try
