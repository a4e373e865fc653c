// The clean-up of earlier installations: the script's old file names and
// a copy in program files left behind when the product moved.

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "destination/destination.h"
#include "integration/older_files.h"
#include "platform/text.h"
#include "state/run_state.h"
#include "windows_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace windows_test;

// The same key path is deleted under both HKLM and HKCU in Clean, so neither hive holds an entry
// from an earlier test.
constexpr const char* kMachineEntry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenlith";

class OlderFilesTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // previous_ is the Quenlith folder under program files, and programData_ is the new location
    // the product moves to.
    previous_ = ProgramFilesFolder() + "\\Quenlith\\";
    programData_ = ProgramDataLocation();
    Clean();
  }
  void TearDown() override {
    Clean();
    MachineTest::TearDown();
  }
  void Clean() {
    fs::remove_all(Native(previous_));
    fs::remove_all(Native(FolderOf(CSIDL_COMMON_APPDATA) + "QuenlithOlderTest"));
    DeleteTree(HKEY_LOCAL_MACHINE, kMachineEntry);
    DeleteTree(HKEY_CURRENT_USER, kMachineEntry);
  }
  // An earlier installation in `folder`, registered for all users, whose
  // uninstall list names `listed` (relative paths) and `extra` missing keys,
  // its text stored as `encode` makes it of UTF-8 (as it is by default).
  void EarlierInstallation(const std::string& folder, const std::vector<std::string>& listed, int extra = 0,
                           const std::function<std::string(const std::string&)>& encode = {}) {
    // NumFiles counts `listed` plus `extra`, but only `listed` get keys. For example, three names
    // and extra 1 give NumFiles=4 with File000 to File002, leaving one declared key missing.
    std::string list = "[Uninstall]\r\nNumFiles=" + std::to_string(listed.size() + extra) + "\r\n";
    for (std::size_t i = 0; i < listed.size(); ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "File%03u", static_cast<unsigned>(i));
      list += std::string(key) + "=" + folder + listed[i] + "\r\n";
      // Each listed file is created with content "old", so its removal can be observed.
      WriteText(folder + listed[i], "old");
    }
    // `encode` transforms the whole list text; with none given, the list stays UTF-8. quenlith.ini
    // is written but not listed.
    WriteText(folder + "uninstall.ini", encode ? encode(list) : list);
    WriteText(folder + "quenlith.ini", "[x]\r\n");
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, WideFromUtf8(kMachineEntry).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    // The UninstallString value names Quenlith.exe in `folder`. Its size counts two bytes per
    // UTF-16 unit plus the terminator: 30 characters give 62 bytes.
    const std::wstring command = WideFromUtf8(folder + "Quenlith.exe /uninstall");
    RegSetValueExW(key, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * 2));
    RegCloseKey(key);
  }
  void Configure() {
    // The title matches the last part of kMachineEntry and the name passed to
    // RemoveProgramFilesInstallation.
    installerConfig.setupUninstallInformation = 1;
    installerConfig.setupUninstallInformationTitle = {"Quenlith"};
  }
  std::string previous_;
  std::string programData_;
};

TEST_F(OlderFilesTest, TheScriptsOldFileNamesAreDeletedAndTheirFoldersKept) {
  const std::string destination = FolderOf(CSIDL_COMMON_APPDATA) + "QuenlithOlderTest\\";
  WriteText(destination + "plugins\\msn.dll", "old");
  WriteText(destination + "old.dll", "old");
  WriteText(destination + "kept.dll", "new");
  installerConfig.deleteFiles = 1;
  installerConfig.deleteFilesNum = 3;
  // Names are relative to the destination; the third was never created, and the test still expects
  // no log output.
  installerConfig.deleteFilenames = {"plugins\\msn.dll", "old.dll", "never-installed.dll"};
  RemoveOlderFiles(installerConfig, destination);
  EXPECT_FALSE(Exists(destination + "plugins\\msn.dll"));
  EXPECT_FALSE(Exists(destination + "old.dll"));
  EXPECT_TRUE(Exists(destination + "plugins")) << "folders are never removed here";
  EXPECT_TRUE(Exists(destination + "kept.dll"));
  EXPECT_EQ(TestLog(), "") << "nothing is logged per file";
}

TEST_F(OlderFilesTest, TheProgramFilesCopyIsRemovedWhenTheProductMovesToProgramData) {
  Configure();
  // The extra count of 1 declares a key that is absent; the removal still empties and deletes the
  // folder.
  EarlierInstallation(previous_, {"Quenlith.exe", "languages\\en\\chat.xml", "skins\\a\\b.xml"}, 1);
  RemoveProgramFilesInstallation("Quenlith", programData_);
  EXPECT_FALSE(Exists(previous_)) << "emptied: the earlier folder is gone";
  const std::string log = TestLog();
  // Each line is searched on its own, so their order in the log is not checked.
  for (const std::string& line :
       {"Previous installation " + previous_ + ". Program files " + previous_ + ".", std::string("Uninstall file list exists."),
        "Current installation " + programData_ + ". Program data " + programData_ + ".",
        "Removing previous installation from program files (\"" + previous_ + "\").",
        std::string("Previous installation has 6 files to be removed."),
        "Removing file \"" + previous_ + "Quenlith.exe\".", "Removing empty directory \"" + previous_ + "languages\\en\".",
        "Removing empty directory \"" + previous_ + "\"."})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(OlderFilesTest, UserFilesKeepTheirFoldersAndTheOtherCasesRemoveNothing) {
  Configure();
  EarlierInstallation(previous_, {"Quenlith.exe", "users\\settings.ini"});
  WriteText(previous_ + "users\\my-history.txt", "mine");
  RemoveProgramFilesInstallation("Quenlith", programData_);
  EXPECT_FALSE(Exists(previous_ + "Quenlith.exe"));
  EXPECT_FALSE(Exists(previous_ + "users\\settings.ini"));
  EXPECT_EQ(ReadText(previous_ + "users\\my-history.txt"), "mine");
  EXPECT_EQ(TestLog().find("Removing empty directory \"" + previous_ + "users\"."), std::string::npos);

  struct Case {
    const char* what;
    std::string installedAt;
    std::string destination;
    bool withList;
    const char* lastLine;
  };
  const std::string elsewhere = FolderOf(CSIDL_COMMON_APPDATA) + "QuenlithOlderTest\\";
  // In each case nothing may be removed: the destination is not programData_, the earlier copy
  // lies outside program files, or its uninstall.ini is gone. Each case names the log line it
  // expects.
  for (const Case& c : {Case{"new destination elsewhere", previous_, elsewhere, true, "Current installation "},
                        Case{"earlier copy outside program files", elsewhere, programData_, true, "Previous installation "},
                        Case{"no earlier uninstall list", previous_, programData_, false,
                             "Uninstall file does not exist, no removal."}}) {
    // Cleaned per case, so only this case's installation and registry entry exist. The log offset
    // limits checks to this call.
    Clean();
    EarlierInstallation(c.installedAt, {"Quenlith.exe"});
    if (!c.withList) fs::remove(Native(c.installedAt + "uninstall.ini"));
    const std::size_t before = TestLog().size();
    RemoveProgramFilesInstallation("Quenlith", c.destination);
    EXPECT_TRUE(Exists(c.installedAt + "Quenlith.exe")) << c.what;
    const std::string log = TestLog().substr(before);
    EXPECT_NE(log.find(c.lastLine), std::string::npos) << c.what << "\n" << log;
    EXPECT_EQ(log.find("Removing"), std::string::npos) << c.what << "\n" << log;
  }
}

TEST_F(OlderFilesTest, AnEarlierListInUnicodeOrInTheAnsiCodePageNamesWhatIsRemoved) {
  Configure();
  // The list is prefixed with the UTF-16LE byte-order mark, the form ProfileFileText decodes.
  auto unicode = [](const std::string& text) { return "\xFF\xFE" + Utf16Bytes(text, false); };
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::function<std::string(const std::string&)> encode;
  } cases[] = {
      {"an earlier version's list, in the ANSI code page", {"caf\xC3\xA9.txt", "Quenlith.exe"}, AnsiBytes},
      {"a list of this version, in UTF-16LE",
       {"docs\\\xD0\x9E\xD0\xB1\xD0\xB7\xD0\xBE\xD1\x80.txt", "languages\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.xml",
        "emoji\\\xF0\x9F\x98\x80.txt", "Quenlith.exe"},
       unicode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    EarlierInstallation(previous_, c.names, 0, c.encode);
    RemoveProgramFilesInstallation("Quenlith", programData_);
    // Every listed file must be gone whatever its encoding, and the emptied folder with them.
    for (const std::string& name : c.names) EXPECT_FALSE(Exists(previous_ + name)) << name;
    EXPECT_FALSE(Exists(previous_)) << "emptied: the earlier folder is gone";
  }
}

TEST(OlderFilesListTest, ListsCompareWholePathsIgnoringCase) {
  const std::vector<std::string> list = {"C:\\Program Files\\Quenlith\\Quenlith.exe", "NULL"};
  // The comparison is of whole paths, ignoring case; a prefix ("Quenlith.ex") does not match, and
  // an empty list matches nothing.
  EXPECT_TRUE(IsInList("c:\\program files\\QUENLITH\\quenlith.EXE", list));
  EXPECT_FALSE(IsInList("C:\\Program Files\\Quenlith\\Quenlith.ex", list));
  EXPECT_FALSE(IsInList("C:\\Program Files\\Quenlith\\Quenlith.exe", {}));
}

}  // namespace
