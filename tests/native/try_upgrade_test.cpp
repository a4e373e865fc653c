// What `quenlith-pack try` reads out of an upgrade without Wine: the files
// of a destination before and after, a cut run's destination against both
// packages, the uninstall list, the log's words for how a run ended, and the
// line a cut comes after.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pack/hash.h"
#include "test_support.h"
#include "try/cut.h"
#include "try/file_sets.h"
#include "try/report_writers.h"
#include "try/run_output.h"
#include "try/uninstall_list.h"
#include "try/upgrade.h"

namespace {

namespace fs = std::filesystem;
using namespace quenlith_try;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// A file set from names and contents, digests computed as the readers compute them.
FileSet Files(const std::vector<std::pair<std::string, std::string>>& files) {
  FileSet set;
  for (const auto& [name, bytes] : files) set[FileKey(name)] = {name, {bytes.size(), pack::Sha256(bytes)}};
  return set;
}

// Only the paths are kept, so whole lists can be compared in their order.
std::vector<std::string> Paths(const std::vector<FileChange>& changes) {
  std::vector<std::string> paths;
  for (const FileChange& change : changes) paths.push_back(change.path);
  return paths;
}

// The trailing backslash lets names inside the destination be appended directly.
const std::string kBin = "C:\\ProgramData\\Quenlith\\bin\\";

TEST(TryUpgradeFiles, SortsEachFileOfTheDestinationByWhatTheUpgradeDidToIt) {
  const FileSet oldPackage = Files({{"Quenlith.exe", "v1"}, {"same.dll", "s"}, {"gone.dll", "g"}, {"stale.txt", "t"}});
  const FileSet newPackage = Files({{"Quenlith.exe", "v2"}, {"same.dll", "s"}, {"docs\\new.txt", "n"}});
  // A destination pairs its folder with its files before the run and after it. Here uninstall.ini
  // is in neither package but changes between the two.
  DestinationFiles destination{kBin,
                               Files({{"Quenlith.exe", "v1"},
                                      {"same.dll", "s"},
                                      {"gone.dll", "g"},
                                      {"stale.txt", "t"},
                                      {"uninstall.ini", "list 1"}}),
                               Files({{"Quenlith.exe", "v2"},
                                      {"same.dll", "s"},
                                      {"docs\\new.txt", "n"},
                                      {"stale.txt", "t"},
                                      {"uninstall.ini", "list 2"}})};
  // The new uninstall list holds full paths, one per file of the new package.
  const std::vector<std::string> listed = {kBin + "Quenlith.exe", kBin + "same.dll", kBin + "docs\\new.txt"};
  // The [Delete] list names the file in another letter case, as Windows would still find it.
  const UpgradeFiles files = CompareUpgrade({destination}, kBin, kBin, oldPackage, newPackage, {"GONE.dll"}, listed);

  // Replaced holds files present both before and after with different digests. That includes
  // uninstall.ini, which no package holds.
  EXPECT_EQ(Paths(files.replaced), (std::vector<std::string>{kBin + "Quenlith.exe", kBin + "uninstall.ini"}));
  ASSERT_TRUE(files.replaced[0].before && files.replaced[0].after);
  EXPECT_EQ(files.replaced[0].before->sha256, pack::Sha256("v1"));
  EXPECT_EQ(files.replaced[0].after->sha256, pack::Sha256("v2"));
  EXPECT_EQ(Paths(files.added), (std::vector<std::string>{kBin + "docs\\new.txt"}));
  // gone.dll is reported in the destination's spelling, not the [Delete] list's "GONE.dll", and is
  // marked as removed by that list.
  ASSERT_EQ(Paths(files.removed), (std::vector<std::string>{kBin + "gone.dll"}));
  EXPECT_EQ(files.removed[0].removedBy, kRemovedByDelete);
  // stale.txt is in the old package only but was never deleted, so it counts as unchanged and also
  // as left behind.
  EXPECT_EQ(files.unchanged, 2u) << "same.dll and stale.txt";
  ASSERT_EQ(files.leftBehind.size(), 1u);
  EXPECT_EQ(files.leftBehind[0].path, kBin + "stale.txt");
  // The size is 1 because the file holds the one byte "t".
  EXPECT_EQ(files.leftBehind[0].digest.size, 1u);
  EXPECT_FALSE(files.leftBehind[0].inUninstallList);

  // A list that still names it (an earlier list's surplus key read below the count) says so.
  const UpgradeFiles stillListed =
      CompareUpgrade({destination}, kBin, kBin, oldPackage, newPackage, {"gone.dll"}, {kBin + "STALE.TXT"});
  ASSERT_EQ(stillListed.leftBehind.size(), 1u);
  // The list's "STALE.TXT" matches stale.txt without regard to letter case.
  EXPECT_TRUE(stillListed.leftBehind[0].inUninstallList);
}

TEST(TryUpgradeFiles, AnotherDestinationLeavesTheEarlierCopyOrCleansItUp) {
  const std::string programFiles = "C:\\Program Files\\Quenlith\\";
  const FileSet package = Files({{"Quenlith.exe", "v1"}, {"a.dll", "a"}});
  const FileSet earlier = Files({{"Quenlith.exe", "v1"}, {"a.dll", "a"}, {"uninstall.ini", "l"}});
  // The new destination held nothing before the run.
  const DestinationFiles fresh{kBin, {}, Files({{"Quenlith.exe", "v1"}, {"a.dll", "a"}, {"uninstall.ini", "l"}})};

  // The older copy removed by the clean-up: nothing left behind.
  const UpgradeFiles cleaned = CompareUpgrade({{programFiles, earlier, {}}, fresh}, programFiles, kBin, package,
                                              package, {}, {kBin + "Quenlith.exe", kBin + "a.dll"});
  // The earlier folder is empty after the run, so all three of its files, uninstall.ini included,
  // count as removed by the clean-up. The three in kBin count as added.
  EXPECT_EQ(cleaned.removed.size(), 3u);
  for (const FileChange& change : cleaned.removed) EXPECT_EQ(change.removedBy, kRemovedByCleanUp) << change.path;
  EXPECT_EQ(cleaned.added.size(), 3u);
  EXPECT_TRUE(cleaned.leftBehind.empty());

  // The older copy kept: its files are left behind, named by no uninstall list now.
  const UpgradeFiles kept = CompareUpgrade({{programFiles, earlier, earlier}, fresh}, programFiles, kBin, package,
                                           package, {}, {kBin + "Quenlith.exe", kBin + "a.dll"});
  // The earlier folder is unchanged, so its three files count as unchanged. Only its two package
  // files are left behind, not its uninstall.ini, and the new list names kBin paths, not these.
  EXPECT_TRUE(kept.removed.empty());
  EXPECT_EQ(kept.unchanged, 3u);
  ASSERT_EQ(kept.leftBehind.size(), 2u);
  EXPECT_EQ(kept.leftBehind[0].path, programFiles + "Quenlith.exe");
  EXPECT_EQ(kept.leftBehind[1].path, programFiles + "a.dll");
  EXPECT_FALSE(kept.leftBehind[0].inUninstallList);

  // A new run that installed nothing upgraded nothing: no file is left behind by it.
  const UpgradeFiles none =
      CompareUpgrade({{programFiles, earlier, earlier}}, programFiles, "", package, package, {}, {});
  // With an empty new destination, the earlier folder's three files count as unchanged and nothing
  // is left behind.
  EXPECT_TRUE(none.leftBehind.empty());
  EXPECT_EQ(none.unchanged, 3u);
}

// CheckCutDestination compares the destination after a cut run with its state before and with both
// packages. From the cases, it holds "old" while every old-package file is whole, even with new
// files beside them. It holds "new" when every new-package file is whole, with old extras kept or
// gone. Anything else is a "mix". Files in neither package, such as uninstall.ini, do not count.
TEST(TryCutDestination, TellsOneVersionWholeFromAMix) {
  const FileSet oldPackage = Files({{"a.dll", "a1"}, {"b.dll", "b1"}, {"only-old.txt", "o"}});
  const FileSet newPackage = Files({{"a.dll", "a2"}, {"b.dll", "b2"}, {"added.txt", "n"}});
  const FileSet before = Files({{"a.dll", "a1"},
                                {"b.dll", "b1"},
                                {"only-old.txt", "o"},
                                {"uninstall.ini", "l1"},
                                {"users\\global\\plugins.ini", "p"}});
  const struct {
    const char* what;
    FileSet destination;
    std::string holds;
    std::vector<std::pair<std::string, bool>> neither;  // name, missing
    std::vector<std::string> working;
  } cases[] = {
      {"untouched", before, "old", {}, {}},
      {"earlier files whole, new ones staged beside them",
       Files({{"a.dll", "a1"},
              {"b.dll", "b1"},
              {"only-old.txt", "o"},
              {"added.txt", "n"},
              {"a.dll.1234~qsetup", "a2"},
              {"quenlith.journal~qsetup", "j"},
              {"uninstall.ini", "l2"}}),
       "old",
       {},
       {"a.dll.1234~qsetup", "quenlith.journal~qsetup"}},
      {"half replaced", Files({{"a.dll", "a2"}, {"b.dll", "b1"}, {"only-old.txt", "o"}}), "mix", {}, {}},
      {"one file cut in the middle",
       Files({{"a.dll", "a2"}, {"b.dll", "b"}, {"only-old.txt", "o"}}),
       "mix",
       {{"b.dll", false}},
       {}},
      {"an earlier file gone", Files({{"a.dll", "a1"}, {"only-old.txt", "o"}}), "mix", {{"b.dll", true}}, {}},
      {"the new version whole, the earlier extra kept",
       Files({{"a.dll", "a2"}, {"b.dll", "b2"}, {"added.txt", "n"}, {"only-old.txt", "o"}, {"b.dll.old", "b1"}}),
       "new",
       {},
       {"b.dll.old"}},
      {"the new version whole, the earlier extra deleted",
       Files({{"a.dll", "a2"}, {"b.dll", "b2"}, {"added.txt", "n"}}),
       "new",
       {},
       {}},
  };
  for (const auto& c : cases) {
    // Neither is reduced to (name, missing) pairs, so both its order and each missing flag are
    // compared.
    const CutDestination cut = CheckCutDestination(oldPackage, newPackage, before, c.destination);
    EXPECT_EQ(cut.holds, c.holds) << c.what;
    std::vector<std::pair<std::string, bool>> neither;
    for (const auto& file : cut.neither) neither.emplace_back(file.name, file.missing);
    EXPECT_EQ(neither, c.neither) << c.what;
    EXPECT_EQ(cut.working, c.working) << c.what;
  }
  const CutDestination staged = CheckCutDestination(oldPackage, newPackage, before, cases[1].destination);
  // asOld counts the old-package files found whole (a.dll, b.dll, only-old.txt). addedByNew lists
  // the files present that only the new package has.
  EXPECT_EQ(staged.asOld, 3u);
  EXPECT_EQ(staged.addedByNew, std::vector<std::string>{"added.txt"});
}

TEST(TryCutDestination, NamesWhatTheNextRunLeftBehind) {
  const FileSet oldPackage = Files({{"a.dll", "a1"}});
  const FileSet newPackage = Files({{"a.dll", "a2"}, {"sub\\b.dll", "b"}});
  const FileSet before = Files({{"a.dll", "a1"}, {"notes.txt", "the user's"}});
  const FileSet after = Files({{"a.dll", "a2"},
                               {"sub\\b.dll", "b"},
                               {"notes.txt", "the user's"},
                               {"uninstall.ini", "l"},
                               {"users\\global\\plugins.ini", "p"},
                               {"Quenlith.Journal~qsetup", "j"},
                               {"sub\\b.dll.77~qsetup", "b"},
                               {"a.dll.old", "a1"},
                               {"stray.tmp", ""}});
  std::vector<std::pair<std::string, std::string>> found;
  // FindLeftovers lists files in after that no package holds and that were not there before.
  // notes.txt, uninstall.ini and plugins.ini are not reported. The kind comes from the name:
  // ".old" gives moved-aside, the journal name in any letter case gives journal, a ~qsetup suffix
  // gives staging name, anything else gives other.
  for (const Leftover& leftover : FindLeftovers(oldPackage, newPackage, before, after))
    found.emplace_back(leftover.name, leftover.kind);
  // In the order Windows compares names: letter case folded.
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"a.dll.old", "moved-aside file"},
                                                                     {"Quenlith.Journal~qsetup", "journal"},
                                                                     {"stray.tmp", "other"},
                                                                     {"sub\\b.dll.77~qsetup", "staging name"}}));
}

TEST(TryPackagedCheck, ListsFilesMissingOrDifferent) {
  const FileSet package = Files({{"Quenlith.exe", "exe"}, {"docs\\Readme.txt", "read me"}, {"gone.dll", "g"}});
  const FileSet installed =
      Files({{"quenlith.exe", "exe"}, {"DOCS\\readme.txt", "read me!"}, {"uninstall.ini", "list"}});
  // Names match without regard to letter case, files the package lacks are ignored, and files
  // counts the package's three. A differing file is reported in the package's spelling with both
  // sizes: 7 bytes for "read me", 8 for "read me!".
  const PackagedCheck check = CheckAsPackaged(package, installed, kBin);
  EXPECT_FALSE(check.ok());
  EXPECT_EQ(check.files, 3u);
  ASSERT_EQ(check.missing.size(), 1u);
  EXPECT_EQ(check.missing[0].name, "gone.dll");
  ASSERT_EQ(check.different.size(), 1u);
  EXPECT_EQ(check.different[0].name, "docs\\Readme.txt");
  EXPECT_EQ(check.different[0].packaged.size, 7u);
  EXPECT_EQ(check.different[0].installed.size, 8u);
  EXPECT_TRUE(CheckAsPackaged(
                  package, Files({{"Quenlith.exe", "exe"}, {"docs\\Readme.txt", "read me"}, {"gone.dll", "g"}}), kBin)
                  .ok());
}

TEST(TryFolderFiles, HashesEveryFileBelowTheFolder) {
  ScratchDir dir;
  const std::string big(300000, 'x');  // more than one piece of the reader
  WriteFile(dir / "dest/a.txt", "alpha");
  WriteFile(dir / "dest/sub/deeper/big.bin", big);
  WriteFile(dir / "dest/sub/empty.txt", "");
  // The link points at a folder already walked, so following it would add sub's two files a second
  // time.
  fs::create_directory_symlink(dir / "dest/sub", dir / "dest/link");
  const FileSet files = ReadFolderFiles(dir / "dest");
  ASSERT_EQ(files.size(), 3u) << "a link is not followed";
  EXPECT_EQ(files.at(FileKey("sub\\deeper\\big.bin")).name, "sub\\deeper\\big.bin");
  EXPECT_EQ(files.at(FileKey("sub\\deeper\\big.bin")).digest, (FileDigest{big.size(), pack::Sha256(big)}));
  // An upper-case key finds the file, and an empty file gets size 0 and the digest of no bytes.
  EXPECT_EQ(files.at(FileKey("SUB\\EMPTY.TXT")).digest, (FileDigest{0, pack::Sha256("")}));
  // A missing folder gives an empty set rather than an error.
  EXPECT_TRUE(ReadFolderFiles(dir / "missing").empty());
}

// A uninstall list as the system's profile functions leave it in UTF-16LE.
std::string Utf16List(const std::u16string& text) {
  // FF FE first, then each UTF-16 unit low byte first. A character beyond the Basic Multilingual
  // Plane is already two surrogate units in the u16string.
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) bytes += static_cast<char>(unit & 0xFF), bytes += static_cast<char>(unit >> 8);
  return bytes;
}

// Only File000 up to NumFiles minus one are read, so File003 and Desktop are skipped, and every
// path comes back as UTF-8.
TEST(TryUninstallList, ReadsUnicodeAndAnsiListsUpToTheirCount) {
  const std::vector<std::string> unicode = ReadUninstallList(Utf16List(
      u"[Uninstall]\r\nNumFiles=3\r\nFile000=C:\\Q\\docs\\\u041e\u0431\u0437\u043e\u0440.txt\r\n"
      u"File001=C:\\Q\\\U0001F600.txt\r\nFile002=C:\\Q\\a.dll\r\nFile003=C:\\Q\\surplus.dll\r\nDesktop=yes\r\n"));
  EXPECT_EQ(unicode, (std::vector<std::string>{"C:\\Q\\docs\\\xD0\x9E\xD0\xB1\xD0\xB7\xD0\xBE\xD1\x80.txt",
                                               "C:\\Q\\\xF0\x9F\x98\x80.txt", "C:\\Q\\a.dll"}));
  const std::vector<std::string> ansi =
      ReadUninstallList("[Uninstall]\r\nNumFiles=3\r\nFile000=C:\\Q\\caf\xE9.txt\r\nFile001=C:\\Q\\\x80.txt\r\n");
  // Each of the two high bytes comes back as the multi-byte UTF-8 shown. With NumFiles 3 but no
  // File002, the third entry reads as the text "NULL".
  EXPECT_EQ(ansi, (std::vector<std::string>{"C:\\Q\\caf\xC3\xA9.txt", "C:\\Q\\\xE2\x82\xAC.txt", "NULL"}));
  // Without NumFiles the count is zero, even when File000 exists.
  EXPECT_TRUE(ReadUninstallList("[Uninstall]\r\nFile000=C:\\Q\\a.dll\r\n").empty()) << "no count, no files";
  EXPECT_TRUE(ReadUninstallList("").empty());
}

TEST(TryRunOutput, NamesTheEndARunTookFromItsLog) {
  // Each log has a header line, then one NORMAL line per message, and every line ends in " \r\n".
  auto log = [](std::initializer_list<const char*> messages) {
    std::string text = "00000000\t0.00100000\tQuenlith setup log file \r\n";
    for (const char* message : messages)
      text += std::string("00000001\t0.01000000\t[12] NORMAL: x.cpp:1 ") + message + " \r\n";
    return text;
  };
  const struct {
    int code;
    std::string log;
    std::string meaning;
  } cases[] = {
      {0, log({"Starting silent installation.", "Installation finished."}), "silent installation complete"},
      {0, log({"Starting silent installation.", "Checked version is newer or equal, launching."}),
       "silent: the installed copy is as new or newer; it was started instead"},
      {0, log({"Starting UI-based installation.", "Installation is starting at C:\\Q", "Installation finished."}),
       "wizard ended after the installation"},
      {0, log({"Starting UI-based installation."}), "wizard ended without installing"},
      {0, log({"Starting UI-based installation.", "Executing file \"Z:\\s.exe\" with parameters \"/elevate\"."}),
       "wizard: restarted itself elevated to install into the chosen folder"},
      {0, "", "wizard ended, elevated restart started, silent installation complete, or an up-to-date copy launched"},
      {-2, log({"Starting silent installation."}), "silent: the installed copy is as new or newer; nothing launched"},
      {2, log({"Starting silent installation."}), "decompression failed: corrupt or truncated data"},
  };
  // Code 0 picks by which messages appear, so an empty log leaves every code-0 ending possible and
  // the meaning names them all. Codes -2 and 2 have their own meanings.
  for (const auto& c : cases) EXPECT_EQ(RunMeaning(c.code, c.log), c.meaning) << c.log;

  // The folder after "Installation is starting at " gets a trailing backslash if it lacks one;
  // with no such line the result is "".
  EXPECT_EQ(InstalledDestination(log({"Installation is starting at C:\\ProgramData\\Quenlith\\bin\\"})), kBin);
  EXPECT_EQ(InstalledDestination(log({"Installation is starting at D:\\My Apps\\Q"})), "D:\\My Apps\\Q\\");
  EXPECT_EQ(InstalledDestination(log({"Starting silent installation."})), "");
}

TEST(TryCutLine, CountsInstallingLinesOfTheNewLogOnly) {
  ScratchDir dir;
  const fs::path desktop = dir / "Desktop";
  WriteFile(desktop / "Quenlith-setup-December.01.2026-10.00.00.log",
            "x Installing file \"C:\\a\". \r\nx Installing file \"C:\\b\". \r\n");
  // A log already on the desktop when lines is made belongs to an earlier run and is never
  // counted.
  InstallingLines lines(desktop);
  EXPECT_EQ(lines.Count(), 0u) << "the earlier run's log is not this run's";
  const fs::path log = desktop / "Quenlith-setup-December.01.2026-10.00.05.log";
  // The new log is written in flushed pieces, the way a running installer leaves it partly
  // written.
  std::ofstream out(log, std::ios::binary);
  out << "1 Quenlith setup log file \r\n2 Installing file \"C:\\a\". \r\n3 Installing fi" << std::flush;
  EXPECT_EQ(lines.Count(), 1u) << "a line not yet ended is not counted";
  out << "le \"C:\\b\". \r\n4 Setting file date. \r\n5 Installing file \"C:\\c\". \r\n" << std::flush;
  // Three ended "Installing file" lines now; "Setting file date" does not count. Calling Count
  // again gives the same number, so no line is counted twice.
  EXPECT_EQ(lines.Count(), 3u);
  EXPECT_EQ(lines.Count(), 3u);
  out.close();
  EXPECT_EQ(InstallingLinesIn(testing_support::ReadFile(log)), 3u) << "the whole log counts the same";

  for (std::uint64_t seed : {1u, 2u, 99u}) {
    // The drawn line depends only on the seed and lies from 1 to the line count.
    const int line = DrawCutLine(7, seed);
    EXPECT_GE(line, 1);
    EXPECT_LE(line, 7);
    EXPECT_EQ(DrawCutLine(7, seed), line) << "the same seed, the same line";
  }
  EXPECT_EQ(DrawCutLine(0, 5), 1);
}

TEST(TryReportText, LongFileListsShowTheirFirstTwentyAndSayHowManyMore) {
  Report report;
  report.interrupt.emplace();
  CutReport& cut = *report.interrupt;
  cut.cut = true;
  cut.destination.holds = "old";
  // The names run p100 to p124, so p119 is the twentieth and the last one printed, and p120 must
  // not appear.
  for (int i = 0; i < 25; ++i) cut.destination.working.push_back("p" + std::to_string(100 + i) + ".dat.1~qsetup");
  for (int i = 0; i < 3; ++i) cut.destination.neither.push_back({"n" + std::to_string(i), false});
  std::ostringstream text;
  PrintText(report, text);
  const std::string out = text.str();
  EXPECT_NE(out.find("p119.dat.1~qsetup\n        ... and 5 more (--json lists them all)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("p120.dat"), std::string::npos) << out;
  // Three entries are under the twenty limit, so all three are printed with their note.
  EXPECT_NE(out.find("n2  (bytes of neither package)\n"), std::string::npos) << "a short list is printed whole\n" << out;
}

TEST(TryReportText, TheRunNamesOnlyTheSettingsAndPlugInListsItWrote) {
  Report report;
  std::ostringstream unwritten;
  PrintText(report, unwritten);
  // An empty Report prints "none written" for settings and plug-in lists and "none" for the setup
  // log.
  EXPECT_NE(unwritten.str().find("product settings: none written\n"), std::string::npos) << unwritten.str();
  EXPECT_NE(unwritten.str().find("plug-in lists:    none written\n"), std::string::npos) << unwritten.str();
  EXPECT_NE(unwritten.str().find("setup log:        none\n"), std::string::npos) << unwritten.str();

  report.facts.settings = TextFile{"C:\\q\\quenlith.ini", "[Install]\nFirstRun=1\n"};
  std::ostringstream written;
  PrintText(report, written);
  // A written settings file is printed as its path, then each line of its text indented four
  // spaces.
  EXPECT_NE(written.str().find("product settings: C:\\q\\quenlith.ini\n    [Install]\n    FirstRun=1\n"),
            std::string::npos)
      << written.str();
}

}  // namespace
