// `quenlith-pack try` on upgrades, wizards clicked through and packages
// checked file by file, as a release engineer runs it: packages built here,
// each run in its own kept prefix, the report's JSON checked against what
// that prefix holds afterwards.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "e2e_support.h"
#include "pack/hash.h"
#include "pack/json.h"
#include "test_support.h"
#include "try_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::Count;
using testing_support::Files;
using testing_support::Pattern;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using try_test::InPrefix;
using try_test::IsPng;
using try_test::PngComment;
using try_test::Report;
using try_test::TestFolder;
using try_test::Try;
using try_test::TryResult;

const std::string kBin = e2e::kDestination;  // where the silent packages install

// A script that installs into the program-data location, with an uninstall
// entry and a desktop shortcut; `version` shows in the entry.
std::string SilentScript(const std::string& version, const std::string& more = "") {
  return e2e::kSilentProgramDataScript +
         "[date]\nDateMonth=8\nDateDay=28\nDateYear=2026\n"
         "[setup]\nSetupUninstallInformation=1\nSetupUninstallInformationNum=1\n"
         "SetupUninstallInformationTitle0=Quenlith\nSetupUninstallInformationLink0=Quenlith.exe /uninstall\n"
         "SetupUninstallInformationDisplayVersion0=" +
         version +
         "\n"
         "SetupDesktopIcon=1\nSetupDesktopIconNum=1\nSetupDesktopIconLink0=Quenlith.exe\n"
         "SetupDesktopIconTitle0=Quenlith\n" +
         more;
}

constexpr int kNumbered = 40;

// The files of the earlier (1) and the later (2) release. Release 2 replaces
// the program and the numbered parts, adds two files, deletes one through
// its [Delete] list and no longer ships stale.txt and docs\old.txt.
Files Release(int version) {
  Files files = {{"Quenlith.exe", "program " + std::to_string(version)}, {"unchanged.txt", "the same in both"}};
  for (int i = 0; i < kNumbered; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "parts\\p%02d.dat", i);
    files[name] = Pattern(20000, static_cast<unsigned>(version * 1000 + i));
  }
  if (version == 1) {
    files["deleted.txt"] = "deleted by release 2";
    files["stale.txt"] = "left behind by release 2";
    files["docs\\old.txt"] = "also left behind";
  } else {
    files["added.dll"] = "new in release 2";
    files["docs\\new.txt"] = "new in release 2 too";
  }
  return files;
}

// The packages the tests share, built once.
class TryOverTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    packages_ = std::make_unique<ScratchDir>();
    Build("v1", Release(1), SilentScript("1.0"));
    Build("v2", Release(2),
          SilentScript("2.0", "[delete]\nDeleteFiles=1\nDeleteFilesNum=1\nDeleteFilenames0=deleted.txt\n"));
  }
  static void TearDownTestSuite() { packages_.reset(); }

  static fs::path Build(const std::string& name, const Files& files, const std::string& script) {
    fs::create_directories(packages_->path() / name);
    return e2e::BuildTestPackage(packages_->path() / name, files, script);
  }
  static fs::path Package(const std::string& name) { return packages_->path() / name / "setup.exe"; }

  static inline std::unique_ptr<ScratchDir> packages_;
};

// The names of a report's list of {path: ...} objects.
std::set<std::string> PathsOf(const json& list) {
  std::set<std::string> paths;
  for (const json& item : list) paths.insert(item["path"].get<std::string>());
  return paths;
}

std::string Hex(const std::string& bytes) { return pack::HexBytes(pack::Sha256(bytes)); }

// The values of an uninstall entry of a report's list, by name.
std::map<std::string, std::string> EntryValues(const json& entries) {
  std::map<std::string, std::string> values;
  for (const json& entry : entries)
    for (const json& value : entry["values"]) values[value["name"]] = value["data"];
  return values;
}

// Every file below a folder of the kept prefix, by its name there (backslashes).
std::set<std::string> NamesBelow(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) {
      std::string name = fs::relative(entry.path(), folder).string();
      std::replace(name.begin(), name.end(), '/', '\\');
      names.insert(name);
    }
  return names;
}

TEST_F(TryOverTest, UpgradeReportsReplacedAddedDeletedAndLeftBehindFiles) {
  const fs::path folder = TestFolder();
  const fs::path keep = folder / "kept";
  const TryResult result =
      Try(folder, {Package("v2").string(), "--over", Package("v1").string(), "--keep", keep.string(), "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
  const json report = Report(result);
  const json& over = report["over"];
  ASSERT_TRUE(over.is_object()) << result.output;
  EXPECT_EQ(over["package"], fs::absolute(Package("v1")).string());
  EXPECT_EQ(over["switches"], json::array({"/silent"}));
  EXPECT_EQ(over["exitCode"], 0);
  EXPECT_EQ(over["exitMeaning"], "silent installation complete");
  EXPECT_EQ(report["exitMeaning"], "silent installation complete");
  EXPECT_EQ(over["destination"], kBin);
  EXPECT_EQ(report["destination"], kBin);
  EXPECT_TRUE(over["sameDestination"].get<bool>());
  ASSERT_TRUE(over["log"].is_object());
  EXPECT_NE(over["log"]["text"].get<std::string>().find("Installing file \"" + kBin + "stale.txt\""),
            std::string::npos);
  EXPECT_TRUE(over["tempLeft"].empty()) << over["tempLeft"].dump();
  EXPECT_TRUE(report["tempLeft"].empty()) << report["tempLeft"].dump();

  // The files, each as the prefix holds it now.
  const Files earlier = Release(1), later = Release(2);
  std::set<std::string> replaced = {kBin + "Quenlith.exe", kBin + "uninstall.ini"};
  for (const auto& [name, bytes] : later)
    if (name.rfind("parts\\", 0) == 0) replaced.insert(kBin + name);
  EXPECT_EQ(PathsOf(over["files"]["replaced"]), replaced);
  EXPECT_EQ(PathsOf(over["files"]["added"]), (std::set<std::string>{kBin + "added.dll", kBin + "docs\\new.txt"}));
  ASSERT_EQ(over["files"]["removed"].size(), 1u) << over["files"]["removed"].dump(2);
  EXPECT_EQ(over["files"]["removed"][0]["path"], kBin + "deleted.txt");
  EXPECT_EQ(over["files"]["removed"][0]["by"], "[Delete]");
  EXPECT_EQ(over["files"]["removed"][0]["sha256"], Hex(earlier.at("deleted.txt")));
  EXPECT_EQ(over["files"]["unchanged"], 3) << "unchanged.txt and the two files left behind";
  for (const json& file : over["files"]["replaced"]) {
    const std::string path = file["path"];
    EXPECT_EQ(file["newSha256"], pack::HexBytes(pack::Sha256(ReadFile(InPrefix(keep, path))))) << path;
    if (path != kBin + "uninstall.ini") EXPECT_EQ(file["oldSha256"], Hex(earlier.at(path.substr(kBin.size())))) << path;
  }
  EXPECT_FALSE(fs::exists(InPrefix(keep, kBin + "deleted.txt")));

  // Left behind: on disk, and no longer in the uninstall list that the new run wrote.
  ASSERT_EQ(PathsOf(over["leftBehind"]), (std::set<std::string>{kBin + "docs\\old.txt", kBin + "stale.txt"}));
  std::string list = ReadFile(InPrefix(keep, kBin + "uninstall.ini"));
  for (const json& file : over["leftBehind"]) {
    const std::string path = file["path"];
    EXPECT_EQ(ReadFile(InPrefix(keep, path)), earlier.at(path.substr(kBin.size()))) << path;
    EXPECT_FALSE(file["inUninstallList"].get<bool>()) << path;
  }
  EXPECT_EQ(Count(list, "stale.txt") + Count(list, std::string("s\0t\0a\0l\0e\0", 10)), 0u) << "in either encoding";

  // The machine outside the files, before and after.
  EXPECT_EQ(EntryValues(over["before"]["uninstallEntries"])["DisplayVersion"], "1.0");
  EXPECT_EQ(EntryValues(over["after"]["uninstallEntries"])["DisplayVersion"], "2.0");
  EXPECT_EQ(over["after"]["uninstallEntries"], report["uninstallEntries"]);
  ASSERT_EQ(over["before"]["shortcuts"].size(), 1u);
  EXPECT_EQ(over["before"]["shortcuts"], over["after"]["shortcuts"]);
  EXPECT_TRUE(fs::is_regular_file(InPrefix(keep, over["after"]["shortcuts"][0]["path"])));

  // The new release's files are all as packaged.
  const json& packaged = report["installedAsPackaged"];
  EXPECT_TRUE(packaged["checked"].get<bool>());
  EXPECT_TRUE(packaged["ok"].get<bool>()) << packaged.dump(2);
  EXPECT_EQ(packaged["files"], later.size());
  EXPECT_TRUE(report["interrupt"].is_null());

  // The text report says the same.
  const TryResult text = Try(folder, {Package("v2").string(), "--over", Package("v1").string()});
  EXPECT_EQ(text.exitCode, 0) << text.errors;
  for (const std::string& line :
       {"earlier package:  " + fs::absolute(Package("v1")).string(),
        std::string("exit code:        0 (silent installation complete)"), "upgrade:          " + kBin + " (both runs)",
        "    - " + kBin + "deleted.txt  (20 bytes, sha256 " + Hex(earlier.at("deleted.txt")).substr(0, 16) +
            ", by [Delete])",
        std::string("left behind:      2 file(s)"), "    " + kBin + "stale.txt  (24 bytes, sha256 ",
        "packaged files:   installed as packaged (" + std::to_string(later.size()) + " file(s) in " + kBin}) {
    EXPECT_NE(text.output.find(line), std::string::npos) << line << "\n" << text.output;
  }
}

TEST_F(TryOverTest, InterruptedUpgradeReportsWhatTheCutAndTheNextRunLeft) {
  const fs::path folder = TestFolder();
  const fs::path keep = folder / "kept";
  constexpr int kLine = 3;
  const TryResult result = Try(folder, {Package("v2").string(), "--over", Package("v1").string(), "--interrupt",
                                        std::to_string(kLine), "--keep", keep.string(), "--json"});
  ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.output << result.errors;
  const json report = Report(result);
  const json& cut = report["interrupt"];
  ASSERT_TRUE(cut.is_object()) << result.output;
  const Files earlier = Release(1), later = Release(2);

  // The cut: after the line asked for, every program of the prefix ended
  // before the run could end by itself.
  EXPECT_EQ(cut["line"], kLine);
  EXPECT_TRUE(cut["seed"].is_null());
  ASSERT_TRUE(cut["cut"].get<bool>()) << cut.dump(2);
  EXPECT_EQ(cut["outcome"], "cut");
  EXPECT_TRUE(cut["exitCode"].is_null());
  EXPECT_EQ(cut["destination"], kBin);
  ASSERT_TRUE(cut["log"].is_object());
  const std::string cutLog = ReadFile(InPrefix(keep, cut["log"]["path"]));
  EXPECT_EQ(cut["linesAtCut"], Count(cutLog, "Installing file \"")) << "the log on disk is the one counted";
  EXPECT_GE(cut["linesAtCut"].get<std::size_t>(), static_cast<std::size_t>(kLine));
  EXPECT_EQ(cutLog.find("Quenlith setup exited"), std::string::npos) << "a cut run writes no closing line";
  // The cut run's temporary folder stays, as it would on a machine cut so.
  for (const json& path : cut["tempLeft"]) EXPECT_TRUE(fs::exists(InPrefix(keep, path))) << path;

  // What the destination held then. A cut before the last file was written
  // comes before the commit, so the earlier release is there whole (files
  // only the new one ships may already stand beside it); a later cut may
  // fall in the commit, which leaves whole files of both.
  const json& held = cut["afterCut"];
  const std::string holds = held["holds"];
  ASSERT_TRUE(holds == "old" || holds == "new" || holds == "mix") << holds;
  if (cut["linesAtCut"].get<std::size_t>() < later.size()) {
    EXPECT_EQ(holds, "old") << held.dump(2);
    EXPECT_EQ(held["asOld"], earlier.size());
  }
  if (holds == "mix") EXPECT_EQ(result.exitCode, 1) << "a mix fails the gate";

  // The run after the cut, against the kept prefix: complete, its files as
  // packaged, and exactly the files on disk that neither release installs
  // named as left behind.
  EXPECT_TRUE(cut["nextRun"]["completed"].get<bool>()) << report["log"].dump();
  // The cut ended the prefix's programs, not its display: the next run still has its notification-area icon.
  EXPECT_NE(report["log"]["text"].get<std::string>().find("Created tray icon (1)."), std::string::npos)
      << report["log"]["text"];
  EXPECT_EQ(report["exitCode"], 0);
  EXPECT_TRUE(report["installedAsPackaged"]["ok"].get<bool>()) << report["installedAsPackaged"].dump(2);
  std::set<std::string> strays;
  for (const std::string& name : NamesBelow(InPrefix(keep, kBin)))
    if (!earlier.count(name) && !later.count(name) && name != "uninstall.ini") strays.insert(name);
  std::set<std::string> leftovers;
  for (const json& leftover : cut["nextRun"]["leftovers"]) leftovers.insert(leftover["name"].get<std::string>());
  EXPECT_EQ(leftovers, strays);
  EXPECT_TRUE(leftovers.empty()) << "the next run finishes what the cut one left";
  EXPECT_EQ(result.exitCode, holds != "mix" && leftovers.empty() ? 0 : 1);
  EXPECT_EQ(PathsOf(report["over"]["leftBehind"]), (std::set<std::string>{kBin + "docs\\old.txt", kBin + "stale.txt"}));

  // The text report names the cut and what followed.
  const TryResult text =
      Try(folder, {Package("v2").string(), "--over", Package("v1").string(), "--interrupt", std::to_string(kLine)});
  for (const std::string line : {"cut:              after \"Installing file\" line 3\n",
                                 "destination then: ", "after the cut:    the next run completed"})
    EXPECT_NE(text.output.find(line), std::string::npos) << line << "\n" << text.output;
}

TEST_F(TryOverTest, WizardIsClickedThroughItsPagesIntoAnotherDestination) {
  const fs::path folder = TestFolder();
  const fs::path keep = folder / "kept";
  // A wizard that asks for the location (program files by default, not
  // where the earlier release went) and ends on its complete page.
  const fs::path wizard = Build("wizard", Release(2),
                                "[install]\nInstallerSilent=0\n[destination]\nDestinationAuto=0\n"
                                "DestinationProgramFiles=1\nDestinationDirectoryCreate=1\n"
                                "DestinationDirectoryTitle=Quenlith\n"
                                "[setup]\nSetupUninstallInformation=1\nSetupUninstallInformationNum=1\n"
                                "SetupUninstallInformationTitle0=Quenlith\n"
                                "SetupUninstallInformationLink0=Quenlith.exe /uninstall\n"
                                "[launch]\nLaunch=1\nLaunchAuto=0\nLaunchTarget=Quenlith.exe\n");
  const TryResult result = Try(folder, {wizard.string(), "--wizard", "--over", Package("v1").string(), "--keep",
                                        keep.string(), "--pictures", (folder / "pages").string(), "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
  const json report = Report(result);
  EXPECT_EQ(report["outcome"], "exited");
  EXPECT_EQ(report["exitMeaning"], "wizard ended after the installation");

  // Every page passed, pictured, and left by its way forward.
  const json& pages = report["pictures"]["pages"];
  ASSERT_EQ(pages.size(), 3u) << report["pictures"].dump(2);
  const std::vector<std::pair<std::string, json>> expected = {
      {"location", "Next"}, {"installing", nullptr}, {"complete", "Launch"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pages[i]["page"], expected[i].first);
    EXPECT_EQ(pages[i]["pressed"], expected[i].second) << pages[i].dump();
    EXPECT_TRUE(IsPng(pages[i]["png"].get<std::string>())) << pages[i].dump();
  }
  EXPECT_EQ(report["pictures"]["font"], PngComment(pages[0]["png"].get<std::string>()));
  const std::string host = report["stateReports"][0].get<std::string>().substr(
      0, report["stateReports"][0].get<std::string>().find("start"));
  EXPECT_EQ(report["stateReports"], json::array({host + "start", host + "installing", host + "complete"}));

  // Another destination than the earlier release's: both named; the earlier
  // copy stays whole and is left behind, no uninstall list naming it.
  const std::string destination = e2e::InstallerProgramFiles() + "\\Quenlith\\";
  EXPECT_EQ(report["destination"], destination);
  EXPECT_EQ(report["over"]["destination"], kBin);
  EXPECT_FALSE(report["over"]["sameDestination"].get<bool>());
  std::set<std::string> earlierFiles;
  for (const auto& [name, bytes] : Release(1)) earlierFiles.insert(kBin + name);
  EXPECT_EQ(PathsOf(report["over"]["leftBehind"]), earlierFiles);
  for (const std::string& path : earlierFiles) EXPECT_TRUE(fs::is_regular_file(InPrefix(keep, path))) << path;
  EXPECT_TRUE(report["over"]["files"]["removed"].empty());
  EXPECT_EQ(report["over"]["files"]["added"].size(), Release(2).size() + 1) << "and its uninstall list";
  EXPECT_TRUE(report["installedAsPackaged"]["ok"].get<bool>()) << report["installedAsPackaged"].dump(2);
  EXPECT_EQ(report["installedAsPackaged"]["destination"], destination);
  EXPECT_EQ(EntryValues(report["over"]["before"]["uninstallEntries"])["UninstallString"],
            kBin + "Quenlith.exe /uninstall");
  EXPECT_EQ(EntryValues(report["over"]["after"]["uninstallEntries"])["UninstallString"],
            destination + "Quenlith.exe /uninstall");
}

TEST_F(TryOverTest, NotInstalledAsPackagedNamesTheFilesTheRunChangedOrRemoved) {
  const fs::path folder = TestFolder();
  const fs::path keep = folder / "kept";
  // A package whose own script changes one of its files before the check
  // (the plug-in list it ships gets the script's plug-in appended) and
  // deletes another ([Delete] names a file it installs).
  const std::string shippedList = "[Plugins]\r\nNumber=0\r\n";
  const fs::path package =
      Build("changes-itself",
            {{"Quenlith.exe", "program"},
             {"plugins\\chat.dll", "chat"},
             {"readme.txt", "read me"},
             {"users\\global\\plugins.ini", shippedList}},
            SilentScript("1.0",
                         "[plugin]\nPluginAutoInstall=1\nPluginAutoInstallNum=1\nPluginAutoInstallLink0=chat.dll\n"
                         "PluginAutoInstallGuid0={0C7EB0D2-1C62-4C4E-9C36-6F3D6A1D3C55}\n"
                         "[delete]\nDeleteFiles=1\nDeleteFilesNum=1\nDeleteFilenames0=readme.txt\n"));
  const TryResult result = Try(folder, {package.string(), "--keep", keep.string(), "--json"});
  ASSERT_EQ(result.exitCode, 0) << "the run itself succeeds\n" << result.output << result.errors;
  const json report = Report(result);
  const json& packaged = report["installedAsPackaged"];
  EXPECT_TRUE(packaged["checked"].get<bool>());
  EXPECT_FALSE(packaged["ok"].get<bool>());
  EXPECT_EQ(packaged["files"], 4);
  ASSERT_EQ(packaged["missing"].size(), 1u) << packaged.dump(2);
  EXPECT_EQ(packaged["missing"][0]["name"], "readme.txt");
  EXPECT_EQ(packaged["missing"][0]["sha256"], Hex("read me"));
  EXPECT_FALSE(fs::exists(InPrefix(keep, kBin + "readme.txt")));
  ASSERT_EQ(packaged["different"].size(), 1u) << packaged.dump(2);
  const json& changed = packaged["different"][0];
  EXPECT_EQ(changed["name"], "users\\global\\plugins.ini");
  EXPECT_EQ(changed["packagedSize"], shippedList.size());
  EXPECT_EQ(changed["packagedSha256"], Hex(shippedList));
  const std::string onDisk = ReadFile(InPrefix(keep, kBin + "users\\global\\plugins.ini"));
  EXPECT_EQ(changed["installedSize"], onDisk.size());
  EXPECT_EQ(changed["installedSha256"], Hex(onDisk));
  EXPECT_NE(onDisk.find("chat.dll"), std::string::npos) << onDisk;

  const TryResult text = Try(folder, {package.string()});
  for (const std::string& line :
       {std::string("packaged files:   2 of 4 file(s) in ") + kBin + " not as packaged",
        std::string("    missing: readme.txt  (7 bytes, sha256 ") + Hex("read me").substr(0, 16),
        std::string("    different: users\\global\\plugins.ini  (packaged ")})
    EXPECT_NE(text.output.find(line), std::string::npos) << line << "\n" << text.output;
}

}  // namespace
