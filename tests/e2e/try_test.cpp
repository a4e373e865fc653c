// `quenlith-pack try` as a release engineer runs it: each run makes its own
// prefix under the build tree, and the report's JSON is checked against what
// the kept prefix holds afterwards.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "e2e_support.h"
#include "formats/layout.h"
#include "test_support.h"
#include "try_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing_support::ReadFile;
using testing_support::WriteFile;
using try_test::InPrefix;
using try_test::IsPng;
using try_test::PngComment;
using try_test::Quoted;
using try_test::Report;
using try_test::TestFolder;
using try_test::Try;
using try_test::TryResult;

// Counts the files and bytes below a folder of the prefix.
std::pair<std::uint64_t, std::uint64_t> FilesBelow(const fs::path& folder) {
  std::uint64_t files = 0, bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) ++files, bytes += entry.file_size();
  return {files, bytes};
}

// Wine processes still running for a prefix: any process whose environment names it.
std::vector<std::string> ProcessesOfPrefix(const fs::path& prefix) {
  std::vector<std::string> found;
  const std::string mark = "WINEPREFIX=" + prefix.string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0'))
      if (variable == mark) found.push_back(entry.path().filename().string() + " " + ReadFile(entry.path() / "comm"));
  }
  return found;
}

const std::string kUninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenlith";
using e2e::kDestination;

const json* Value(const json& entry, const std::string& name) {
  for (const json& value : entry["values"])
    if (value["name"] == name) return &value;
  return nullptr;
}

TEST(TryPackage, SilentRunReportsWhatTheMachineHolds) {
  const fs::path folder = TestFolder();
  const fs::path keep = folder / "kept";
  const TryResult result = Try(folder, {test_paths::kSampleRunPackage, "--keep", keep.string(), "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
  const json report = Report(result);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["outcome"], "exited");
  EXPECT_EQ(report["exitCode"], 0);
  // 0 named for the end this run took, which its log tells.
  EXPECT_EQ(report["exitMeaning"], "silent installation complete");
  EXPECT_EQ(report["mode"], "silent");
  EXPECT_EQ(report["switches"], json::array({"/silent"}));
  EXPECT_EQ(report["architecture"], test_paths::kRunArch);
  EXPECT_GT(report["milliseconds"].get<std::int64_t>(), 0);
  EXPECT_EQ(report["prefix"], fs::absolute(keep).string());

  // Each folder the report names holds on disk what it says; the new ones
  // hold nothing else.
  std::uint64_t files = 0, bytes = 0;
  bool destinationSeen = false;
  for (const json& group : report["filesWritten"]["folders"]) {
    const fs::path onDisk = InPrefix(keep, group["path"]);
    ASSERT_TRUE(fs::is_directory(onDisk)) << group.dump();
    if (group["new"].get<bool>()) {
      const auto [diskFiles, diskBytes] = FilesBelow(onDisk);
      EXPECT_EQ(group["files"].get<std::uint64_t>(), diskFiles) << group.dump();
      EXPECT_EQ(group["bytes"].get<std::uint64_t>(), diskBytes) << group.dump();
    }
    if (group["path"] == "C:\\ProgramData\\Quenlith") destinationSeen = group["new"].get<bool>();
    files += group["files"].get<std::uint64_t>();
    bytes += group["bytes"].get<std::uint64_t>();
  }
  EXPECT_TRUE(destinationSeen) << report["filesWritten"].dump(2);
  EXPECT_EQ(report["filesWritten"]["count"].get<std::uint64_t>(), files);
  EXPECT_EQ(report["filesWritten"]["bytes"].get<std::uint64_t>(), bytes);
  EXPECT_TRUE(fs::exists(InPrefix(keep, kDestination + "Quenlith.exe")));
  EXPECT_EQ(report["destination"], kDestination);
  EXPECT_TRUE(report["installedAsPackaged"]["ok"].get<bool>()) << report["installedAsPackaged"].dump(2);
  EXPECT_EQ(report["installedAsPackaged"]["files"], FilesBelow(test_paths::kSampleRunPayload).first);

  // Shortcuts: desktop and start menu, each a file there, pointing at the installed program.
  ASSERT_EQ(report["shortcuts"].size(), 2u) << report["shortcuts"].dump(2);
  std::set<std::string> places;
  for (const json& shortcut : report["shortcuts"]) {
    EXPECT_TRUE(fs::is_regular_file(InPrefix(keep, shortcut["path"]))) << shortcut.dump();
    EXPECT_EQ(shortcut["target"], kDestination + "Quenlith.exe") << shortcut.dump();
    EXPECT_TRUE(fs::is_regular_file(InPrefix(keep, shortcut["target"]))) << shortcut.dump();
    const std::string path = shortcut["path"];
    places.insert(path.find("\\Desktop\\") != std::string::npos      ? "desktop"
                  : path.find("\\Start Menu\\") != std::string::npos ? "start menu"
                                                                      : path);
  }
  EXPECT_EQ(places, (std::set<std::string>{"desktop", "start menu"}));

  // The uninstall entry, as the prefix's registry file stores it.
  ASSERT_EQ(report["uninstallEntries"].size(), 1u) << report["uninstallEntries"].dump(2);
  const json& entry = report["uninstallEntries"][0];
  EXPECT_EQ(entry["key"], kUninstallKey);
  const std::string userReg = ReadFile(keep / "prefix" / "user.reg");
  const json* uninstall = Value(entry, "UninstallString");
  ASSERT_NE(uninstall, nullptr) << entry.dump(2);
  EXPECT_EQ((*uninstall)["data"], kDestination + "Quenlith.exe /uninstall");
  EXPECT_NE(userReg.find("\"UninstallString\"=\"C:\\\\ProgramData\\\\Quenlith\\\\bin\\\\Quenlith.exe /uninstall\""),
            std::string::npos);
  const json* size = Value(entry, "EstimatedSize");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ((*size)["type"], "REG_DWORD");
  EXPECT_EQ((*size)["data"], "1024");
  EXPECT_NE(userReg.find("\"EstimatedSize\"=dword:00000400"), std::string::npos);

  // Product settings and the log, each the file on disk.
  ASSERT_TRUE(report["productSettings"].is_object());
  EXPECT_EQ(report["productSettings"]["text"].get<std::string>(),
            [&] {
              std::string text = ReadFile(InPrefix(keep, report["productSettings"]["path"]));
              std::erase(text, '\r');
              return text;
            }());
  EXPECT_NE(report["productSettings"]["text"].get<std::string>().find("FirstRun=1"), std::string::npos);
  EXPECT_TRUE(report["pluginLists"].empty()) << "the sample script has no plug-ins";
  ASSERT_TRUE(report["log"].is_object());
  const std::string log = report["log"]["text"];
  EXPECT_TRUE(fs::is_regular_file(InPrefix(keep, report["log"]["path"])));
  EXPECT_NE(log.find("Quenlith setup exited successfully"), std::string::npos) << log;

  // A silent run reports only its start, to the host the build names.
  EXPECT_EQ(report["stateReports"],
            json::array({"https://partner.quenlith.invalid/partner/install.php?state=start"}));
  EXPECT_NE(log.find("State update to \"https://partner.quenlith.invalid/partner/install.php?state=start\"."),
            std::string::npos);
  EXPECT_TRUE(report["tempLeft"].empty()) << report["tempLeft"].dump();
  EXPECT_TRUE(ProcessesOfPrefix(keep / "prefix").empty());
}

TEST(TryPackage, WizardRunKeepsAPictureOfEachPage) {
  const fs::path folder = TestFolder();
  const TryResult result =
      Try(folder, {test_paths::kSampleRunPackage, "--wizard", "--pictures", (folder / "pages").string(), "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
  const json report = Report(result);
  EXPECT_EQ(report["mode"], "wizard");
  EXPECT_EQ(report["switches"], json::array());
  EXPECT_EQ(report["exitCode"], 0);
  EXPECT_EQ(report["exitMeaning"], "wizard ended after the installation");
  EXPECT_EQ(report["pictures"]["folder"], (folder / "pages").string());
  // The sample installs into its automatic destination and launches the product: one page.
  ASSERT_EQ(report["pictures"]["pages"].size(), 1u) << report["pictures"].dump(2);
  EXPECT_EQ(report["pictures"]["pages"][0]["page"], "installing");
  const std::string png = report["pictures"]["pages"][0]["png"];
  EXPECT_TRUE(IsPng(png));
  // The picture says which face the wizard's text shows: Tahoma, as the
  // wizard asks on a system reporting Windows 10, as try's prefixes do.
  EXPECT_EQ(PngComment(png), "font: Tahoma, as the wizard asks");
  EXPECT_EQ(report["pictures"]["font"], "font: Tahoma, as the wizard asks");
  EXPECT_TRUE(report["pictures"]["pages"][0]["pressed"].is_null()) << "the installing page offers no way forward";
  // A wizard run reports its start, the installation and its end.
  const std::string host = "https://partner.quenlith.invalid/partner/install.php?state=";
  EXPECT_EQ(report["stateReports"], json::array({host + "start", host + "installing", host + "complete"}));
  EXPECT_TRUE(report["prefix"].is_null());
  EXPECT_TRUE(fs::is_empty(folder / "tmp")) << "the throw-away prefix is removed";
}

TEST(TryPackage, DamagedPayloadExitsTwoAndInstallsNothing) {
  const fs::path folder = TestFolder();
  // One byte flipped in the middle of the payload: the layout stays whole, the data does not.
  std::string package = ReadFile(test_paths::kSampleRunPackage);
  const std::size_t scriptOffset =
      layout::ReadLe32(reinterpret_cast<const unsigned char*>(package.data() + package.size() - 4));
  const std::size_t payloadOffset =
      layout::ReadLe32(reinterpret_cast<const unsigned char*>(package.data() + scriptOffset - 4));
  package[(payloadOffset + scriptOffset - 4) / 2] ^= 0x20;
  WriteFile(folder / "damaged.exe", package);
  const fs::path keep = folder / "kept";

  const TryResult result = Try(folder, {(folder / "damaged.exe").string(), "--keep", keep.string(), "--json"});
  EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
  const json report = Report(result);
  EXPECT_EQ(report["outcome"], "exited");
  EXPECT_EQ(report["exitCode"], 2);
  EXPECT_EQ(report["exitMeaning"], "decompression failed: corrupt or truncated data");
  // The destination's folders are made and tested before the payload is read: they stay empty.
  ASSERT_TRUE(fs::is_directory(keep / "prefix/drive_c/ProgramData/Quenlith/bin"));
  EXPECT_EQ(FilesBelow(keep / "prefix/drive_c/ProgramData/Quenlith").first, 0u);
  for (const json& group : report["filesWritten"]["folders"])
    EXPECT_EQ(group["path"].get<std::string>().find("ProgramData"), std::string::npos) << group.dump();
  EXPECT_TRUE(report["shortcuts"].empty());
  EXPECT_TRUE(report["uninstallEntries"].empty());
  EXPECT_TRUE(report["productSettings"].is_null());
  ASSERT_TRUE(report["log"].is_object());
  EXPECT_NE(report["log"]["text"].get<std::string>().find("Quenlith setup exited with errors"), std::string::npos);
  EXPECT_TRUE(report["tempLeft"].empty()) << report["tempLeft"].dump();
  EXPECT_FALSE(report["installedAsPackaged"]["checked"].get<bool>());
  EXPECT_NE(report["installedAsPackaged"]["problem"].get<std::string>().find("the payload cannot be read"),
            std::string::npos)
      << report["installedAsPackaged"].dump();

  // The text report says the same.
  const TryResult text = Try(folder, {(folder / "damaged.exe").string()});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_NE(text.output.find("exit code:        2 (decompression failed: corrupt or truncated data)"),
            std::string::npos)
      << text.output;
}

// A silent package around the hanging test double, in `folder`.
fs::path HangingPackage(const fs::path& folder) {
  const std::string script = "[Install]\r\nInstallerSilent=1\r\n" + std::string(layout::kEndMarker) + "\r\n";
  WriteFile(folder / "hangs.exe",
            testing_support::AssemblePackage(ReadFile(fs::path(test_paths::kRunBin) / "hang_double.exe"),
                                             "payload", 0, script, ""));
  return folder / "hangs.exe";
}

TEST(TryPackage, HangingInstallerIsEndedAtTheTimeLimit) {
  const fs::path folder = TestFolder();
  const fs::path hangs = HangingPackage(folder);
  const fs::path keep = folder / "kept";
  constexpr int kTimeLimit = 8;
  const TryResult result = Try(folder, {hangs.string(), "--timeout", std::to_string(kTimeLimit),
                                        "--keep", keep.string(), "--pictures", (folder / "pictures").string(),
                                        "--json"});
  EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
  const json report = Report(result);
  EXPECT_EQ(report["outcome"], "hung");
  EXPECT_TRUE(report["exitCode"].is_null());
  const std::int64_t milliseconds = report["milliseconds"];
  EXPECT_GE(milliseconds, kTimeLimit * 1000);
  EXPECT_LT(milliseconds, kTimeLimit * 1000 + 3000);
  ASSERT_TRUE(report["pictures"]["hangScreenshot"].is_string()) << report["pictures"].dump();
  EXPECT_EQ(report["pictures"]["hangScreenshot"], (folder / "pictures" / "hung.png").string());
  EXPECT_TRUE(IsPng(folder / "pictures" / "hung.png"));
  EXPECT_TRUE(ProcessesOfPrefix(keep / "prefix").empty()) << ProcessesOfPrefix(keep / "prefix").front();
}

TEST(TryPackage, InterruptedRunLeavesNoProgramAndNoPrefix) {
  const fs::path folder = TestFolder();
  const fs::path hangs = HangingPackage(folder);
  const std::string command = "cd " + Quoted(folder.string()) + " && exec env -u DISPLAY TMPDIR=" +
                              Quoted((folder / "tmp").string()) + " " + Quoted(test_paths::kPack) + " try " +
                              Quoted(hangs.string()) + " --timeout 600 2>" +
                              Quoted((folder / "try.err").string()) + " >/dev/null";
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Whatever fails below, try is interrupted and waited for, not left running.
  struct Reaper {
    pid_t& pid;
    ~Reaper() {
      if (pid <= 0) return;
      kill(pid, SIGINT);
      waitpid(pid, nullptr, 0);
    }
  } reaper{pid};
  // Interrupted once the package runs, when the prefix, Xvfb and the program all exist.
  auto progress = [&folder] { return fs::exists(folder / "try.err") ? ReadFile(folder / "try.err") : std::string(); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (progress().find("running") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    usleep(100000);
  ASSERT_NE(progress().find("running"), std::string::npos) << progress();
  fs::path prefix;
  for (const auto& entry : fs::directory_iterator(folder / "tmp"))
    if (entry.path().filename().string().rfind("quenlith-try-", 0) == 0) prefix = entry.path() / "prefix";
  ASSERT_FALSE(prefix.empty());
  sleep(2);
  ASSERT_FALSE(ProcessesOfPrefix(prefix).empty()) << "the package should be running now";
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  pid = 0;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  EXPECT_TRUE(ProcessesOfPrefix(prefix).empty()) << ProcessesOfPrefix(prefix).front();
  EXPECT_FALSE(fs::exists(prefix.parent_path())) << "the throw-away prefix is removed";
}

// Runs that never reach Wine: each ends with 2 and says why.
TEST(TryPackage, RefusesWhatItCannotRun) {
  const fs::path folder = TestFolder();
  WriteFile(folder / "notes.txt", "not a package");
  fs::create_directories(folder / "full");
  WriteFile(folder / "full/file", "x");
  // A PATH with Wine but without Xvfb, and one with neither.
  fs::create_directories(folder / "no-wine");
  fs::create_directories(folder / "no-xvfb");
  for (const char* program : {"wineboot", "wineserver"})
    fs::create_symlink(fs::path("/usr/bin") / program, folder / "no-xvfb" / program);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    std::vector<std::string> environment = {};
  };
  std::vector<Case> cases = {
      {{test_paths::kSampleRunPackage}, "Wine is missing: install it", {"PATH=" + (folder / "no-wine").string()}},
      {{test_paths::kSampleRunPackage},
       "there is no display and Xvfb is missing: install it",
       {"PATH=" + (folder / "no-xvfb").string()}},
      {{(folder / "notes.txt").string()}, "is not a setup package"},
      {{(folder / "missing.exe").string()}, "no such file"},
      {{test_paths::kSampleRunPackage, "--keep", (folder / "full").string()}, "--keep needs a new or empty folder"},
      {{test_paths::kSampleRunPackage, "--timeout", "0"}, "--timeout needs"},
      {{}, "try needs PACKAGE"},
  };
  // The 64-bit path, as on a machine without 32-bit execution, asked for on
  // any machine: the refusal names the request, not the machine's Wine.
  cases.push_back({{test_paths::kSamplePackage},
                   "is a 32-bit (i686) program, and QUENLITH_WINE_ARCH=x86_64 asks for the 64-bit path",
                   {"QUENLITH_WINE_ARCH=x86_64"}});
  // A request the probe refuses is refused in the probe's own words.
  cases.push_back({{test_paths::kSampleRunPackage},
                   "wine-arch.sh: QUENLITH_WINE_ARCH must be i686 or x86_64, not \"arm64\"",
                   {"QUENLITH_WINE_ARCH=arm64"}});
  // An upgrade's earlier package is checked as the package is, and a cut
  // needs a line the new package reaches.
  cases.push_back(
      {{test_paths::kSampleRunPackage, "--over", (folder / "notes.txt").string()}, "is not a setup package"});
  const std::uint64_t sampleFiles = FilesBelow(test_paths::kSampleRunPayload).first;
  cases.push_back({{test_paths::kSampleRunPackage, "--over", test_paths::kSampleRunPackage, "--interrupt", "500"},
                   "--interrupt 500: " + std::string(test_paths::kSampleRunPackage) + " installs only " +
                       std::to_string(sampleFiles) + " file(s)"});
  cases.push_back({{test_paths::kSampleRunPackage, "--interrupt", "2"}, "--interrupt goes with --over OLD"});
  cases.push_back({{test_paths::kSampleRunPackage, "--no-click"}, "--no-click goes with --wizard"});
  for (const Case& item : cases) {
    const TryResult result = Try(folder, item.arguments, item.environment);
    EXPECT_EQ(result.exitCode, 2) << item.message;
    EXPECT_NE(result.errors.find(item.message), std::string::npos) << result.errors;
    EXPECT_LT(result.seconds, 10) << item.message << ": refused before any prefix was made";
  }
  EXPECT_TRUE(fs::is_empty(folder / "tmp"));

  // Under --json the refusal is a document too.
  const TryResult json = Try(folder, {(folder / "notes.txt").string(), "--json"});
  EXPECT_EQ(json.exitCode, 2);
  const nlohmann::json report = Report(json);
  ASSERT_TRUE(report.is_object());
  EXPECT_NE(report["error"].get<std::string>().find("is not a setup package"), std::string::npos) << report.dump();
}

// A run folder on a full disk: Wine fails without a word there, so try
// names the disk and how little it has left, and leaves nothing on it.
TEST(TryPackage, AFullDiskUnderItsRunFolderIsNamed) {
  const fs::path folder = TestFolder();
  const fs::path tmp = folder / "tmp";
  fs::create_directories(tmp);
  ASSERT_EQ(std::system(("mount -t tmpfs -o size=4m tmpfs " + tmp.string()).c_str()), 0);
  const TryResult result = Try(folder, {test_paths::kSampleRunPackage});
  const bool empty = fs::is_empty(tmp);
  std::system(("umount " + tmp.string()).c_str());
  EXPECT_EQ(result.exitCode, 2) << result.errors;
  EXPECT_NE(result.errors.find("the disk of " + tmp.string()), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("MiB free: a Wine prefix needs a few hundred"), std::string::npos) << result.errors;
  EXPECT_TRUE(empty) << "the throw-away prefix is removed";
}

// The architecture probe the build, the prefix script and try share: the
// machine's answer, or the path QUENLITH_WINE_ARCH asks for where it can be taken.
TEST(WineArchProbe, FollowsTheRequestAndRefusesWhatCannotRun) {
  const fs::path folder = TestFolder();
  const std::string probe = Quoted(test_paths::kSourceDir + std::string("/tools/try/wine-arch.sh"));
  auto run = [&folder, &probe](const std::string& request, std::string& errors) {
    const std::string command = "env QUENLITH_WINE_ARCH=" + Quoted(request) + " " + probe + " >" +
                                Quoted((folder / "arch.out").string()) + " 2>" + Quoted((folder / "arch.err").string());
    const int status = std::system(command.c_str());
    errors = ReadFile(folder / "arch.err");
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(folder / "arch.out"));
  };
  std::string errors;
  const auto [probed, machine] = run("", errors);
  ASSERT_EQ(probed, 0) << errors;
  ASSERT_TRUE(machine == "i686\n" || machine == "x86_64\n") << machine;
  const bool runs32Bit = machine == "i686\n";
  const struct {
    std::string request;
    int exitCode;
    std::string output;  // or the refusal's text
  } cases[] = {
      {"x86_64", 0, "x86_64\n"},
      {"i686", runs32Bit ? 0 : 2, runs32Bit ? "i686\n" : "cannot run 32-bit programs"},
      {"arm64", 2, "must be i686 or x86_64"},
      {"X86_64", 2, "must be i686 or x86_64"},
  };
  for (const auto& c : cases) {
    const auto [exitCode, output] = run(c.request, errors);
    EXPECT_EQ(exitCode, c.exitCode) << c.request;
    if (c.exitCode == 0) {
      EXPECT_EQ(output, c.output) << c.request;
    } else {
      EXPECT_EQ(output, "") << c.request;
      EXPECT_NE(errors.find(c.output), std::string::npos) << c.request << ": " << errors;
    }
  }
  // The path this build runs is one the probe takes on this machine.
  const auto [ownExit, ownOutput] = run(test_paths::kRunArch, errors);
  EXPECT_EQ(ownExit, 0) << errors;
  EXPECT_EQ(ownOutput, std::string(test_paths::kRunArch) + "\n");
}

}  // namespace
