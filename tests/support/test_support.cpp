/*
 * Builds the fixtures the tests share: a scratch folder per test, whole-file reads and writes,
 * little-endian patches into crafted byte strings, and payload archives, bzip2 streams and
 * packages made by hand rather than by the package builder. ArchiveOf and PayloadWithTable both
 * emit archive::EncodeTable of the entries followed by their data. PayloadWithTable wraps that in
 * one libbzip2 stream through Bzip2Stream. AssemblePackage then places such a payload between an
 * image and the two offset trailers. Failed file I/O throws std::runtime_error, while a failed
 * compression only fails the running test through a gtest expectation.
 */
#include "test_support.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "formats/archive.h"
#include "formats/layout.h"
#include "formats/utf8.h"

namespace testing_support {

ScratchDir::ScratchDir() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test the name is "scratch". A '/' in a parameterized suite or test name
  // would otherwise split the path into nested folders, so it is replaced by '_'.
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "scratch";
  for (char& c : name)
    if (c == '/') c = '_';
  // Numbered, so that two scratch folders of one test never share a path.
  static int made = 0;
  // The process id keeps concurrent test processes apart. remove_all clears anything a finished
  // process with the same id and count left behind.
  path_ = std::filesystem::temp_directory_path() /
          ("quenlith-test-" + std::to_string(getpid()) + "-" + std::to_string(++made) + "-" + name);
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing; if removal fails, the folder is
  // simply left behind.
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  // Parent folders are made first, so a path like folder/a/b.txt works on an empty scratch folder.
  // The stream is checked after the write, so a failure either to open or to write throws.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PutLe16(std::string& bytes, std::size_t at, std::uint16_t value) {
  // Writes the low byte first over existing characters; operator[] never grows the string, so `at
  // + 2` must not exceed its size. For example, 0x1234 gives bytes 0x34, 0x12.
  for (int i = 0; i < 2; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Same as PutLe16 for four bytes: 0x11223344 gives 0x44 0x33 0x22 0x11; `at + 4` must fit in the
  // string.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string ProfileFileText(const std::string& bytes) {
  // Text without the byte-order mark is returned byte for byte, so an ANSI list is compared in its
  // raw code-page bytes.
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return bytes;
  std::string text;
  auto unit = [&bytes](std::size_t at) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  // Decodes 16-bit units from offset 2. A trailing odd byte is dropped, because a unit needs both
  // `at` and `at + 1`.
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    char32_t point = unit(at);
    // A high surrogate is joined with the unit after it when one exists. For example, 0xD83D then
    // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate in the last unit is
    // appended on its own.
    if (point >= 0xD800 && point < 0xDC00 && at + 3 < bytes.size()) {
      point = 0x10000 + ((point - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    }
    utf8::AppendCodePoint(text, point);
  }
  return text;
}

std::string Pattern(std::size_t size, unsigned seed) {
  // Seeded, so one seed yields the same bytes on every run. Each byte is the low 8 bits of one
  // draw.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

void WritePayloadFolder(const std::filesystem::path& folder, const Files& files) {
  for (const auto& [name, bytes] : files) {
    std::string path = name;
    // Entry names use backslashes; turning them into '/' makes them nested folders, which
    // WriteFile creates.
    for (char& c : path)
      if (c == '\\') c = '/';
    WriteFile(folder / path, bytes);
  }
}

std::string ArchiveOf(const Files& files) {
  std::vector<archive::Entry> entries;
  std::string data;
  // std::map iterates by name, and both the table and the data follow that order. For example,
  // {"a": "xy", "b": "z"} gives the table, then "xyz".
  for (const auto& [name, bytes] : files) {
    entries.push_back({name, static_cast<std::uint32_t>(bytes.size())});
    data += bytes;
  }
  return archive::EncodeTable(entries) + data;
}

std::string PayloadWithTable(const std::vector<archive::Entry>& entries, const std::string& data) {
  // The data is not checked against the table, so the declared sizes may disagree with it. The
  // stream uses block size 9.
  return Bzip2Stream(archive::EncodeTable(entries) + data, 9);
}

std::string UnterminatedTable() {
  std::string table = archive::EncodeTable({{"a", 1}});
  // Overwrites bytes 4 to 263 of the encoded one-entry table with 'n', so that range holds no zero
  // byte.
  std::fill(table.begin() + 4, table.begin() + 4 + 260, 'n');
  return table;
}

std::string AssemblePackage(const std::string& image, const std::string& payload, std::uint32_t payloadOffset,
                            const std::string& script, const std::string& signature) {
  // Layout: image, payload, le32 payload offset, script, le32 script start, signature. With a
  // 100-byte image, a 50-byte payload and offset 0, the first trailer holds 100 and the script
  // starts at 154.
  std::string file = image + payload;
  layout::AppendLe32(file, payloadOffset != 0 ? payloadOffset : static_cast<std::uint32_t>(image.size()));
  const auto scriptStart = static_cast<std::uint32_t>(file.size());
  file += script;
  layout::AppendLe32(file, scriptStart);
  return file + signature;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Each search resumes one past the previous match, so overlaps count: "aa" occurs twice in
  // "aaa". An empty `part` counts text.size() + 1.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    // Searching from the previous match's start, not its end, lets consecutive parts overlap or
    // share one occurrence. A missing part leaves `at` where it was, so the later parts are still
    // checked.
    const std::size_t found = text.find(part, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << text;
    if (found != std::string::npos) at = found;
  }
}

std::string Bzip2Stream(const std::string& data, int blockSize) {
  // The output buffer is the input size plus 1% plus 700 bytes. BZ2_bzBuffToBuffCompress takes a
  // non-const source, hence the copy. It is called with verbosity 0 and workFactor 0, and `size`
  // returns the number of compressed bytes actually written.
  std::vector<char> out(data.size() + data.size() / 100 + 700);
  unsigned int size = static_cast<unsigned int>(out.size());
  std::string copy = data;
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, copy.data(), static_cast<unsigned int>(copy.size()), blockSize,
                                     0, 0),
            BZ_OK);
  return std::string(out.data(), size);
}

}  // namespace testing_support
