// The journaled changes of an installation, called directly: journals that
// runs which ended at some point left in a destination, finished or undone
// by the next claim of it; and a journal another run holds, waited for and
// left alone.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "etar/install_changes.h"
#include "formats/journal.h"
#include "platform/guards.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "windows_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace windows_test;
using journal::Kind;
using journal::Record;

using Disk = std::map<std::string, std::string>;  // relative name -> bytes; a name ending in "\" is a folder

// Each test gets one destination folder under the temp path; it is removed and recreated in SetUp
// and removed again in TearDown, inside MachineTest's own SetUp and TearDown.
class InstallChangesTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    fs::remove_all(Native(folder_));
    fs::create_directories(Native(folder_));
  }
  void TearDown() override {
    ReplacePause(nullptr);
    fs::remove_all(Native(folder_));
    MachineTest::TearDown();
  }

  // folder_ ends with a backslash, so concatenation yields a full path; `name` may itself contain
  // backslashes for subfolders.
  std::string At(const std::string& name) const { return folder_ + name; }
  std::string JournalPath() const { return At(std::string(journal::kFileName)); }

  // Lay does not clear the folder first. Because map order puts "n\" before "n\x.txt", a folder is
  // always made before its files.
  void Lay(const Disk& disk) const {
    for (const auto& [name, bytes] : disk) {
      if (name.back() == '\\')
        fs::create_directories(Native(At(name)));
      else
        WriteText(At(name), bytes);
    }
  }

  // What the folder holds, as Lay takes it.
  Disk Found() const {
    // Relative names get '\' separators and folders a trailing '\', so the result compares equal
    // to a Disk written for Lay. Any journal still in the folder shows up here too.
    Disk found;
    for (const auto& entry : fs::recursive_directory_iterator(Native(folder_))) {
      std::string name = Utf8FromWide(fs::relative(entry.path(), Native(folder_)).wstring());
      for (char& c : name)
        if (c == '/') c = '\\';
      found[entry.is_directory() ? name + "\\" : name] = entry.is_directory() ? "" : ReadText(At(name));
    }
    return found;
  }

  // The records' encodings are concatenated in order, giving the bytes of a journal file.
  static std::string Encoded(const std::vector<Record>& records) {
    std::string bytes;
    for (const Record& record : records) bytes += journal::Encode(record);
    return bytes;
  }

  // Every FileFailure is answered with false. The InstallChanges result and the error code are
  // local, so only the status survives, and the claim's object is destroyed when this returns.
  ClaimStatus Claim() {
    std::optional<InstallChanges> changes;
    unsigned long error = 0;
    return InstallChanges::Claim(folder_, [](const FileFailure&) { return false; }, changes, error);
  }

  // Built from the wide temp path so that non-ASCII characters survive as UTF-8; the trailing
  // backslash is what At relies on.
  const std::string folder_ = Utf8FromWide((fs::temp_directory_path() / "quenlith-changes-test").wstring()) + "\\";
};

// Each case writes a journal cut at a later point in one run, claims the folder, and expects
// either `earlier` (undone) or `later` (completed), plus a log line naming what was done.
TEST_F(InstallChangesTest, AJournalOfARunThatEndedIsFinishedOrUndoneByTheNextClaim) {
  // The run replaces a.dll and b.dll (earlier "a1", "b1") by "a2", "b2"
  // staged beside them, and adds c.txt and the folder n\.
  const std::string sa = "a.dll.77~qsetup", sb = "b.dll.77~qsetup";
  // The run record's "77" appears both in the staged names and in the expected "(run 77)" log
  // line.
  const std::vector<Record> writing = {{Kind::kRun, "1", "77"},
                                       {Kind::kFolder, At("n\\"), ""},
                                       {Kind::kNewFile, At("c.txt"), ""},
                                       {Kind::kStaged, At("a.dll"), At(sa)},
                                       {Kind::kStaged, At("b.dll"), At(sb)}};
  auto plus = [&writing](std::vector<Record> more) {
    std::vector<Record> records = writing;
    records.insert(records.end(), more.begin(), more.end());
    return records;
  };
  const Record commit{Kind::kCommit, "", ""}, asideA{Kind::kAside, At("a.dll"), At("a.dll.old")},
      asideB{Kind::kAside, At("b.dll"), At("b.dll.old")};
  const Disk earlier = {{"a.dll", "a1"}, {"b.dll", "b1"}, {"keep.txt", "k"}};
  const Disk later = {{"a.dll", "a2"}, {"b.dll", "b2"}, {"c.txt", "c2"}, {"keep.txt", "k"}, {"n\\", ""},
                      {"n\\x.txt", "x"}};
  const struct {
    const char* what;
    std::string journal;
    Disk before;
    Disk after;
    std::string line;
  } cases[] = {
      {"cut while writing", Encoded(writing),
       {{"a.dll", "a1"}, {sa, "a2"}, {"b.dll", "b1"}, {"c.txt", "c2"}, {"keep.txt", "k"}, {"n\\", ""},
        {"n\\x.txt", "x"}},
       earlier, "It had not begun to replace files: undoing its changes."},
      {"cut inside the commit's record", Encoded(writing) + Encoded({commit}).substr(0, 9),
       {{"a.dll", "a1"}, {sa, "a2"}, {"b.dll", "b1"}, {sb, "b2"}, {"c.txt", "c2"}, {"keep.txt", "k"}},
       earlier, "It had not begun to replace files: undoing its changes."},
      {"cut during the commit", Encoded(plus({commit, asideA})),
       {{"a.dll", "a2"}, {"a.dll.old", "a1"}, {"b.dll", "b1"}, {sb, "b2"}, {"c.txt", "c2"}, {"keep.txt", "k"},
        {"n\\", ""}, {"n\\x.txt", "x"}},
       later, "Its files were all written and it had begun to replace them: completing that."},
      {"cut between moving a file aside and its new one in", Encoded(plus({commit, asideA, asideB})),
       {{"a.dll", "a2"}, {"a.dll.old", "a1"}, {"b.dll.old", "b1"}, {sb, "b2"}, {"c.txt", "c2"}, {"keep.txt", "k"},
        {"n\\", ""}, {"n\\x.txt", "x"}},
       later, "Moved \"" + At("b.dll") + "\" into place."},
      {"cut while rolling back a failed commit", Encoded(plus({commit, asideA, asideB, {Kind::kRollback, "", ""}})),
       {{"a.dll", "a2"}, {"a.dll.old", "a1"}, {"b.dll.old", "b1"}, {sb, "b2"}, {"c.txt", "c2"}, {"keep.txt", "k"},
        {"n\\", ""}, {"n\\x.txt", "x"}},
       earlier, "Put back \"" + At("b.dll") + "\"."},
      {"cut after the commit", Encoded(plus({commit, asideA, asideB, {Kind::kDone, "", ""}})),
       {{"a.dll", "a2"}, {"a.dll.old", "a1"}, {"b.dll", "b2"}, {"b.dll.old", "b1"}, {"c.txt", "c2"},
        {"keep.txt", "k"}, {"n\\", ""}, {"n\\x.txt", "x"}},
       later, "Completed the installation that did not finish."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is cleared per case, because Lay only adds. The log offset means only this
    // claim's lines are searched.
    fs::remove_all(Native(folder_));
    Lay(c.before);
    WriteText(JournalPath(), c.journal);
    const std::size_t logged = TestLog().size();
    EXPECT_EQ(Claim(), ClaimStatus::kClaimed);
    // c.after holds no journal and no staged or .old files, so this also checks that the claim
    // removed them.
    EXPECT_EQ(Found(), c.after) << "the journal of this claim is gone with it, and nothing else is left";
    const std::string log = TestLog().substr(logged);
    EXPECT_NE(log.find("Found the journal of an installation into \"" + folder_ + "\" that did not finish (run 77)."),
              std::string::npos) << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
}

TEST_F(InstallChangesTest, AJournalWithoutWholeRecordsIsAnEmptyOne) {
  // Covers an empty file, 40 zero bytes and plain text; none holds a whole record, so each claim
  // succeeds with nothing to finish or undo.
  for (const std::string& bytes : {std::string(), std::string(40, '\0'), std::string("not a journal at all")}) {
    Lay({{"keep.txt", "k"}});
    WriteText(JournalPath(), bytes);
    EXPECT_EQ(Claim(), ClaimStatus::kClaimed);
    EXPECT_EQ(Found(), (Disk{{"keep.txt", "k"}}));
    // The whole log is searched, since no earlier claim in this test logs that phrase.
    EXPECT_EQ(TestLog().find("Found the journal"), std::string::npos);
  }
}

TEST_F(InstallChangesTest, AJournalAnotherRunHoldsIsWaitedForAndLeftAlone) {
  unsigned waited = 0;
  // The replacement adds up the milliseconds each pause asks for, so the total wait can be
  // checked.
  ReplacePause([&waited](unsigned milliseconds) { waited += milliseconds; });
  const std::string bytes = Encoded({{Kind::kRun, "1", "live"}, {Kind::kNewFile, At("c.txt"), ""}});
  Lay({{"c.txt", "the other run's"}});
  WriteText(JournalPath(), bytes);
  // As that run holds it: writing, shared for reading only.
  const FileHandle held(CreateFileW(WideFromUtf8(JournalPath()).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  // The claim reports kBusy after waiting at least kWaitMilliseconds in total and at most a second
  // more. It leaves the journal bytes and the other run's c.txt as they were, and logs the waiting
  // line once.
  EXPECT_EQ(Claim(), ClaimStatus::kBusy);
  EXPECT_GE(waited, InstallChanges::kWaitMilliseconds);
  EXPECT_LE(waited, InstallChanges::kWaitMilliseconds + 1000);
  EXPECT_EQ(ReadText(JournalPath()), bytes);
  EXPECT_EQ(ReadText(At("c.txt")), "the other run's");
  EXPECT_EQ(Count(TestLog(), "Waiting for another installation into \"" + folder_ + "\" to finish."), 1u);
}

}  // namespace
