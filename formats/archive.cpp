/*
 * Checks payload entry names against Windows naming rules and encodes or decodes the fixed-size
 * entry table. EntryNameProblem first scans every byte for forbidden characters, then splits the
 * name on backslashes and hands each component to ComponentProblem, which also tests device names
 * and the journal's reserved ending. EncodeTable and DecodeEntry share the layout of a 260-byte
 * name field followed by a 4-byte size, and TableSize and TableProblem bound the whole table
 * against the archive's length.
 */
#include "formats/archive.h"

#include <cstring>

#include "formats/journal.h"
#include "formats/layout.h"

namespace archive {
namespace {

// Names Windows maps to devices in any folder, with or without an extension.
bool IsDeviceName(std::string_view component) {
  // The stem is everything before the first dot, so "nul.txt" and "NUL.tar.gz" both test as "NUL";
  // with no dot, find gives npos and substr keeps the whole component.
  const std::string_view stem = component.substr(0, component.find('.'));
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view device : kDevices)
    if (layout::EqualsIgnoringCase(stem, device)) return true;
  // Only COM1 to COM9 and LPT1 to LPT9 match here: "COM0" fails the digit test and "COM10" fails
  // the length test.
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
    const std::string_view prefix = stem.substr(0, 3);
    return layout::EqualsIgnoringCase(prefix, "COM") || layout::EqualsIgnoringCase(prefix, "LPT");
  }
  return false;
}

const char* ComponentProblem(std::string_view component) {
  // Splitting on backslashes yields an empty component for "\a" (first), "a\" (last) and "a\\b"
  // (middle).
  if (component.empty()) return "empty folder name (leading, trailing or doubled backslash)";
  if (component == "." || component == "..") return "\".\" or \"..\" component";
  if (component.back() == '.' || component.back() == ' ') return "name ends in a dot or blank";
  if (IsDeviceName(component)) return "reserved device name";
  if (journal::IsReservedName(component)) return "name ending in \"~qsetup\", which setup keeps for its own files";
  return nullptr;
}

}  // namespace

const char* EntryNameProblem(std::string_view name) {
  if (name.empty()) return "empty name";
  // The limit is in bytes, the same unit as the name field EncodeTable writes, so a UTF-8 name may
  // hold fewer characters than 259.
  if (name.size() > kMaxNameLength) return "name longer than 259 bytes";
  // Bytes are taken unsigned so that UTF-8 bytes of 0x80 and above are not mistaken for control
  // characters.
  for (unsigned char c : name) {
    if (c < 0x20) return "control character in name";
    if (c == ':') return "colon in name (drive or stream)";
    if (c == '/') return "forward slash in name";
    // strchr would also match the string's terminating NUL when c is 0, but that byte was already
    // refused as a control character.
    if (std::strchr("<>\"|?*", c) != nullptr) return "character not allowed in Windows file names";
  }
  // Each pass takes the text up to the next backslash, or the rest when none is left; "a\b" yields
  // "a" and then "b".
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('\\', start);
    const std::string_view component =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (const char* problem = ComponentProblem(component)) return problem;
    if (end == std::string_view::npos) return nullptr;
    start = end + 1;
  }
}

std::string EncodeTable(const std::vector<Entry>& entries) {
  std::string out;
  out.reserve(kCountSize + entries.size() * kEntrySize);
  layout::AppendLe32(out, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& entry : entries) {
    // A longer name is cut to 259 bytes before padding to 260, so every field keeps at least one
    // NUL terminator.
    std::string field = entry.name.substr(0, kMaxNameLength);
    field.resize(kNameFieldSize, '\0');
    out += field;
    layout::AppendLe32(out, entry.size);
  }
  return out;
}

bool DecodeEntry(const unsigned char* field, Entry& entry) {
  // Only the 260 name bytes are searched; a name filling all of them has no terminator and is
  // refused.
  const void* terminator = std::memchr(field, '\0', kNameFieldSize);
  if (terminator == nullptr) return false;
  entry.name.assign(reinterpret_cast<const char*>(field),
                    static_cast<const unsigned char*>(terminator) - field);
  // The size sits directly after the name field, at byte 260 of the 264-byte entry.
  entry.size = layout::ReadLe32(field + kNameFieldSize);
  return true;
}

std::uint64_t TableSize(std::int32_t count) {
  // A count of zero or less gives just the 4 count bytes. Widening to 64 bits before multiplying
  // keeps INT32_MAX × 264 from overflowing; a count of 2 gives 4 + 528 = 532.
  return kCountSize + (count > 0 ? std::uint64_t(count) * kEntrySize : 0);
}

}  // namespace archive

namespace archive {

const char* TableProblem(std::int32_t count, std::uint64_t archiveSize) {
  // This gets its own message. TableSize is never below 4, so the second test alone would also
  // refuse such an archive.
  if (archiveSize < kCountSize) return "the archive is shorter than its entry count";
  if (TableSize(count) > archiveSize) return "the entry table runs past the end of the archive";
  return nullptr;
}

const char* EntryProblem(bool terminated, std::string_view name) {
  if (!terminated) return "an entry name without terminator";
  return EntryNameProblem(name);
}

}  // namespace archive
