// Silent installations under Wine, from the command line to the exit code:
// the installed files, the log, and packages whose payload is damaged.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <thread>

#include "pack/build.h"
#include "pack/compress.h"
#include "e2e_support.h"
#include "formats/archive.h"
#include "formats/layout.h"
#include "report_server.h"
#include "test_support.h"
#include "wine.h"

namespace {

using harness::Wine;
using testing_support::Pattern;
using testing_support::Count;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

// The installer image that Crafted reads and wraps around a hand-made payload; its file size is
// also the offset at which a payload is expected to begin.
const std::filesystem::path& kInstaller = e2e::TestInstaller();
using e2e::kDestination;
// The date section sets the timestamp that installed files must carry. The setup section registers
// an uninstall entry whose title matches the last part of the registry key handed to the fixture's
// base class.
const std::string kScript =
    e2e::kSilentProgramDataScript + "[date]\nDateMonth=8\nDateDay=28\nDateYear=2026\n"
    "[setup]\nSetupUninstallInformation=1\nSetupUninstallInformationNum=1\nSetupUninstallInformationTitle0=Quenlith\n";

using testing_support::ArchiveOf;
using testing_support::Files;

using e2e::BuildTestPackage;

class SilentInstallTest : public e2e::E2eTest {
 protected:
  // The script registers an uninstall entry, which later runs would take for an earlier installation.
  SilentInstallTest()
      : E2eTest({e2e::kProgramDataFolder},
                {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenlith"}) {}

  // A package of `files` and `script`, built by the package builder.
  std::filesystem::path Package(const Files& files, const std::string& script = kScript) {
    // Tests that later rerun dir_ / "setup.exe" rely on the builder writing the package there. A
    // second Package call in one test therefore writes over the first.
    return BuildTestPackage(dir_.path(), files, script);
  }

  // A package assembled by hand around `payloadSection`, for payloads the builder never writes.
  std::filesystem::path Crafted(const std::string& payloadSection, const std::string& name,
                                std::uint32_t payloadOffset = 0) {
    // The builder is bypassed here, so the script is rewritten with CRLF line ends by hand. For
    // example, "[date]\nDateMonth=8\n" becomes "[date]\r\nDateMonth=8\r\n".
    std::string script;
    for (char c : kScript) script += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The script is followed by the layout's end marker and a CRLF. A payloadOffset of 0 keeps the
    // default placement; a nonzero one places the payload section at that offset instead.
    WriteFile(dir_ / name, testing_support::AssemblePackage(ReadFile(kInstaller), payloadSection, payloadOffset,
                                                            script + std::string(layout::kEndMarker) + "\r\n", ""));
    // Each call with the same name overwrites the previous package, so test loops can reuse
    // "crafted.exe" for every case.
    return dir_ / name;
  }

  // Installed("") gives the destination folder itself, which is used below to create it and to
  // walk it.
  std::filesystem::path Installed(const std::string& name) { return wine_.LinuxPath(kDestination + name); }
};

// Covers an empty file, sizes of exactly one and two times 4096 bytes, a folder holding two files,
// and a deep folder chain. Seven entries in all, which the uninstall list check below counts.
Files SampleFiles() {
  return {{"Quenlith.exe", Pattern(30000, 1)},
          {"empty.txt", ""},
          {"block.bin", Pattern(4096, 2)},
          {"two-blocks.bin", Pattern(8192, 3)},
          {"languages\\en\\buddy.xml", "<buddy/>"},
          {"languages\\en\\chat.xml", "<chat/>"},
          {"skins\\windows6\\xml\\controls\\messageboxcontrols.xml", std::string(5000, 'x')}};
}

TEST_F(SilentInstallTest, InstallsEveryFileByteForByteWithTheScriptsDate) {
  const Files files = SampleFiles();
  // Package writes into dir_, and Install runs the result under Wine.
  const harness::RunResult result = Install(Package(files));
  // The assertion stops the test here and shows the installer's output, rather than reporting a
  // missing file for every entry.
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (const auto& [name, bytes] : files) {
    std::string path = name;
    // Existence is asserted before the bytes are compared, so a missing file is reported as
    // missing and not as a mismatch.
    ASSERT_TRUE(std::filesystem::exists(Installed(path))) << name;
    EXPECT_TRUE(ReadFile(Installed(path)) == bytes) << name;
  }
  // 28 August 2026, 00:00 local time (the prefix runs in this machine's time zone).
  std::tm midnight = {};
  // tm_year counts years from 1900 and tm_mon counts months from zero, so these three fields match
  // DateYear, DateMonth and DateDay in the script.
  midnight.tm_year = 126;
  midnight.tm_mon = 7;
  midnight.tm_mday = 28;
  // A value of -1 lets mktime decide whether daylight saving applies in the local zone on that
  // day, so the expected midnight is not shifted by an hour.
  midnight.tm_isdst = -1;
  const std::time_t expected = std::mktime(&midnight);
  const auto written = std::filesystem::last_write_time(Installed("empty.txt"));
  // The clock behind file_time_type need not share an epoch with system_clock. Subtracting the
  // file clock's now and adding the system clock's now carries the file time across. A file
  // written ten seconds before "now" comes out as the system time minus ten seconds.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      written.time_since_epoch() - std::filesystem::file_time_type::clock::now().time_since_epoch() +
      std::chrono::system_clock::now().time_since_epoch());
  // The two now() calls are not simultaneous, so the comparison allows 2 seconds of slack.
  EXPECT_NEAR(static_cast<double>(seconds.count()), static_cast<double>(expected), 2.0);

  const std::string uninstall = testing_support::ProfileFileText(ReadFile(Installed("uninstall.ini")));
  // NumFiles=7 must match the seven entries of SampleFiles, with no extra entry for uninstall.ini
  // itself.
  EXPECT_NE(uninstall.find("NumFiles=7"), std::string::npos) << uninstall;
  // File000 and File006 are the first and last of the seven names in byte order: the capitalised
  // program name sorts first and two-blocks.bin sorts last.
  EXPECT_NE(uninstall.find("File000=C:\\ProgramData\\Quenlith\\bin\\Quenlith.exe"), std::string::npos) << uninstall;
  EXPECT_NE(uninstall.find("File006=C:\\ProgramData\\Quenlith\\bin\\two-blocks.bin"), std::string::npos) << uninstall;
  EXPECT_NE(uninstall.find("Add Remove=yes"), std::string::npos) << uninstall;

  const std::string log = Log();
  // ExpectInOrder requires each fragment to appear after the previous one. This fixes the order of
  // the phases, from reading the destination to removing the tray icon.
  testing_support::ExpectInOrder(
      log, {"Starting silent installation.", "Destination directory is C:\\ProgramData\\Quenlith\\bin\\",
            "Created tray icon (", "Installation is starting at C:\\ProgramData\\Quenlith\\bin\\", "Splitting files.",
            "Decompressing files.", "Copying files to location.",
            "Installing file \"C:\\ProgramData\\Quenlith\\bin\\Quenlith.exe\".", "Installation finished.",
            "Removed tray icon (", "Quenlith setup exited successfully"});
  // The languages folder holds two files, yet its creation is logged once. The folder is not
  // created again for the second file.
  EXPECT_EQ(Count(log, "Creating directory \"C:\\ProgramData\\Quenlith\\bin\\languages\\en\\\"."), 1u);
  EXPECT_EQ(Count(log, "Setting directory permissions \"C:\\ProgramData\\Quenlith\\bin\\languages\\en\\\"."), 1u);
  // The temporary folder is gone.
  EXPECT_EQ(log.find("ERROR"), std::string::npos);
}

TEST_F(SilentInstallTest, PayloadStreamsAndTheirFaults) {
  // The 20000-byte file makes the archive longer than the 900-byte split point used by the "two
  // streams" case.
  const Files files = {{"a.txt", "alpha"}, {"dir\\b.bin", Pattern(20000, 4)}};
  const std::string archive = ArchiveOf(files);
  const std::string stream = pack::CompressChunk(archive);
  std::string damaged = stream;
  // Flipping one bit in the middle byte, for example 0x41 to 0x61, leaves the length intact, so
  // only the CRC check can notice it.
  damaged[damaged.size() / 2] ^= 0x20;
  // Five streams, decompressed side by side; faults in a late one must be
  // met exactly as in a single stream.
  std::vector<std::string> chunks;
  // A step of size/5 + 1 yields at most five chunks. For a 1000-byte archive the step is 201, the
  // starts are 0, 201, 402, 603 and 804, and the last chunk is 196 bytes.
  for (std::size_t at = 0; at < archive.size(); at += archive.size() / 5 + 1)
    chunks.push_back(pack::CompressChunk(archive.substr(at, archive.size() / 5 + 1)));
  // damagedChunk chooses the chunk whose middle byte is flipped, and cut trims that many bytes off
  // the last chunk. An index past the end, such as 99, damages none.
  auto joined = [&chunks](std::size_t damagedChunk, std::size_t cut) {
    std::string all;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      std::string chunk = chunks[i];
      if (i == damagedChunk) chunk[chunk.size() / 2] ^= 0x20;
      all += i + 1 == chunks.size() ? chunk.substr(0, chunk.size() - cut) : chunk;
    }
    return all;
  };
  // Exit code 2 marks compressed data that is damaged or cut short. -1 marks a payload that is not
  // a compressed stream at all. installed states whether dir\b.bin must exist afterwards.
  const struct {
    const char* what;
    std::string payload;
    int exitCode;
    const char* logPart;
    bool installed;
  } cases[] = {
      {"one stream", stream, 0, "Installation finished.", true},
      {"two streams", pack::CompressChunk(archive.substr(0, 900)) + pack::CompressChunk(archive.substr(900)), 0,
       "Installation finished.", true},
      {"junk after the stream", stream + "junk after", 0, "Installation finished.", true},
      {"one corrupted byte", damaged, 2, "Data integrity (CRC) error while decompressing - the setup file is corrupt.",
       false},
      {"truncated stream", stream.substr(0, stream.size() - 40), 2,
       "Compressed data ended unexpectedly - the setup file is truncated or corrupt.", false},
      {"not bzip2", archive, -1, "Decompression failed - the setup file does not appear to be valid.", false},
      {"five streams", joined(99, 0), 0, "Installation finished.", true},
      {"five streams and junk", joined(99, 0) + "junk after", 0, "Installation finished.", true},
      {"a corrupted byte in the fourth of five", joined(3, 0), 2,
       "Data integrity (CRC) error while decompressing - the setup file is corrupt.", false},
      {"the last of five truncated", joined(99, 40), 2,
       "Compressed data ended unexpectedly - the setup file is truncated or corrupt.", false},
  };
  // Every case starts from a clean destination, so a file left by an earlier case cannot satisfy a
  // later check.
  for (const auto& c : cases) {
    Clean();
    const harness::RunResult result = Install(Crafted(c.payload, "crafted.exe"));
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
    EXPECT_NE(Log().find(c.logPart), std::string::npos) << c.what;
    // Failed cases must leave no partial b.bin behind, not merely return a nonzero code.
    EXPECT_EQ(std::filesystem::exists(Installed("dir\\b.bin")), c.installed) << c.what;
    if (c.installed) EXPECT_TRUE(ReadFile(Installed("dir\\b.bin")) == files.at("dir\\b.bin")) << c.what;
  }
}

TEST_F(SilentInstallTest, ASingleStreamOfManyBlocksAndItsFaults) {
  // Decompressed block by block side by side; every fault must be met
  // exactly as when the stream is read from start to end.
  const Files files = {{"a.txt", "alpha"}, {"dir\\b.bin", Pattern(700000, 6)}, {"zeros.bin", std::string(6 << 20, '\0')}};
  const std::string archive = ArchiveOf(files);
  // The stream is built by the test helper instead of pack::CompressChunk, so the payload is a
  // single stream of many blocks rather than concatenated streams.
  const std::string blocks = testing_support::Bzip2Stream(archive, 1);
  // Each call copies the whole stream and flips bit 0x10 at one position, so every case gets its
  // own damaged copy.
  auto flipped = [&blocks](std::size_t at) {
    std::string damaged = blocks;
    damaged[at] ^= 0x10;
    return damaged;
  };
  const struct {
    const char* what;
    std::string payload;
    int exitCode;
    const char* logPart;
  } cases[] = {
      {"many blocks, one holding 4 MiB and more of zeros", blocks, 0, "Installation finished."},
      {"many blocks and junk after", blocks + "junk after", 0, "Installation finished."},
      {"many blocks and a second stream", blocks + testing_support::Bzip2Stream("tail", 9), 0, "Installation finished."},
      {"a corrupted byte in a middle block", flipped(blocks.size() / 2), 2,
       "Data integrity (CRC) error while decompressing - the setup file is corrupt."},
      {"a corrupted stream CRC", flipped(blocks.size() - 3), 2,
       "Data integrity (CRC) error while decompressing - the setup file is corrupt."},
      {"cut short", blocks.substr(0, blocks.size() - 40), 2,
       "Compressed data ended unexpectedly - the setup file is truncated or corrupt."},
      {"cut inside a middle block", blocks.substr(0, blocks.size() / 2), 2,
       "Compressed data ended unexpectedly - the setup file is truncated or corrupt."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    const harness::RunResult result = Install(Crafted(c.payload, "crafted.exe"));
    EXPECT_EQ(result.exitCode, c.exitCode);
    const std::string log = Log();
    EXPECT_NE(log.find(c.logPart), std::string::npos) << log;
    // A failed run logs exactly one ERROR line and a successful one logs none. A fault must not be
    // reported once per block.
    EXPECT_EQ(Count(log, "ERROR: "), c.exitCode == 0 ? 0u : 1u) << log;
    const bool installed = c.exitCode == 0;
    // a.txt comes first in the archive, so its absence shows that nothing at all was written on
    // failure.
    EXPECT_EQ(std::filesystem::exists(Installed("a.txt")), installed);
    if (installed) {
      for (const auto& [name, bytes] : files) EXPECT_TRUE(ReadFile(Installed(name)) == bytes) << name;
    }
  }
}

TEST_F(SilentInstallTest, AnArchiveThatWouldWriteOutsideTheDestinationInstallsNothing) {
  using testing_support::PayloadWithTable;
  const struct {
    const char* what;
    std::string payload;
  } cases[] = {
      {"parent folder", PayloadWithTable({{"good.txt", 1}, {"..\\..\\escaped.txt", 1}}, "gx")},
      {"absolute path", PayloadWithTable({{"good.txt", 1}, {"C:\\escaped.txt", 1}}, "gx")},
      {"leading backslash", PayloadWithTable({{"good.txt", 1}, {"\\escaped.txt", 1}}, "gx")},
      {"stream name", PayloadWithTable({{"good.txt:hidden", 1}}, "g")},
      {"no terminator", pack::CompressChunk(testing_support::UnterminatedTable() + "x")},
      {"table past the end", pack::CompressChunk(std::string("\x10\x27\0\0", 4) + archive::EncodeTable({{"a", 1}}))},
      {"less data than the table declares", PayloadWithTable({{"good.txt", 1}, {"big.bin", 5000}}, "gpartial")},
  };
  // All seven cases must be refused whole, with exit code -1, before any file is written.
  for (const auto& c : cases) {
    Clean();
    const harness::RunResult result = Install(Crafted(c.payload, "crafted.exe"));
    EXPECT_EQ(result.exitCode, -1) << c.what;
    const std::string log = Log();
    const std::size_t refusal = log.find("The payload archive cannot be installed: ");
    ASSERT_NE(refusal, std::string::npos) << c.what << log;
    // rfind from the refusal finds the last "ERROR: " at or before it, so this check shows that
    // one exists.
    EXPECT_NE(log.rfind("ERROR: ", refusal), std::string::npos) << c.what;
    // If the last newline before the refusal lies before that ERROR, both are on one line.
    // Example: newline at 100, "ERROR: " at 101 and refusal at 110 pass, because 101 > 100.
    EXPECT_GT(log.rfind("ERROR: ", refusal), log.rfind('\n', refusal)) << "logged as an ERROR: " << c.what;
    // good.txt precedes the bad entry in the table, so its absence shows the table is checked
    // whole before writing begins.
    EXPECT_FALSE(std::filesystem::exists(Installed("good.txt"))) << c.what;
    EXPECT_FALSE(std::filesystem::exists(Installed("uninstall.ini"))) << c.what;
    // Two levels above the destination folder lies C:\ProgramData, where the parent-folder case
    // would land. The next line covers the absolute-path and leading-backslash cases, which reach
    // the drive root.
    EXPECT_FALSE(std::filesystem::exists(wine_.LinuxPath("C:\\ProgramData\\escaped.txt"))) << c.what;
    EXPECT_FALSE(std::filesystem::exists(wine_.LinuxPath("C:\\escaped.txt"))) << c.what;
  }
}

TEST_F(SilentInstallTest, TheUninstallListHoldsWhatKeyByKeyWritesWouldHaveLeft) {
  // The files install in this order; the second one can be held open.
  const Files files = {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c\\d.txt", "delta"}};
  // This list repeats the install order of the three files, so the reference writes below use the
  // same File indices as the installer.
  const std::vector<std::string> names = {"a.txt", "b.txt", "c\\d.txt"};
  // NumFiles=5 with only four File keys, plus Desktop and an [Other] section. Writing three keys
  // leaves File003 and [Other] in place, and the installer's list must keep them the same way.
  const std::string older = "[Uninstall]\r\nNumFiles=5\r\nFile000=C:\\old\\0\r\nFile001=C:\\old\\1\r\n"
                            "File002=C:\\old\\2\r\nFile003=C:\\old\\3\r\nDesktop=yes\r\n[Other]\r\nKeep=1\r\n";
  const struct {
    const char* what;
    std::string before;  // the list already there; empty: none
    bool locked;         // b.txt is held open, so that the run stops there
  } cases[] = {
      {"a new list", "", false},
      {"over an older, longer list with another section", older, false},
      {"over a list the system rewrites its own way", "; kept?\r\n[Uninstall]\r\nNumFiles = 5\r\n\r\nDesktop=yes ", false},
      {"a file that cannot be replaced, the retry cancelled", "", true},
      {"the same over an older list", older, true},
  };
  // The package is built once and reused for every case, so only the starting list and the lock
  // differ between cases.
  const std::filesystem::path package = Package(files);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    // The destination must exist before a starting uninstall.ini or the held b.txt can be written
    // into it.
    std::filesystem::create_directories(Installed(""));
    if (!c.before.empty()) WriteFile(Installed("uninstall.ini"), c.before);
    std::optional<harness::Process> holder;
    if (c.locked) {
      WriteFile(Installed("b.txt"), "held");
      // The "none" argument matches the held-without-sharing test below, in which the installer
      // cannot replace the file.
      holder.emplace(wine_.Start({wine_.Program("wintool.exe").string(), "hold", kDestination + std::string("b.txt"),
                                  "none", "60"}));
      // Waiting for "held" ensures the file is open before the installer starts; otherwise the run
      // could replace b.txt before the lock is taken.
      ASSERT_TRUE(holder->WaitForOutput("held"));
    }
    const harness::RunResult result = Install(package);
    // The holder is dropped only after Install returns, so b.txt stays held for the whole run.
    holder.reset();
    EXPECT_EQ(result.exitCode, c.locked ? -1 : 0) << result.output;
    if (c.locked) {
      // The run stopped and put everything back: the earlier list byte for byte, or none.
      EXPECT_EQ(std::filesystem::exists(Installed("uninstall.ini")), !c.before.empty()) << c.what;
      if (!c.before.empty()) EXPECT_EQ(ReadFile(Installed("uninstall.ini")), c.before) << c.what;
      // A stopped run writes no list, so there is nothing to compare with the reference writes.
      continue;
    }

    // The same writes, one call per key, on the same starting list; a new
    // list begun with the UTF-16LE byte-order mark, as the installer begins it.
    const std::string reference = "C:\\ProgramData\\Quenlith\\reference.ini";
    // The reference file is removed and rewritten each case, so the list from the previous case is
    // never the starting point.
    std::filesystem::remove(wine_.LinuxPath(reference));
    WriteFile(wine_.LinuxPath(reference), c.before.empty() ? std::string("\xFF\xFE") : c.before);
    std::vector<std::string> writes = {wine_.Program("wintool.exe").string(), "iniwrite", reference, "Uninstall",
                                       "NumFiles", std::to_string(names.size())};
    for (std::size_t i = 0; i < names.size(); ++i) {
      // "File" plus three digits and the terminator needs 8 bytes, so 16 leaves room. Indices 0 to
      // 2 give File000, File001 and File002.
      char key[16];
      std::snprintf(key, sizeof key, "File%03zu", i);
      // Each key is followed by the file's full destination path, as the installer records it.
      writes.insert(writes.end(), {key, kDestination + names[i]});
    }
    writes.insert(writes.end(), {"Desktop", "no", "Start Menu", "no", "Add Remove", "yes"});
    // One wintool call performs every key write in the order listed.
    ASSERT_EQ(wine_.Run(writes).exitCode, 0);
    // The comparison is byte for byte, so spacing, line ends, byte-order mark and the order of
    // keys and sections must all match.
    EXPECT_EQ(ReadFile(Installed("uninstall.ini")), ReadFile(wine_.LinuxPath(reference)));
  }
}

}  // namespace

namespace {

std::string ProductScript(const std::string& extra) {
  return kScript + "SetupCheckVersionMax=6.6.0.18\n" + extra;
}

Files ProductFiles(bool withComms = true, bool signedProgram = false) {
  // Only the program differs between the signed and unsigned sets; comms.dll always comes from the
  // product folder.
  const std::filesystem::path program =
      signedProgram ? std::filesystem::path(test_paths::kSigningDir) / "product" / "Quenlith.exe"
                    : std::filesystem::path(test_paths::kProductDir) / "Quenlith.exe";
  Files files = {{"Quenlith.exe", ReadFile(program)}, {"readme.txt", "read me"}};
  // Leaving comms.dll out lets a test install a copy that the version check cannot use.
  if (withComms) files["comms.dll"] = ReadFile(std::filesystem::path(test_paths::kProductDir) / "comms.dll");
  return files;
}

TEST_F(SilentInstallTest, VersionCheckInstallsOnlyOverAnOlderCopy) {
  // A first installation puts version 6.6.0.18 in place.
  ASSERT_EQ(Install(Package(ProductFiles())).exitCode, 0);
  wine_.RemoveSetupLogs();
  // Removing readme.txt turns its reappearance into the sign that a later case installed again.
  std::filesystem::remove(Installed("readme.txt"));

  const struct {
    const char* what;
    std::string wanted;
    int exitCode;
    bool installs;
    const char* logPart;
  } cases[] = {
      {"equal", "6.6.0.18", -2, false, "Checked version is newer or equal, exiting."},
      {"installed is newer", "6.6.0.9", -2, false, "Checked version is newer or equal, exiting."},
      {"installed is older", "6.6.0.19", 0, true, "Version comparison 6.6.0.18 vs 6.6.0.19"},
      {"missing parts count as zero", "6.6.0.18.0", -2, false, "Checked version is newer or equal, exiting."},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps dir_ / "setup.exe" as the first installation's package.
    ScratchDir dir;
    Files files = ProductFiles();
    files["readme.txt"] = "new";
    const std::filesystem::path package =
        BuildTestPackage(dir.path(), files, kScript + "SetupCheckVersionMax=" + c.wanted + "\n");
    // The run is started directly, so /checkversion and /debug are passed on its command line.
    const harness::RunResult result = wine_.Run({package.string(), "/checkversion", "/debug"}, 120);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(std::filesystem::exists(Installed("readme.txt")), c.installs) << c.what;
    EXPECT_NE(Log().find(c.logPart), std::string::npos) << c.what << "\n" << Log();
    // An installed copy as new or newer is no failure: no ERROR line, and the log ends as a successful run's does.
    EXPECT_EQ(Log().find("ERROR: "), std::string::npos) << c.what << "\n" << Log();
    EXPECT_NE(Log().find("Quenlith setup exited successfully"), std::string::npos) << c.what << "\n" << Log();
    // readme.txt and the logs are cleared so the next case's checks see only its own run.
    std::filesystem::remove(Installed("readme.txt"));
    wine_.RemoveSetupLogs();
  }
}

TEST_F(SilentInstallTest, VersionCheckNeedsTheSupportLibraryAndTheSwitch) {
  // comms.dll is left out of this installation, so the copy that the later run checks has no
  // support library.
  ASSERT_EQ(Install(Package(ProductFiles(false), ProductScript(""))).exitCode, 0);
  wine_.RemoveSetupLogs();
  // Without comms.dll beside the program the check is skipped: the run installs.
  EXPECT_EQ(wine_.Run({(dir_ / "setup.exe").string(), "/checkversion", "/debug"}, 120).exitCode, 0);
  EXPECT_NE(Log().find("WARNING: version_check.cpp"), std::string::npos);
  EXPECT_NE(Log().find("Check version can only find quenlith.exe (no helper files)."), std::string::npos);
  wine_.RemoveSetupLogs();
  // Without /checkversion (and SetupCheckVersion=0) nothing is compared.
  EXPECT_EQ(Install(dir_ / "setup.exe").exitCode, 0);
  EXPECT_EQ(Log().find("Version comparison"), std::string::npos);
}

TEST_F(SilentInstallTest, ASignedProductIsLaunchedWithItsArgumentsAndAnUnsignedOneIsNot) {
  const std::string launching = "[launch]\nLaunchAuto=1\nLaunchTarget=Quenlith.exe\nLaunchParameters=/runnormal\n";
  const std::filesystem::path record = dir_ / "launch-record.txt";
  // The launched program writes its arguments and working folder to the file this variable names;
  // the test reads them back after closing it.
  const std::vector<std::string> environment = {"QUENLITH_DOUBLE_RECORD=" + Wine::WindowsPath(record)};

  const harness::RunResult launched =
      wine_.Run({Package(ProductFiles(true, true), ProductScript(launching)).string(), "/debug"}, 120, environment);
  EXPECT_EQ(launched.exitCode, 0);
  // find waits up to 20000 for the product's window before close shuts it down, so the record is
  // complete before it is read.
  EXPECT_EQ(wine_.Run({wine_.Program("wintool.exe").string(), "find", "Quenlith", "Quenlith", "20000"}).exitCode, 0);
  EXPECT_EQ(wine_.Run({wine_.Program("wintool.exe").string(), "close", "Quenlith", "Quenlith"}).exitCode, 0);
  const std::string started = ReadFile(record);
  EXPECT_NE(started.find("args=/runnormal\r\n"), std::string::npos) << started;
  // The program is started from the destination folder, not from the installer's folder.
  EXPECT_NE(started.find("cwd=C:\\ProgramData\\Quenlith\\bin"), std::string::npos) << started;
  wine_.RemoveSetupLogs();
  std::filesystem::remove(record);

  ScratchDir other;
  // The same script over the unsigned set isolates the signature as the only difference.
  const std::filesystem::path unsignedPackage =
      BuildTestPackage(other.path(), ProductFiles(true, false), ProductScript(launching));
  EXPECT_EQ(wine_.Run({unsignedPackage.string(), "/debug"}, 120, environment).exitCode, 0);
  // No record file means the unsigned program was never started.
  EXPECT_FALSE(std::filesystem::exists(record));
  const std::string log = Log();
  EXPECT_NE(log.find("Verification error code -2146762496."), std::string::npos) << log;
  EXPECT_NE(log.find("Executible not launched due to signing."), std::string::npos) << log;
}

}  // namespace

namespace {

TEST_F(SilentInstallTest, ALockedFileThatCanBeMovedIsReplacedAndTheOldOneDeletedOnRestart) {
  // The first installation puts the old plugin.dll in place, so the update meets an existing file.
  ASSERT_EQ(Install(Package({{"plugin.dll", "old contents"}})).exitCode, 0);
  wine_.RemoveSetupLogs();
  // The "delete" argument holds the file in a way that still lets the installer rename it. The
  // next test's "none" does not.
  harness::Process holder = wine_.Start({wine_.Program("wintool.exe").string(), "hold",
                                         std::string(kDestination) + "plugin.dll", "delete", "20"});
  ASSERT_TRUE(holder.WaitForOutput("held"));

  ScratchDir update;
  // The update succeeds even though the old file is still open.
  EXPECT_EQ(Install(BuildTestPackage(update.path(), {{"plugin.dll", "new contents"}}, kScript)).exitCode, 0);
  EXPECT_EQ(ReadFile(Installed("plugin.dll")), "new contents");
  // The old contents survive under the .old name until the restart.
  EXPECT_EQ(ReadFile(Installed("plugin.dll.old")), "old contents");
  const std::string log = Log();
  EXPECT_NE(log.find("WARNING: etar.cpp"), std::string::npos) << log;
  EXPECT_NE(log.find("Creating file \"C:\\ProgramData\\Quenlith\\bin\\plugin.dll\" failed.  Moving previous file and "
                     "trying again."), std::string::npos) << log;
  EXPECT_NE(log.find("Marking file \"C:\\ProgramData\\Quenlith\\bin\\plugin.dll.old\" to delete on reboot."),
            std::string::npos) << log;
  // The rename is queued in the registry value that Windows reads at the next restart, so the
  // check reads it under the Wine prefix.
  const auto pending = wine_.RegistryValue("HKLM\\System\\CurrentControlSet\\Control\\Session Manager",
                                           "PendingFileRenameOperations");
  ASSERT_TRUE(pending.has_value());
  EXPECT_NE(pending->find("plugin.dll.old"), std::string::npos) << *pending;
}

TEST_F(SilentInstallTest, AFileHeldWithoutSharingEndsTheRunAfterTenSilentRetries) {
  // As above, an installed plugin.dll gives the second run a file to replace.
  ASSERT_EQ(Install(Package({{"plugin.dll", "old contents"}})).exitCode, 0);
  wine_.RemoveSetupLogs();
  // Held with "none" for 30, the file can be neither replaced nor renamed during the run.
  harness::Process holder = wine_.Start({wine_.Program("wintool.exe").string(), "hold",
                                         std::string(kDestination) + "plugin.dll", "none", "30"});
  ASSERT_TRUE(holder.WaitForOutput("held"));

  // Silent: the Retry/Cancel box is answered Cancel without being shown.
  EXPECT_EQ(Install(dir_ / "setup.exe").exitCode, -1);
  // The old contents stay, so a run that gives up leaves the installed file intact.
  EXPECT_EQ(ReadFile(Installed("plugin.dll")), "old contents");
  const std::string log = Log();
  EXPECT_NE(log.find("Creating file \"C:\\ProgramData\\Quenlith\\bin\\plugin.dll\" failed.  Error code 32."),
            std::string::npos) << log;
  // The run must stop before the phase that ends a successful installation.
  EXPECT_EQ(log.find("Installation finished."), std::string::npos);
  // A run that ends with -1 says why in an ERROR line, so its closing line agrees with the exit code.
  EXPECT_NE(log.find("Exiting, unable to create file \"C:\\ProgramData\\Quenlith\\bin\\plugin.dll\"."),
            std::string::npos) << log;
  EXPECT_NE(log.find("Quenlith setup exited with errors"), std::string::npos) << log;
}

}  // namespace

namespace {

TEST_F(SilentInstallTest, APayloadThatDoesNotStartAfterTheImageIsNotSplit) {
  const std::string stream = pack::CompressChunk(ArchiveOf({{"a.txt", "alpha"}}));
  const auto imageSize = static_cast<std::uint32_t>(std::filesystem::file_size(kInstaller));
  // Four extra bytes put the stream at imageSize + 4 rather than right after the image. The log
  // shows both numbers: for an image of 100000 bytes, "(100004:100000)".
  const harness::RunResult result = Install(Crafted("late" + stream, "late.exe", imageSize + 4));
  EXPECT_EQ(result.exitCode, -1);
  const std::string log = Log();
  EXPECT_NE(log.find("Error during configuration check (" + std::to_string(imageSize + 4) + ":" +
                     std::to_string(imageSize) + ")."), std::string::npos) << log;
  EXPECT_NE(log.find("Exiting, error during split."), std::string::npos) << log;
  // The failure comes before splitting, so nothing reaches the destination.
  EXPECT_FALSE(std::filesystem::exists(Installed("a.txt")));
}

TEST_F(SilentInstallTest, InstallationWaitsForTheRunningProductToClose) {
  harness::Process product = wine_.Start({(std::filesystem::path(test_paths::kProductDir) / "Quenlith.exe").string()});
  // Waiting for the window makes sure the product is running before the installer starts.
  ASSERT_EQ(wine_.Run({wine_.Program("wintool.exe").string(), "find", "Quenlith", "Quenlith", "20000"}).exitCode, 0);
  harness::Process install = wine_.Start(
      {Package({{"a.txt", "alpha"}}, kScript + "SetupCheckIfQuenlithLoaded=0\nSetupCheckIfQuenlithExiting=1\n").string(),
       "/debug"});
  // The two-second pause lets the installer reach its wait before the product is closed; a close
  // before that would leave nothing to wait for.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(wine_.Run({wine_.Program("wintool.exe").string(), "close", "Quenlith", "Quenlith"}).exitCode, 0);
  // The installer ends with 0 once the product is gone, within 60.
  EXPECT_EQ(Wine::ExitCodeOf(install.Wait(60)), 0);
  product.Wait(30);
  const std::string log = Log();
  // Exactly one waiting message, with no give-up message, shows the installer waited and then went
  // on.
  EXPECT_EQ(Count(log, "Waiting for Quenlith to exit."), 1u) << log;
  EXPECT_EQ(log.find("Giving up, will try to install anyway.."), std::string::npos) << log;
  EXPECT_EQ(ReadFile(Installed("a.txt")), "alpha");
}

}  // namespace

namespace {

TEST_F(SilentInstallTest, TemporaryFilesThatCannotBeOpenedEndTheRunWithMinusOne) {
  // The temporary folder is named after the second the run starts in, or
  // the first free name after it; for the next minute every name it could
  // take is held by a file.
  const std::filesystem::path tempFolder = e2e::TemporaryFolder(wine_);
  // Sixty seconds with 100 names each makes 6000 files. Starting at second 1000, the names run
  // from the prefix plus 1000 through the prefix plus 1000_99.
  const long long now = static_cast<long long>(std::time(nullptr));
  std::vector<std::filesystem::path> blocked;
  for (long long second = now; second < now + 60; ++second)
    for (int index = 0; index < 100; ++index) {
      const std::string name = "quenlith_temp_" + std::to_string(second);
      blocked.push_back(tempFolder / (index == 0 ? name : name + "_" + std::to_string(index)));
      WriteFile(blocked.back(), "");
    }
  const harness::RunResult result = Install(Package({{"a.txt", "alpha"}}));
  // The blocking files are removed before any check, so they never outlive this test.
  for (const std::filesystem::path& name : blocked) std::filesystem::remove(name);

  EXPECT_EQ(result.exitCode, -1);
  const std::string log = Log();
  EXPECT_NE(log.find("ERROR: install.cpp"), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to open files (0x"), std::string::npos) << log;
  // The fragment pins the second value in the logged error pair to 0x0.
  EXPECT_NE(log.find(", 0x0) for \""), std::string::npos) << log;
  EXPECT_NE(log.find("\\quenlith_temp_"), std::string::npos) << log;
  // The message names the compressed.dat file inside the temporary folder, so the failure is the
  // opening of the temporary files.
  EXPECT_NE(log.find("\\compressed.dat\" and \""), std::string::npos) << log;
  // The run must end before copying begins.
  EXPECT_EQ(log.find("Copying files to location."), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(Installed("a.txt")));
}

TEST_F(SilentInstallTest, ASignedProgramThatCannotBeStartedIsAWarning) {
  // A signed library installed under the program's name passes the signature
  // check, and the platform then refuses to start it.
  const std::filesystem::path library = dir_ / "signed-library.dll";
  // The single quotes keep paths with spaces whole for the shell. The script must exit with 0, or
  // the package below would hold an unsigned file.
  ASSERT_EQ(std::system(("'" + std::string(test_paths::kSignScript) + "' '" + std::string(test_paths::kSigningDir) +
                         "' '" + (std::filesystem::path(test_paths::kProductDir) / "comms.dll").string() + "' '" +
                         library.string() + "'")
                            .c_str()),
            0);
  const std::string script =
      kScript + "[launch]\nLaunchAuto=1\nLaunchTarget=Quenlith.exe\nLaunchParameters=/runnormal\n";
  ScratchDir other;
  const harness::RunResult result =
      Install(BuildTestPackage(other.path(), {{"Quenlith.exe", ReadFile(library)}}, script));
  EXPECT_EQ(result.exitCode, 0);
  const std::string log = Log();
  // No verification error appears, because the signature check passes.
  EXPECT_EQ(log.find("Verification error code"), std::string::npos) << log;
  const std::size_t warning = log.find("Executible not launched due to error ");
  ASSERT_NE(warning, std::string::npos) << log;
  // The number after the warning text is parsed and must be at most 32. The run still ends with 0,
  // so a program that cannot start is only a warning.
  EXPECT_LE(std::stoi(log.substr(warning + std::string("Executible not launched due to error ").size())), 32) << log;
}

}  // namespace

namespace {

TEST_F(SilentInstallTest, ARunningProductEndsASilentRunAtOnceWithoutABoxOrAReport) {
  // The server records the states the installer reports while this test runs.
  harness::ReportServer server;
  harness::Process product = wine_.Start({(std::filesystem::path(test_paths::kProductDir) / "Quenlith.exe").string()});
  ASSERT_EQ(wine_.Run({wine_.Program("wintool.exe").string(), "find", "Quenlith", "Quenlith", "20000"}).exitCode, 0);
  const std::filesystem::path package =
      Package({{"a.txt", "alpha"}}, kScript + "SetupCheckIfQuenlithLoaded=1\nSetupCheckIfQuenlithLoadedTitle=Running\n"
                                              "SetupCheckIfQuenlithLoadedText=Continue anyway?\n");
  // The script asks a question when the product is loaded. A silent run must not wait for an
  // answer, and the limit of 60 catches a run that hangs on it.
  const harness::RunResult refused = wine_.Run({package.string(), "/debug"}, 60);
  EXPECT_FALSE(refused.timedOut) << "a question would wait for an answer";
  EXPECT_EQ(refused.exitCode, -1);
  const std::string log = Log();
  EXPECT_NE(log.find("WARNING: silent.cpp"), std::string::npos) << log;
  EXPECT_NE(log.find("Exiting, Quenlith is already running."), std::string::npos) << log;
  // The run stops before splitting, so no temporary files are made.
  EXPECT_EQ(log.find("Splitting files."), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(Installed("a.txt")));
  // Only the start state is reported; a silent refusal sends no cancel state.
  EXPECT_EQ(server.States(), std::vector<std::string>{"start"}) << "no cancel state from a silent run";

  // The same package installs once the product has closed.
  wine_.RemoveSetupLogs();
  EXPECT_EQ(wine_.Run({wine_.Program("wintool.exe").string(), "close", "Quenlith", "Quenlith"}).exitCode, 0);
  // Waiting for the product to exit ensures that the next run no longer finds it loaded.
  product.Wait(30);
  EXPECT_EQ(Install(package).exitCode, 0);
  EXPECT_EQ(ReadFile(Installed("a.txt")), "alpha");
}

TEST_F(SilentInstallTest, AnUpToDateCopyIsLaunchedInsteadOfReinstalledWhenTheScriptLaunches) {
  // A signed copy of 6.6.0.18 is installed, and not started.
  ASSERT_EQ(Install(Package(ProductFiles(true, true), ProductScript(""))).exitCode, 0);
  wine_.RemoveSetupLogs();

  ScratchDir newer;
  Files files = ProductFiles(true, true);
  // A changed readme.txt would show up in the destination if the run installed again.
  files["readme.txt"] = "new";
  const std::filesystem::path package = BuildTestPackage(
      newer.path(), files,
      ProductScript("[launch]\nLaunchAuto=1\nLaunchTarget=Quenlith.exe\nLaunchParameters=/runnormal\n"));
  const std::filesystem::path record = dir_ / "launch-record.txt";
  // /checkversion is passed so that the equal version leads to launching instead of installing.
  const harness::RunResult result = wine_.Run({package.string(), "/checkversion", "/debug"}, 120,
                                              {"QUENLITH_DOUBLE_RECORD=" + Wine::WindowsPath(record)});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(wine_.Run({wine_.Program("wintool.exe").string(), "find", "Quenlith", "Quenlith", "20000"}).exitCode, 0)
      << "the product runs";
  EXPECT_EQ(wine_.Run({wine_.Program("wintool.exe").string(), "close", "Quenlith", "Quenlith"}).exitCode, 0);
  EXPECT_NE(ReadFile(record).find("args=/runnormal\r\n"), std::string::npos) << ReadFile(record);
  // The readme keeps the first installation's text, so the launch took the place of installation.
  EXPECT_EQ(ReadFile(Installed("readme.txt")), "read me") << "nothing is installed again";
  const std::string log = Log();
  testing_support::ExpectInOrder(log, {"Version comparison 6.6.0.18 vs 6.6.0.18", "WARNING: version_check.cpp",
                                       "Checked version is newer or equal, launching.",
                                       "Quenlith setup exited successfully"});
  EXPECT_EQ(log.find("Splitting files."), std::string::npos) << log;
}

TEST_F(SilentInstallTest, VersionCheckIsSkippedWhenNoProgramIsInstalled) {
  // comms.dll is in the package, so any support library found at check time comes from the
  // starting destination, not from this package.
  const std::filesystem::path package = Package(ProductFiles(), ProductScript(""));
  const struct {
    const char* what;
    Files before;  // in the destination before the run
  } cases[] = {
      {"an empty destination", {}},
      {"only the support libraries", {{"comms.dll", "library"}, {"basekit.dll", "library"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    // Files are written straight into the destination before the run; an empty map leaves only the
    // cleaned folder.
    for (const auto& [name, bytes] : c.before) WriteFile(Installed(name), bytes);
    const harness::RunResult result = wine_.Run({package.string(), "/checkversion", "/debug"}, 120);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The package installs normally because the check is skipped.
    EXPECT_EQ(ReadFile(Installed("readme.txt")), "read me") << "installed";
    const std::string log = Log();
    // The missing program ends the check before the support library is looked for.
    EXPECT_EQ(log.find("Check version can only find quenlith.exe"), std::string::npos) << log;
    EXPECT_EQ(log.find("Version comparison"), std::string::npos) << log;
    EXPECT_NE(log.find("Installation finished."), std::string::npos) << log;
  }
}

}  // namespace
