/*
 * Tests the installer's journal format. Records are encoded back to back and must decode
 * unchanged. A journal cut or damaged at any byte decodes to the whole records before the fault.
 * PlanOf folds a record list into a phase, new files, folders and staged files, and Confined
 * accepts a plan only when every path stays inside one destination. The shared kRun list drives
 * most checks, and the expected prefixes come from each record's own encoded length, so no test
 * depends on the byte layout.
 */
#include "formats/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/archive.h"

namespace {

using journal::Kind;
using journal::Phase;
using journal::Plan;
using journal::Record;
using journal::StagedFile;

// One complete run in the order a run writes it: the run record first, then folder, new file and
// staged records, commit, aside, done. Decode needs that first record, one staged record carries
// the extra true flag, and one target path holds non-ASCII UTF-8 bytes, so both get encoded too.
const std::vector<Record> kRun = {
    {Kind::kRun, "1", "1f2a3b"},
    {Kind::kFolder, "C:\\Q\\skins\\", ""},
    {Kind::kNewFile, "C:\\Q\\new.txt", ""},
    {Kind::kStaged, "C:\\Q\\Quenlith.exe", "C:\\Q\\Quenlith.exe.1f2a3b~qsetup", true},
    {Kind::kStaged, "C:\\Q\\\xD0\x9E\xD0\xB1\xD0\xB7\xD0\xBE\xD1\x80.txt", "C:\\Q\\x.1f2a3b~qsetup"},
    {Kind::kCommit, "", ""},
    {Kind::kAside, "C:\\Q\\Quenlith.exe", "C:\\Q\\Quenlith.exe.old"},
    {Kind::kDone, "", ""},
};

// A journal is only the records' encodings one after another, so nothing is added between them.
std::string Encoded(const std::vector<Record>& records) {
  std::string bytes;
  for (const Record& record : records) bytes += journal::Encode(record);
  return bytes;
}

TEST(JournalTest, RecordsReadBackAsWritten) {
  EXPECT_EQ(journal::Decode(Encoded(kRun)), kRun);
  // An empty journal decodes to no records rather than failing.
  EXPECT_TRUE(journal::Decode("").empty());
}

TEST(JournalTest, AJournalCutAtAnyByteReadsAsTheRecordsWrittenWholeBeforeTheCut) {
  const std::string bytes = Encoded(kRun);
  std::vector<std::size_t> ends;  // where each record ends
  // ends[i] is the running byte offset where record i ends; if the first two records encode to 20
  // and 35 bytes, ends begins 20, 55.
  for (std::size_t end = 0; const Record& record : kRun) ends.push_back(end += journal::Encode(record).size());
  // Cut runs from 0 up to and including the full length, so cuts inside every record and exactly
  // on every boundary are tried.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    std::size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= cut) ++whole;
    // Whole counts the records that end at or before the cut: one ending exactly at the cut counts
    // as written, one ending a byte later does not.
    EXPECT_EQ(journal::Decode(bytes.substr(0, cut)), std::vector<Record>(kRun.begin(), kRun.begin() + whole))
        << "cut at " << cut;
  }
}

TEST(JournalTest, ADamagedRecordEndsTheJournalThere) {
  const std::string bytes = Encoded(kRun);
  // Third is the offset where kRun[2], the kNewFile record, begins.
  const std::size_t third = journal::Encode(kRun[0]).size() + journal::Encode(kRun[1]).size();
  const std::size_t thirdSize = journal::Encode(kRun[2]).size();
  // Each byte of the third record gets one bit flipped in turn, whether it is part of the length,
  // the kind, the text or any check bytes. Every such change must leave exactly the first two
  // records.
  for (std::size_t at = third; at < third + thirdSize; ++at) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    EXPECT_EQ(journal::Decode(damaged), std::vector<Record>(kRun.begin(), kRun.begin() + 2)) << "byte " << at;
  }
  // Zeros where a power cut left blocks unwritten, and a length beyond any record.
  EXPECT_EQ(journal::Decode(Encoded({kRun[0]}) + std::string(64, '\0')), std::vector<Record>{kRun[0]});
  // Both tails follow one complete record, and only that record may come back.
  EXPECT_EQ(journal::Decode(Encoded({kRun[0]}) + std::string("\xFF\xFF\xFF\x7F\0\0\0\0", 8)),
            std::vector<Record>{kRun[0]});
  // Records without the run's own first are not a journal of ours.
  EXPECT_TRUE(journal::Decode(Encoded({kRun[1], kRun[2]})).empty());
}

// PlanOf folds the records in order. Commit, rollback and done records set the phase, and a kKept
// record takes its path back out of newFiles. The last aside record for a target sets its place,
// and an aside with an empty path gives "" rather than none.
TEST(JournalTest, ThePlanSaysWhatTheRunHadDoneAndWhatIsItsOwn) {
  const Record run = kRun[0];
  // The false fourth field is copied into the expected StagedFile, whose aside stays nullopt until
  // an aside record names one.
  const Record staged = {Kind::kStaged, "C:\\Q\\a.dll", "C:\\Q\\a.dll.1~qsetup", false};
  const Record aside = {Kind::kAside, "C:\\Q\\a.dll", "C:\\Q\\a.dll.old"};
  const struct {
    const char* what;
    std::vector<Record> records;
    Phase phase;
    std::vector<std::string> newFiles;
    std::vector<StagedFile> staged;
  } cases[] = {
      {"only the run", {run}, Phase::kWriting, {}, {}},
      {"writing", {run, {Kind::kNewFile, "C:\\Q\\n", ""}, staged}, Phase::kWriting, {"C:\\Q\\n"},
       {{"C:\\Q\\a.dll", "C:\\Q\\a.dll.1~qsetup", false, std::nullopt}}},
      {"a file recorded new that existed after all is not the run's",
       {run, {Kind::kNewFile, "C:\\Q\\n", ""}, {Kind::kNewFile, "C:\\Q\\m", ""}, {Kind::kKept, "C:\\Q\\n", ""}},
       Phase::kWriting, {"C:\\Q\\m"}, {}},
      {"committing: the last place a file was moved aside to counts",
       {run, staged, {Kind::kCommit, "", ""}, aside, {Kind::kAside, "C:\\Q\\a.dll", "C:\\Q\\a.dll.old0"}},
       Phase::kCommitting, {}, {{"C:\\Q\\a.dll", "C:\\Q\\a.dll.1~qsetup", false, "C:\\Q\\a.dll.old0"}}},
      {"rolling back", {run, staged, {Kind::kCommit, "", ""}, aside, {Kind::kRollback, "", ""}}, Phase::kRollingBack,
       {}, {{"C:\\Q\\a.dll", "C:\\Q\\a.dll.1~qsetup", false, "C:\\Q\\a.dll.old"}}},
      {"done", {run, staged, {Kind::kCommit, "", ""}, aside, {Kind::kDone, "", ""}}, Phase::kDone, {},
       {{"C:\\Q\\a.dll", "C:\\Q\\a.dll.1~qsetup", false, "C:\\Q\\a.dll.old"}}},
      {"a target staged twice keeps its first place and its last staging file",
       {run, staged, {Kind::kStaged, "C:\\Q\\b", "C:\\Q\\b.1~qsetup"}, {Kind::kStaged, "C:\\Q\\a.dll", "C:\\Q\\x"}},
       Phase::kWriting, {},
       {{"C:\\Q\\a.dll", "C:\\Q\\x", false, std::nullopt}, {"C:\\Q\\b", "C:\\Q\\b.1~qsetup", false, std::nullopt}}},
      {"nothing to move aside", {run, staged, {Kind::kCommit, "", ""}, {Kind::kAside, "C:\\Q\\a.dll", ""}},
       Phase::kCommitting, {}, {{"C:\\Q\\a.dll", "C:\\Q\\a.dll.1~qsetup", false, ""}}},
  };
  // The fields are compared one by one, so a failure names both the case and the part of the plan
  // that differs.
  for (const auto& c : cases) {
    const Plan plan = journal::PlanOf(c.records);
    EXPECT_EQ(plan.phase, c.phase) << c.what;
    EXPECT_EQ(plan.newFiles, c.newFiles) << c.what;
    EXPECT_EQ(plan.staged, c.staged) << c.what;
  }
  // Folders are checked only on kRun; its one folder record keeps its trailing backslash in the
  // plan.
  EXPECT_EQ(journal::PlanOf(kRun).folders, std::vector<std::string>{"C:\\Q\\skins\\"});
}

TEST(JournalTest, OnlyAJournalWhosePathsStayInItsDestinationIsActedOn) {
  // The destination is open to every user: a journal planted there must not move or delete anything elsewhere.
  const std::string destination = "C:\\Q\\";
  // PlanOf acts on records only after a run record, so each case is this run record plus one more.
  const Record run = {Kind::kRun, "1", "7"};
  const struct {
    const char* what;
    Record record;
    bool confined;
  } cases[] = {
      {"a new file", {Kind::kNewFile, "C:\\Q\\a\\b.txt", ""}, true},
      {"letter case aside", {Kind::kNewFile, "c:\\q\\b.txt", ""}, true},
      {"a new folder", {Kind::kFolder, "C:\\Q\\a\\", ""}, true},
      {"a staged file", {Kind::kStaged, "C:\\Q\\a.dll", "C:\\Q\\a.dll.7~qsetup"}, true},
      {"the destination itself as a folder", {Kind::kFolder, "C:\\Q\\", ""}, false},
      {"a folder without its backslash", {Kind::kFolder, "C:\\Q\\a", ""}, false},
      {"a file elsewhere", {Kind::kNewFile, "C:\\Windows\\a.dll", ""}, false},
      {"a file in a folder that merely starts alike", {Kind::kNewFile, "C:\\Qx\\a.dll", ""}, false},
      {"a way out", {Kind::kNewFile, "C:\\Q\\..\\a.dll", ""}, false},
      {"a stream", {Kind::kNewFile, "C:\\Q\\a.dll:x", ""}, false},
      {"a staging file elsewhere", {Kind::kStaged, "C:\\Q\\a.dll", "C:\\Windows\\a.dll.7~qsetup"}, false},
      {"a staging file of another name", {Kind::kStaged, "C:\\Q\\a.dll", "C:\\Q\\b.dll"}, false},
      {"a staging file in a folder below", {Kind::kStaged, "C:\\Q\\a.dll", "C:\\Q\\a.dll.x\\y~qsetup"}, false},
  };
  // From the table: a folder must end in a backslash and lie strictly below the destination, and
  // letter case is ignored. A ".." part, a colon after the drive, and a folder whose name only
  // starts like the destination are refused. A staging file must stay in the target's folder and
  // be named from the target.
  for (const auto& c : cases)
    EXPECT_EQ(journal::Confined(journal::PlanOf({run, c.record}), destination), c.confined) << c.what;
  const Record staged = {Kind::kStaged, "C:\\Q\\a.dll", "C:\\Q\\a.dll.7~qsetup"};
  // An aside path may be empty (nothing moved aside) or the target's name plus ".old" and digits:
  // "a.dll.old12" passes, "a.dll.older" does not.
  for (const auto& [aside, confined] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"C:\\Q\\a.dll.old", true}, {"C:\\Q\\a.dll.old12", true}, {"C:\\Windows\\x", false},
           {"C:\\Q\\a.dll.older", false}})
    EXPECT_EQ(journal::Confined(journal::PlanOf({run, staged, {Kind::kAside, staged.path, aside}}), destination),
              confined)
        << aside;
}

// EntryNameProblem returns null for an accepted name. Any path part ending in "~qsetup", in any
// letter case, is refused, while a name that starts with it or ends short of it is not.
TEST(JournalTest, NoPackageMayNameAFileTheWayTheInstallerNamesItsOwn) {
  const struct {
    const char* name;
    bool refused;
  } cases[] = {
      {"quenlith.journal~qsetup", true},
      {"Quenlith.exe.1f2a~QSetup", true},
      {"skins~qsetup\\a.xml", true},
      {"~qsetup.txt", false},
      {"skins\\a.xml~qsetu", false},
      {"qsetup", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(archive::EntryNameProblem(c.name) != nullptr, c.refused) << c.name;
    // When there is no backslash, rfind gives npos and npos + 1 wraps to 0, so last is the whole
    // name.
    const std::string last = std::string(c.name).substr(std::string(c.name).rfind('\\') + 1);
    // IsReservedName judges a single file name, so it is compared only for names without a folder
    // part.
    if (std::string(c.name).find('\\') == std::string::npos) EXPECT_EQ(journal::IsReservedName(last), c.refused);
  }
}

}  // namespace
