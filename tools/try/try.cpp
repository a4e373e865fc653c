#include "try/try.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "pack/files.h"
#include "script/command_line.h"
#include "script/config.h"
#include "script/ini.h"
#include "try/cut.h"
#include "try/file_sets.h"
#include "try/pictures.h"
#include "try/prefix_facts.h"
#include "try/preflight.h"
#include "try/report.h"
#include "try/report_writers.h"
#include "try/run_output.h"
#include "try/session.h"
#include "try/text.h"
#include "try/uninstall_list.h"
#include "try/upgrade.h"

namespace quenlith_try {
namespace fs = std::filesystem;

namespace {

// One run of a package in the session's prefix.
struct RunRequest {
  fs::path package;
  bool wizard = false;
  bool click = true;
  std::vector<std::string> switches;  // as the package gets them
  std::string name;                   // what its files in the run folder begin with; empty for the package's own run
};

// A file of the run folder that belongs to `request`'s run: "run.out" for the
// package's own run, "old.run.out" for the earlier package's.
fs::path OutputOf(const WineSession& session, const RunRequest& request, const std::string& file) {
  return session.Folder() / (request.name.empty() ? file : request.name + "." + file);
}

// What one run did.
struct RunRecord {
  RunResult run;
  RunFacts facts;
};

// The package's run as asked for, before anything runs.
Report NewReport(const TryOptions& options, const Architectures& architectures) {
  Report report;
  report.package = fs::absolute(options.package).lexically_normal().string();
  report.architecture = architectures.package;
  report.mode = options.wizard ? "wizard" : "silent";
  if (!options.wizard) report.switches.push_back("/silent");
  report.switches.insert(report.switches.end(), options.switches.begin(), options.switches.end());
  report.pictures.folder = fs::absolute(options.pictures);
  if (options.over) {
    report.over.emplace();
    report.over->package = fs::absolute(*options.over).lexically_normal().string();
    report.over->architecture = architectures.over;
    report.over->switches.push_back("/silent");
    report.over->switches.insert(report.over->switches.end(), options.overSwitches.begin(), options.overSwitches.end());
  }
  return report;
}

// The setup log on for the runs, without changing the packages' switches.
void SwitchSetupLogOn(WineSession& session) {
  const int status = session.Exec({"wine", "reg", "add", "HKCU\\Software\\Quenlith", "/v", "InstallationLogging", "/t",
                                   "REG_DWORD", "/d", "1", "/f"},
                                  kStepSeconds, "logging");
  if (status != 0) throw NotRun(session.Failure("cannot switch the setup log on in the prefix", "logging"));
}

// The package through runexit.exe, which prints its full exit code, with
// Wine tracing WinINet to see the state reports.
Child StartInstaller(WineSession& session, const RunRequest& request) {
  std::vector<std::string> command = {"env", "WINEDEBUG=+wininet", "wine", session.Helper("runexit.exe").string(),
                                      WindowsPathOf(request.package)};
  command.insert(command.end(), request.switches.begin(), request.switches.end());
  return session.Start(command, OutputOf(session, request, "run.out"), OutputOf(session, request, "trace.log"));
}

// Runs `request` until it ends, the time limit, or `cutNow` says (then every
// program of the prefix is ended at once, as a power cut would), with the
// page watcher beside it in a wizard run; then ends the prefix's programs
// (whatever the package left running, a launched product or a hung
// installer), so that the registry is written out, and reads what the run
// did. The session must be up and running programs; it is not afterwards.
RunRecord RunInPrefix(WineSession& session, const Prefix& prefix, const RunRequest& request, int timeoutSeconds,
                      Pictures& pictures, const std::function<bool()>& cutNow, std::ostream& progress) {
  RunRecord record;
  std::error_code error;
  if (request.wizard) fs::create_directories(pictures.folder, error);
  const PrefixSnapshot before = prefix.Snapshot();
  progress << "quenlith-pack try: running " << request.package.string() << " " << (request.wizard ? "wizard" : "silent")
           << "\n";
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(timeoutSeconds);
  Child installer = StartInstaller(session, request);
  std::optional<PageWatch> watch;
  if (request.wizard) watch.emplace(session, request.name, request.click, timeoutSeconds);
  std::optional<int> status;
  bool cut = false;
  if (!cutNow) {
    status = installer.Wait(deadline);
  } else {
    // The log gains a line every few milliseconds while files are written: look often.
    while (!(status = installer.Wait(Clock::now())) && Clock::now() < deadline && !(cut = cutNow()))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  record.run.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  if (cut) {
    session.CutPower();
    record.run.outcome = "cut";
    progress << "quenlith-pack try: cut: every program of the prefix ended\n";
  } else if (!status) {
    record.run.outcome = "hung";
    TakeHangScreenshot(session, pictures, request.name.empty() ? "hung.png" : request.name + ".hung.png");
    progress << "quenlith-pack try: no end after " << timeoutSeconds << " s: ending the run\n";
  }
  session.EndPrograms();
  installer.Kill();
  if (watch) watch->Stop();

  record.facts = prefix.FactsBetween(before, prefix.Snapshot());
  const std::string trace = ReadText(OutputOf(session, request, "trace.log"));
  if (status && !cut)
    ReadEnd(ReadText(OutputOf(session, request, "run.out")), trace, record.facts.log ? record.facts.log->text : "",
            record.run);
  record.run.stateReports = OpenedUrls(trace);
  if (watch) watch->Convert(pictures);
  return record;
}

// The files the new package's script deletes from its destination ([Delete]),
// as the installer reads the script with `switches`.
std::vector<std::string> DeletedNames(const std::string& script, const std::vector<std::string>& switches) {
  std::string line;
  for (const std::string& switch_ : switches) line += (line.empty() ? "" : " ") + switch_;
  InstallerConfig config;
  FillInstallerConfig(IniDocument(script), CommandLine(line), config);
  if (config.deleteFiles == 0) return {};
  return config.deleteFilenames;
}

// The shortcuts either run wrote, by path.
std::vector<std::string> ShortcutPaths(const RunFacts& earlier, const RunFacts& later) {
  std::vector<std::string> paths;
  for (const RunFacts* facts : {&earlier, &later})
    for (const Shortcut& shortcut : facts->shortcuts)
      if (std::find(paths.begin(), paths.end(), shortcut.path) == paths.end()) paths.push_back(shortcut.path);
  return paths;
}

// A destination's files before the new package's run, read from the prefix's
// snapshot alone (for a destination the earlier run did not use): a file
// unchanged since then counts with its digest now, one the run rewrote with
// its size then and no digest.
FileSet FilesBefore(const Prefix& prefix, const TreeSnapshot& before, const TreeSnapshot& after,
                    const std::string& destination, const FileSet& now) {
  FileSet files;
  const fs::path drive = prefix.LinuxPath("C:\\");
  std::error_code error;
  const std::string folder = fs::relative(prefix.LinuxPath(destination), drive, error).string();
  if (error || folder.rfind("..", 0) == 0) return files;
  for (const auto& [path, state] : before) {
    if (state.folder || path.rfind(folder + "/", 0) != 0) continue;
    std::string name = path.substr(folder.size() + 1);
    std::replace(name.begin(), name.end(), '/', '\\');
    const auto still = after.find(path);
    const auto digest = now.find(FileKey(name));
    const bool unchanged = still != after.end() && still->second.size == state.size &&
                           still->second.written == state.written && digest != now.end();
    files[FileKey(name)] = {name, unchanged ? digest->second.digest : FileDigest{state.size, {}}};
  }
  return files;
}

// The earlier run's files when `destination` is its destination too, else none.
FileSet SameFolderOrEmpty(const std::string& destination, const std::string& oldDestination, const FileSet& oldFiles) {
  return SameFolder(destination, oldDestination) ? oldFiles : FileSet();
}

// The packages' files, to check the destinations against.
struct Packages {
  std::optional<PackageContents> own;  // none when its payload cannot be read
  std::string ownProblem;              // why
  std::optional<PackageContents> old;  // with --over
};

// Reads the packages before any prefix is made, so that a line to cut at
// past the package's files is refused at once, and draws that line when none
// was given. A package whose payload cannot be read still runs (its run shows
// how the installer meets it); an earlier one, or one to cut, is refused.
Packages ReadPackages(const TryOptions& options, Report& report) {
  Packages packages;
  try {
    packages.own = ReadPackageContents(options.package);
  } catch (const pack::Failure& failure) {
    packages.ownProblem = failure.what();
  }
  if (options.over) {
    try {
      packages.old = ReadPackageContents(*options.over);
    } catch (const pack::Failure& failure) {
      throw NotRun("cannot read the files of " + options.over->string() + ": " + failure.what());
    }
  }
  if (!options.interrupt) return packages;
  if (!packages.own)
    throw NotRun("--interrupt needs the files of " + options.package.string() + ": " + packages.ownProblem);
  CutReport& cut = report.interrupt.emplace();
  const std::uint64_t files = packages.own->files.size();
  if (!options.interruptLine) {
    cut.seed = std::random_device()();
    cut.line = DrawCutLine(files, *cut.seed);
  } else if (static_cast<std::uint64_t>(*options.interruptLine) > files) {
    throw NotRun("--interrupt " + std::to_string(*options.interruptLine) + ": " + options.package.string() +
                 " installs only " + std::to_string(files) + " file(s), one \"Installing file\" line each");
  } else {
    cut.line = *options.interruptLine;
  }
  return packages;
}

// Where the runs go on: the session, its prefix, what was asked.
struct Trial {
  WineSession& session;
  const Prefix& prefix;
  const TryOptions& options;
  std::ostream& progress;
};

// What the earlier package left: where it installed and the files there.
struct Earlier {
  std::string destination;
  FileSet files;
};

// Runs the earlier package and notes the state it leaves, then starts the
// prefix's programs again for the next run.
Earlier RunEarlier(const Trial& trial, Report& report) {
  OverReport& over = *report.over;
  Pictures pictures;
  pictures.folder = report.pictures.folder;
  const RunRecord old =
      RunInPrefix(trial.session, trial.prefix, {*trial.options.over, false, true, over.switches, "old"},
                  trial.options.timeoutSeconds, pictures, nullptr, trial.progress);
  over.run = old.run;
  over.facts = old.facts;
  if (pictures.hangScreenshot) report.pictures.hangScreenshot = pictures.hangScreenshot;
  Earlier earlier{old.facts.destination, {}};
  if (!earlier.destination.empty()) earlier.files = ReadFolderFiles(trial.prefix.LinuxPath(earlier.destination));
  over.before = trial.prefix.StateOf({earlier.destination}, ShortcutPaths(old.facts, {}));
  trial.session.Resume();
  return earlier;
}

// Runs the package until its log's line to cut at, cuts it, and reads what
// the destination then holds against both packages; then starts the
// prefix's programs again for the next run.
void RunCut(const Trial& trial, RunRequest request, const Packages& packages, const Earlier& earlier, Report& report) {
  CutReport& cut = *report.interrupt;
  trial.progress << "quenlith-pack try: cutting the run after its \"Installing file\" line " << cut.line
                 << (cut.seed ? " (drawn with seed " + std::to_string(*cut.seed) + ")" : std::string()) << "\n";
  InstallingLines lines(trial.prefix.Desktop());
  // The cut run's pictures beside the package's own, under names of their own.
  Pictures pictures;
  pictures.folder = report.pictures.folder;
  request.name = "cut";
  const RunRecord cutRun = RunInPrefix(
      trial.session, trial.prefix, request, trial.options.timeoutSeconds, pictures,
      [&lines, &cut] { return lines.Count() >= static_cast<std::uint64_t>(cut.line); }, trial.progress);
  cut.run = cutRun.run;
  cut.facts = cutRun.facts;
  if (pictures.hangScreenshot) report.pictures.hangScreenshot = pictures.hangScreenshot;
  cut.cut = cutRun.run.outcome == "cut";
  cut.linesAtCut = cutRun.facts.log ? InstallingLinesIn(cutRun.facts.log->text) : 0;
  const std::string destination = cutRun.facts.destination.empty() ? earlier.destination : cutRun.facts.destination;
  cut.destination = CheckCutDestination(packages.old->files, packages.own->files,
                                        SameFolderOrEmpty(destination, earlier.destination, earlier.files),
                                        ReadFolderFiles(trial.prefix.LinuxPath(destination)));
  trial.session.Resume();
}

// The package's files against its destination after its run.
void CheckPackaged(const Packages& packages, const std::string& destination, const FileSet& installed, Report& report) {
  if (packages.own && !destination.empty())
    report.packaged = CheckAsPackaged(packages.own->files, installed, destination);
  else if (!packages.own)
    report.packagedProblem = "the payload cannot be read: " + packages.ownProblem;
  else
    report.packagedProblem = "the run installed nothing (its log names no destination)";
}

// What the package's run changed over the earlier one's: the destinations'
// files from after the earlier run (`earlier`; for another destination, from
// the prefix's snapshot `beforeOwn`) to now (`installed` in the package's
// destination), the machine's state, and after a cut what the last run left.
void CompareWithEarlier(const Trial& trial, const Packages& packages, const Earlier& earlier,
                        const PrefixSnapshot& beforeOwn, const RunFacts& ownFacts, const FileSet& installed,
                        Report& report) {
  OverReport& over = *report.over;
  const std::string& destination = ownFacts.destination;
  const bool same = SameFolder(earlier.destination, destination);
  std::vector<DestinationFiles> destinations;
  if (!earlier.destination.empty())
    destinations.push_back({earlier.destination, earlier.files,
                            same ? installed : ReadFolderFiles(trial.prefix.LinuxPath(earlier.destination))});
  if (!destination.empty() && !same)
    destinations.push_back(
        {destination, FilesBefore(trial.prefix, beforeOwn.tree, trial.prefix.Snapshot().tree, destination, installed),
         installed});
  const std::vector<std::string> listed =
      destination.empty() ? std::vector<std::string>()
                          : ReadUninstallList(ReadText(trial.prefix.LinuxPath(destination + "uninstall.ini")));
  const FileSet none;
  over.files = CompareUpgrade(
      destinations, earlier.destination, destination, packages.old->files, packages.own ? packages.own->files : none,
      packages.own ? DeletedNames(packages.own->script, report.switches) : std::vector<std::string>(), listed);
  std::vector<std::string> folders = {earlier.destination};
  if (!same) folders.push_back(destination);
  over.after = trial.prefix.StateOf(folders, ShortcutPaths(over.facts, ownFacts));
  if (report.interrupt)
    report.interrupt->leftovers =
        FindLeftovers(packages.old->files, packages.own->files,
                      SameFolderOrEmpty(destination, earlier.destination, earlier.files), installed);
}

}  // namespace

fs::path DefaultHelpers() {
  if (const char* folder = std::getenv("QUENLITH_TRY_HELPERS"); folder != nullptr && *folder != '\0') return folder;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return (error ? fs::current_path() : self.parent_path()) / "quenlith-try";
}

pack::TryExit TryPackage(const TryOptions& options, std::ostream& out, std::ostream& progress) {
  Report report = NewReport(options, CheckBeforeRunning(options));
  const Packages packages = ReadPackages(options, report);

  const RunFolder folder(options.keep);
  WineSession session(options.helpers, folder.path(), progress);
  session.Up();
  SwitchSetupLogOn(session);
  const Prefix prefix(folder.path());
  const Trial trial{session, prefix, options, progress};

  const Earlier earlier = options.over ? RunEarlier(trial, report) : Earlier();
  const RunRequest own{options.package, options.wizard, options.click, report.switches, ""};
  if (report.interrupt) RunCut(trial, own, packages, earlier, report);
  const PrefixSnapshot beforeOwn = prefix.Snapshot();
  const RunRecord ownRun =
      RunInPrefix(session, prefix, own, options.timeoutSeconds, report.pictures, nullptr, progress);
  report.run = ownRun.run;
  report.facts = ownRun.facts;
  const std::string& destination = ownRun.facts.destination;
  const FileSet installed = destination.empty() ? FileSet() : ReadFolderFiles(prefix.LinuxPath(destination));
  CheckPackaged(packages, destination, installed, report);
  if (report.over) CompareWithEarlier(trial, packages, earlier, beforeOwn, ownRun.facts, installed, report);
  if (folder.kept()) report.prefix = folder.path();

  if (options.json)
    PrintJson(report, out);
  else
    PrintText(report, out);
  return TryExitOf(report);
}

}  // namespace quenlith_try
