// Upgrades that cannot break the installed product: a run over an earlier
// version that is cut (every program of the prefix ended at once, as a
// power cut ends them), fails or meets another run leaves the earlier
// version or the new one whole, and the next run finishes or undoes what
// the cut run began before it does anything of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "e2e_support.h"
#include "formats/journal.h"
#include "test_support.h"
#include "wine.h"

namespace {

namespace fs = std::filesystem;
using harness::Wine;
using testing_support::Count;
using testing_support::Files;
using testing_support::Pattern;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

const std::string kDestination = "C:\\ProgramData\\Quenlith\\bin\\";
const std::string kUserEntry = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenlith";
const std::string kScript =
    "[install]\nInstallerSilent=1\n[destination]\nDestinationAuto=1\nDestinationProgramData=1\n"
    "[date]\nDateMonth=8\nDateDay=28\nDateYear=2026\n"
    "[setup]\nSetupUninstallInformation=1\nSetupUninstallInformationNum=1\nSetupUninstallInformationTitle0=Quenlith\n"
    "SetupCheckVersionMax=6.6.0.18\n";
constexpr int kNumbered = 600;

// The product's files in version `version`: the program (the product
// double, 6.6.0.18, the same in every version, so that a version check can
// read it) and many small files whose bytes differ in every version; from
// version 2 on a file in an existing folder and one in a new folder.
Files Version(int version) {
  const fs::path product = test_paths::kProductDir;
  Files files = {{"Quenlith.exe", ReadFile(product / "Quenlith.exe")},
                 {"comms.dll", ReadFile(product / "comms.dll")},
                 {"docs\\readme.txt", "version " + std::to_string(version)}};
  for (int i = 0; i < kNumbered; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "part%d\\f%03d.dll", i % 4, i);
    files[name] = Pattern(500 + static_cast<std::size_t>(i % 7) * 300, static_cast<unsigned>(version * 100000 + i));
  }
  if (version >= 2) {
    files["part0\\added.dll"] = Pattern(3000, static_cast<unsigned>(version));
    files["extras\\more\\added.txt"] = "added in " + std::to_string(version);
  }
  return files;
}

// What a journal left in the destination says the cut run had done; none
// when there is no journal.
std::optional<journal::Plan> PlanOfJournal(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  return journal::PlanOf(journal::Decode(ReadFile(file)));
}

class UpgradeTest : public e2e::E2eTest {
 protected:
  UpgradeTest() : E2eTest({"C:\\ProgramData\\Quenlith"}, {kUserEntry}) {}

  static void SetUpTestSuite() {
    packages_ = std::make_unique<ScratchDir>();
    for (int version : {1, 2, 3})
      BuildPackage(version, Version(version), kScript);
  }
  static void TearDownTestSuite() { packages_.reset(); }

  static void BuildPackage(int version, const Files& files, const std::string& script) {
    const fs::path folder = packages_->path() / ("v" + std::to_string(version));
    fs::create_directories(folder);
    e2e::BuildTestPackage(folder, files, script);
  }
  static fs::path Package(int version) { return packages_->path() / ("v" + std::to_string(version)) / "setup.exe"; }

  fs::path Installed(const std::string& name = "") const { return wine_.LinuxPath(kDestination + name); }

  // Everything below `folder`: files by name (backslashes) with their
  // bytes, folders as their name and a backslash with no bytes.
  static Files OnDisk(const fs::path& folder) {
    Files found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      std::string name = fs::relative(entry.path(), folder).string();
      for (char& c : name)
        if (c == '/') c = '\\';
      if (entry.is_directory())
        found[name + "\\"] = "";
      else
        found[name] = ReadFile(entry.path());
    }
    return found;
  }

  // The destination (`destination`, at `folder` here) holds `version`
  // exactly: its files byte for byte, its folders, and an uninstall list
  // naming its files, and nothing else (no staging file, no moved-aside
  // file, no journal).
  void ExpectExactly(const Files& version, const std::string& what) const {
    ExpectExactlyIn(Installed(), kDestination, version, what);
  }
  static void ExpectExactlyIn(const fs::path& folder, const std::string& destination, const Files& version,
                              const std::string& what) {
    Files expected = version;
    for (const auto& [name, bytes] : version)
      for (std::size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1))
        expected[name.substr(0, at + 1)] = "";
    Files found = OnDisk(folder);
    const std::string list = testing_support::ProfileFileText(found["uninstall.ini"]);
    found.erase("uninstall.ini");
    std::set<std::string> expectedNames, foundNames;
    for (const auto& entry : expected) expectedNames.insert(entry.first);
    for (const auto& entry : found) foundNames.insert(entry.first);
    EXPECT_EQ(foundNames, expectedNames) << what;
    for (const auto& [name, bytes] : version)
      EXPECT_TRUE(found[name] == bytes) << what << ": " << name << " is not of this version";
    std::set<std::string> listed;
    const std::string prefix = "\r\nFile";
    for (std::size_t at = list.find(prefix); at != std::string::npos; at = list.find(prefix, at + 1)) {
      const std::size_t value = list.find('=', at) + 1;
      listed.insert(list.substr(value + destination.size(), list.find('\r', value) - value - destination.size()));
    }
    std::set<std::string> names;
    for (const auto& entry : version) names.insert(entry.first);
    EXPECT_EQ(listed, names) << what << ": the uninstall list names other files";
    EXPECT_NE(list.find("\r\nNumFiles=" + std::to_string(version.size()) + "\r\n"), std::string::npos) << what;
  }

  // Starts `package` and ends every program of the prefix as soon as its
  // log holds `line` `times` times. Returns the log as the cut left it.
  std::string RunAndCut(const fs::path& package, const std::string& line, std::size_t times) {
    harness::Process run = wine_.Start({package.string(), "/debug"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<fs::path> logs = wine_.SetupLogs();
      if (logs.size() == 1 && Count(ReadFile(logs.front()), line) >= times) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    wine_.EndEveryProgram();
    run.Wait(30);
    // The cut run's temporary folder stays, as on any machine cut so; later tests expect none.
    for (const fs::path& left : e2e::LeftTemporaryFiles(wine_)) fs::remove_all(left);
    return Log();
  }

  static inline std::unique_ptr<ScratchDir> packages_;
};

TEST_F(UpgradeTest, ACutAtAnyPointLeavesOneWholeVersionThatTheNextRunCompletes) {
  const Files earlier = Version(1), later = Version(2);
  const fs::path journalFile = Installed(std::string(journal::kFileName));
  const struct {
    const char* what;
    std::string line;  // the cut comes as soon as the log holds it
    std::size_t times;
    std::set<std::optional<journal::Phase>> phases;  // what the journal may then say
  } cases[] = {
      {"before the first file", "Copying files to location.", 1, {std::nullopt, journal::Phase::kWriting}},
      {"after the first file", "Installing file", 1, {journal::Phase::kWriting}},
      {"half-way", "Installing file", later.size() / 2, {journal::Phase::kWriting}},
      {"after the last file", "Installing file", later.size(),
       {journal::Phase::kWriting, journal::Phase::kCommitting}},
      {"during the commit", "Replacing ", 1, {journal::Phase::kCommitting}},
      {"just before the end", "Installation finished.", 1, {journal::Phase::kDone, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    ASSERT_EQ(Install(Package(1)).exitCode, 0);
    const std::string earlierList = ReadFile(Installed("uninstall.ini"));
    wine_.RemoveSetupLogs();

    const std::string cutLog = RunAndCut(Package(2), c.line, c.times);
    ASSERT_GE(Count(cutLog, c.line), c.times) << cutLog;
    const std::optional<journal::Plan> plan = PlanOfJournal(journalFile);
    const std::optional<journal::Phase> phase = plan ? std::optional(plan->phase) : std::nullopt;
    const bool changed = plan && !(plan->staged.empty() && plan->newFiles.empty() && plan->folders.empty());
    EXPECT_TRUE(c.phases.count(phase) == 1) << "the cut came at another point:\n" << cutLog;
    // A commit begun is completed by the next run; any earlier cut is undone.
    const bool rollsForward = phase == journal::Phase::kCommitting || phase == journal::Phase::kDone ||
                              (!phase && cutLog.find("Installation finished.") != std::string::npos);
    // Until then every earlier file is whole: as it was, or (from the commit on) the new one.
    for (const auto& [name, bytes] : earlier) {
      const std::string found = ReadFile(Installed(name));
      EXPECT_TRUE(found == bytes || (rollsForward && found == later.at(name))) << name << " is torn";
    }
    wine_.RemoveSetupLogs();

    // A run of another version that only checks the installed copy's
    // version finishes or undoes the cut run first.
    EXPECT_EQ(wine_.Run({Package(3).string(), "/checkversion", "/debug"}, 120).exitCode, -2);
    ExpectExactly(rollsForward ? later : earlier, "after the next run");
    if (!rollsForward) EXPECT_EQ(ReadFile(Installed("uninstall.ini")), earlierList) << "byte for byte";
    const std::string recovery = Log();
    if (changed)
      EXPECT_NE(recovery.find(rollsForward ? "Completed the installation that did not finish."
                                           : "Rolled back: 0 earlier files put back"),
                std::string::npos)
          << recovery;
    EXPECT_EQ(recovery.find("ERROR: "), std::string::npos) << recovery;
    wine_.RemoveSetupLogs();

    // The new version then installs completely.
    EXPECT_EQ(Install(Package(2)).exitCode, 0);
    ExpectExactly(later, "after the new version's run");
    wine_.RemoveSetupLogs();
  }
}

TEST_F(UpgradeTest, AJournalALiveRunHoldsIsLeftAloneUntilThatRunHasEnded) {
  ASSERT_EQ(Install(Package(1)).exitCode, 0);
  wine_.RemoveSetupLogs();
  // As a run would leave it that had written one new file when it ended.
  const fs::path journalFile = Installed(std::string(journal::kFileName));
  const std::string journalBytes = journal::Encode({journal::Kind::kRun, "1", "live"}) +
                                   journal::Encode({journal::Kind::kNewFile, kDestination + "stray.txt", ""});
  WriteFile(journalFile, journalBytes);
  WriteFile(Installed("stray.txt"), "written by the other run");
  std::optional<harness::Process> holder(
      wine_.Start({wine_.Program("wintool.exe").string(), "hold", kDestination + std::string(journal::kFileName),
                   "none", "6"}));
  ASSERT_TRUE(holder->WaitForOutput("held"));

  harness::Process run = wine_.Start({Package(2).string(), "/debug"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Log().find("Waiting for another installation into") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // While its run lives, nothing of it is touched and nothing is installed.
  EXPECT_EQ(ReadFile(journalFile), journalBytes);
  EXPECT_EQ(ReadFile(Installed("stray.txt")), "written by the other run");
  EXPECT_EQ(Log().find("Installing file"), std::string::npos) << Log();
  for (const auto& [name, bytes] : Version(1)) EXPECT_TRUE(ReadFile(Installed(name)) == bytes) << name;

  // Its run ends without finishing: the journal is then undone, and the new version installs.
  holder.reset();
  EXPECT_EQ(Wine::ExitCodeOf(run.Wait(120)), 0);
  const std::string log = Log();
  testing_support::ExpectInOrder(
      log, {"Waiting for another installation into \"" + kDestination + "\" to finish.",
            "Found the journal of an installation into \"" + kDestination + "\" that did not finish (run live).",
            "Removed \"" + kDestination + "stray.txt\".", "Installing file", "Installation finished."});
  EXPECT_EQ(Count(log, "Waiting for another installation into"), 1u) << log;
  ExpectExactly(Version(2), "after the run");
}

TEST_F(UpgradeTest, AFailureDuringAnUpgradePutsTheEarlierVersionBack) {
  const std::string held = "part1\\f001.dll";
  // A file held open by another program: its Retry box, which a silent run answers Cancel.
  {
    ASSERT_EQ(Install(Package(1)).exitCode, 0);
    const std::string earlierList = ReadFile(Installed("uninstall.ini"));
    wine_.RemoveSetupLogs();
    harness::Process holder =
        wine_.Start({wine_.Program("wintool.exe").string(), "hold", kDestination + held, "none", "60"});
    ASSERT_TRUE(holder.WaitForOutput("held"));
    EXPECT_EQ(Install(Package(2)).exitCode, -1);
    const std::string log = Log();
    EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
    EXPECT_NE(log.find("Exiting, unable to create file \"" + kDestination + held + "\"."), std::string::npos) << log;
    EXPECT_NE(log.find("Quenlith setup exited with errors"), std::string::npos) << log;
    EXPECT_NE(log.find("Rolled back: 0 earlier files put back"), std::string::npos) << log;
    ExpectExactly(Version(1), "after the cancelled Retry");
    EXPECT_EQ(ReadFile(Installed("uninstall.ini")), earlierList);
    wine_.RemoveSetupLogs();
  }
  // A disk that fills while the new files are written.
  e2e::SmallDrive drive("1m");
  ASSERT_TRUE(drive.ok()) << "mounting a tmpfs needs root";
  const std::string destination = "D:\\Quenlith\\";
  const std::string script =
      "[install]\nInstallerSilent=1\n[destination]\nDestinationAuto=1\nDestinationQuenlith=1\n"
      "[setup]\nSetupUninstallInformation=1\nSetupUninstallInformationNum=1\nSetupUninstallInformationTitle0=Quenlith\n"
      "SetupUninstallInformationEstimatedSize0=1000\n";
  const Files earlier = {{"a.txt", "alpha"}, {"data\\big.bin", Pattern(300000, 1)}};
  Files later = {{"a.txt", "alpha 2"}, {"data\\big.bin", Pattern(300000, 2)}, {"data\\huge.bin", Pattern(3 << 20, 3)}};
  ScratchDir earlierDir, laterDir;
  auto install = [&](const fs::path& package) {
    // The earlier installation the script's destination follows.
    wine_.RunInEnvironment({"wine", "reg", "add", kUserEntry, "/v", "UninstallString", "/d",
                            destination + "Quenlith.exe /uninstall", "/f"});
    return Install(package).exitCode;
  };
  ASSERT_EQ(install(e2e::BuildTestPackage(earlierDir.path(), earlier, script)), 0);
  const std::string earlierList = ReadFile(drive.path() / "Quenlith" / "uninstall.ini");
  wine_.RemoveSetupLogs();
  EXPECT_EQ(install(e2e::BuildTestPackage(laterDir.path(), later, script)), -1);
  const std::string log = Log();
  EXPECT_NE(log.find("Error code 112."), std::string::npos) << log;
  EXPECT_NE(log.find("Quenlith setup exited with errors"), std::string::npos) << log;
  ExpectExactlyIn(drive.path() / "Quenlith", destination, earlier, "after the disk filled");
  EXPECT_EQ(ReadFile(drive.path() / "Quenlith" / "uninstall.ini"), earlierList);
  EXPECT_TRUE(e2e::LeftTemporaryFiles(wine_).empty());
}

TEST_F(UpgradeTest, AProgramRunningFromTheDestinationIsReplacedAndDeletedAtTheNextRestart) {
  const std::string program = ReadFile(fs::path(test_paths::kProductDir) / "Quenlith.exe");
  const Files earlier = {{"Quenlith.exe", program}, {"a.txt", "1"}};
  const Files later = {{"Quenlith.exe", program + "version 2"}, {"a.txt", "2"}};
  ScratchDir earlierDir, laterDir;
  ASSERT_EQ(Install(e2e::BuildTestPackage(earlierDir.path(), earlier, kScript)).exitCode, 0);
  wine_.RemoveSetupLogs();
  harness::Process product = wine_.Start({kDestination + "Quenlith.exe"});
  ASSERT_EQ(wine_.Run({wine_.Program("wintool.exe").string(), "find", "Quenlith", "Quenlith", "20000"}).exitCode, 0);

  EXPECT_EQ(Install(e2e::BuildTestPackage(laterDir.path(), later, kScript)).exitCode, 0);
  EXPECT_EQ(wine_.Run({wine_.Program("wintool.exe").string(), "close", "Quenlith", "Quenlith"}).exitCode, 0);
  product.Wait(30);
  EXPECT_TRUE(ReadFile(Installed("Quenlith.exe")) == later.at("Quenlith.exe"));
  EXPECT_TRUE(ReadFile(Installed("Quenlith.exe.old")) == program);
  EXPECT_EQ(ReadFile(Installed("a.txt")), "2");
  const std::string log = Log();
  testing_support::ExpectInOrder(
      log, {"WARNING: etar.cpp", "Creating file \"" + kDestination + "Quenlith.exe\" failed.  Moving previous file and "
            "trying again.", "Marking file \"" + kDestination + "Quenlith.exe.old\" to delete on reboot."});
  const std::optional<std::string> pending = wine_.RegistryValue(
      "HKLM\\System\\CurrentControlSet\\Control\\Session Manager", "PendingFileRenameOperations");
  ASSERT_TRUE(pending.has_value());
  EXPECT_NE(pending->find("Quenlith.exe.old"), std::string::npos) << *pending;
  for (const auto& entry : fs::directory_iterator(Installed()))
    EXPECT_EQ(entry.path().filename().string().find("~qsetup"), std::string::npos) << entry.path();
}

TEST_F(UpgradeTest, TheUninstallListKeepsNamesInEveryScript) {
  const Files files = {{"docs\\\xD0\x9E\xD0\xB1\xD0\xB7\xD0\xBE\xD1\x80.txt", "overview"},
                       {"languages\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.xml", "<language/>"},
                       {"emoji\\\xF0\x9F\x98\x80.txt", "smile"},
                       {"readme.txt", "read me"}};
  ScratchDir dir;
  const fs::path package = e2e::BuildTestPackage(dir.path(), files, kScript);
  // A new list, then the same package over it: the list read back and written again.
  for (const char* what : {"a new list", "over that list"}) {
    SCOPED_TRACE(what);
    ASSERT_EQ(Install(package).exitCode, 0);
    EXPECT_EQ(ReadFile(Installed("uninstall.ini")).substr(0, 2), "\xFF\xFE") << "UTF-16LE, with its byte-order mark";
    ExpectExactly(files, what);
    wine_.RemoveSetupLogs();
  }
}

}  // namespace
