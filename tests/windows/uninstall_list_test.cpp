// The uninstall list written whole and read back through the system: every
// name kept (Cyrillic, CJK, characters beyond the Basic Multilingual
// Plane), in the bytes the system's own key-by-key writes would leave.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "etar/uninstall_list.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "windows_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace windows_test;

// The trailing backslash lets names be appended directly. kNames are full paths: three non-ASCII
// names and one ASCII one.
const std::string kFolder = Utf8FromWide((fs::temp_directory_path() / "quenlith-list-test").wstring()) + "\\";
const std::vector<std::string> kNames = {kFolder + "docs\\\xD0\x9E\xD0\xB1\xD0\xB7\xD0\xBE\xD1\x80.txt",
                                         kFolder + "languages\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.xml",
                                         kFolder + "emoji\\\xF0\x9F\x98\x80.txt", kFolder + "plain.txt"};

class UninstallListTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(Native(kFolder));
    fs::create_directories(Native(kFolder));
  }
  void TearDown() override { fs::remove_all(Native(kFolder)); }

  // Writes `names` as the extraction does, then the choices as the sequence does after it.
  static void WriteList(const std::string& path, const std::vector<std::string>& names) {
    // The second writer is opened only after the first has written, so it starts from the file the
    // first left and adds Desktop to it.
    UninstallListWriter files(path);
    files.RecordFileCount(static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) files.RecordInstalledFile(static_cast<int>(i), names[i]);
    ASSERT_TRUE(files.WriteTo(path));
    UninstallListWriter choices(path);
    choices.RecordValue("Desktop", "yes");
    ASSERT_TRUE(choices.WriteTo(path));
  }

  // The same keys written one call each through the system, on `start`.
  static std::string SystemWrites(const std::string& start, const std::vector<std::string>& names) {
    // The same keys in the same order as WriteList (NumFiles, FileNNN, then Desktop), each through
    // one WriteProfileValue call on reference.ini, which starts as `start`. The resulting bytes
    // are the reference.
    const std::string path = kFolder + "reference.ini";
    WriteText(path, start);
    WriteProfileValue(path, "Uninstall", "NumFiles", std::to_string(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "File%03u", static_cast<unsigned>(i));
      WriteProfileValue(path, "Uninstall", key, names[i]);
    }
    WriteProfileValue(path, "Uninstall", "Desktop", "yes");
    return ReadText(path);
  }

  static std::vector<std::string> ReadBack(const std::string& path) {
    std::vector<std::string> names;
    // The return value of ReadUninstallList is ignored; only the names collected are compared.
    ReadUninstallList(path, names);
    return names;
  }
};

TEST_F(UninstallListTest, ANewListIsUnicodeAndKeepsEveryName) {
  const std::string path = kFolder + "uninstall.ini";
  // The file does not exist yet, so the result is compared with system writes onto a file holding
  // only the byte-order mark.
  WriteList(path, kNames);
  const std::string bytes = ReadText(path);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "begun with the UTF-16LE byte-order mark";
  EXPECT_EQ(bytes, SystemWrites("\xFF\xFE", kNames)) << "the bytes the system's writes leave on such a list";
  EXPECT_EQ(ReadBack(path), kNames);
  EXPECT_EQ(ReadProfileValue(path, "Uninstall", "Desktop", ""), "yes");
}

TEST_F(UninstallListTest, AnEarlierAnsiListStaysAnsiUntilANameDoesNotFitItsCodePage) {
  // The earlier list is in the ANSI code page, declares NumFiles=5 with one key, and has
  // Desktop=no and an [Other] section. ReadBack must still return exactly the names written.
  const std::string earlier = "[Uninstall]\r\nNumFiles=5\r\nFile000=" + AnsiBytes(kFolder + "caf\xC3\xA9.txt") +
                              "\r\nDesktop=no\r\n[Other]\r\nKeep=1\r\n";
  const struct {
    const char* what;
    std::string start;
    std::vector<std::string> names;
    bool unicode;  // the list is then in UTF-16LE
  } cases[] = {
      {"names of ASCII", earlier, {kFolder + "a.txt", kFolder + "b\\c.txt"}, false},
      {"names the code page holds", earlier, {kFolder + "caf\xC3\xA9.txt"}, false},
      {"names it does not", earlier, kNames, true},
      {"a list the system rewrites its own way", "; note\r\n[Uninstall]\r\nNumFiles = 9\r\n\r\n", kNames, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = kFolder + "uninstall.ini";
    WriteText(path, c.start);
    WriteList(path, c.names);
    const std::string bytes = ReadText(path);
    // Whether the rewrite begins with the byte-order mark must match `unicode`. Only lists that
    // stay ANSI are compared byte for byte with the system writes.
    EXPECT_EQ(bytes.substr(0, 2) == "\xFF\xFE", c.unicode);
    if (!c.unicode) {
      EXPECT_EQ(bytes, SystemWrites(c.start, c.names));
    }
    EXPECT_EQ(ReadBack(path), c.names);
    // The [Other] section exists only in `earlier`, so the check is made just for those cases.
    if (c.start == earlier) {
      EXPECT_EQ(ReadProfileValue(path, "Other", "Keep", ""), "1") << "other keys are kept";
    }
  }
}

}  // namespace
