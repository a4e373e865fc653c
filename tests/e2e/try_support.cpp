/*
 * Helpers for end-to-end tests that run the packer's try command and inspect what it leaves
 * behind. TestFolder gives each test an empty folder, and Try runs the command there through the
 * shell, built from Quoted pieces. Try sends stdout and stderr to files, then reads them back with
 * the exit code and elapsed seconds. Report parses that output as JSON, and InPrefix maps a
 * Windows path into a kept Wine prefix. IsPng and PngComment read a picture's header and walk its
 * chunks.
 */
#include "try_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>

#include "test_support.h"
#include "wine.h"

namespace try_test {

namespace fs = std::filesystem;
using testing_support::ReadFile;

fs::path TestFolder() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // Slashes from parameterized test names become underscores so the name stays one folder, e.g.
  // "Suite/P.Case/0" gives "Suite_P.Case_0".
  for (char& c : name)
    if (c == '/') c = '_';
  const fs::path folder = fs::path(test_paths::kWineDir).parent_path() / "try" / name;
  // Emptying first keeps leftovers of an earlier run away from this test.
  fs::remove_all(folder);
  fs::create_directories(folder / "tmp");
  return folder;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Each single quote ends the quoted run, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TryResult Try(const fs::path& folder, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment) {
  std::string command =
      "cd " + Quoted(folder.string()) + " && env -u DISPLAY TMPDIR=" + Quoted((folder / "tmp").string());
  // Settings go after TMPDIR as further env arguments, so they reach only this command.
  for (const std::string& setting : environment) command += " " + Quoted(setting);
  command += " " + Quoted(test_paths::kPack) + " try";
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  command += " >" + Quoted((folder / "try.out").string()) + " 2>" + Quoted((folder / "try.err").string());
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  TryResult result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A run ended by a signal reports -1 instead of a code.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = ReadFile(folder / "try.out");
  result.errors = ReadFile(folder / "try.err");
  return result;
}

nlohmann::json Report(const TryResult& result) {
  // With exceptions off, bad input yields a discarded value rather than a throw.
  nlohmann::json report = nlohmann::json::parse(result.output, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << "not one JSON document:\n" << result.output << result.errors;
  return report;
}

fs::path InPrefix(const fs::path& keep, std::string windowsPath) {
  EXPECT_TRUE(windowsPath.size() > 2 && windowsPath[1] == ':') << windowsPath;
  // Skips the drive letter, colon and backslash: "D:\a\b" becomes dosdevices/d:/a/b.
  std::string rest = windowsPath.substr(3);
  for (char& c : rest)
    if (c == '\\') c = '/';
  const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0])));
  return drive == 'c' ? keep / "prefix" / "drive_c" / rest
                      : keep / "prefix" / "dosdevices" / (std::string(1, drive) + ":") / rest;
}

namespace {

std::uint32_t Be32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<unsigned char>(bytes[at + 1]) << 16 | static_cast<unsigned char>(bytes[at + 2]) << 8 |
         static_cast<unsigned char>(bytes[at + 3]);
}

}  // namespace

bool IsPng(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  // Width and height follow the 8-byte signature and the first chunk's length and type.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  return Be32(bytes, 16) > 0 && Be32(bytes, 20) > 0;  // the header's width and height
}

std::string PngComment(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  // The keyword keeps its null separator, so only the exact keyword "comment" matches.
  const std::string keyword("comment\0", 8);
  // Chunks after the 8-byte signature: length, type, data, CRC.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::size_t length = Be32(bytes, at);
    // A length running past the end stops the walk and the result is empty.
    if (at + 12 + length > bytes.size()) break;
    const std::string data = bytes.substr(at + 8, length);
    if (bytes.compare(at + 4, 4, "tEXt") == 0 && data.rfind(keyword, 0) == 0) {
      const std::size_t start = data.find_first_not_of(" \n", keyword.size());
      return start == std::string::npos ? "" : data.substr(start, data.find_last_not_of(" \n") + 1 - start);
    }
    // 12 covers the length, type and CRC fields around the data.
    at += 12 + length;
  }
  return "";
}

}  // namespace try_test
