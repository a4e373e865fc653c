/*
 * Converts an uninstall list's raw bytes to UTF-8 text, then reads its numbered entries from the
 * "Uninstall" section, in index order, as a list of paths.
 */
#include "try/uninstall_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "formats/utf8.h"
#include "script/ini.h"
#include "try/text.h"

namespace quenlith_try {

namespace {

// Windows-1252's characters at 0x80 to 0x9F; the rest of its upper half is Latin-1.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Picks the decoding from the first two bytes: FF FE means UTF-16LE, and anything else is read as
// one byte per character.
std::string Utf8FromListBytes(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::vector<std::uint16_t> units;
    // Each pair is read low byte first. An odd byte left at the end has no partner and is dropped.
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2)
      units.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                                 static_cast<unsigned char>(bytes[at + 1]) << 8));
    return Utf8FromUnits(units);
  }
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Only bytes 0x80 to 0x9F go through the table. Every other byte is its own code point, so
    // 0xE9 becomes U+00E9.
    utf8::AppendCodePoint(text, byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte);
  }
  return text;
}

}  // namespace

std::vector<std::string> ReadUninstallList(std::string_view bytes) {
  const IniDocument list(Utf8FromListBytes(bytes));
  // A count far past the keys there would only add "NULL"s, which name no file.
  const std::int32_t count = std::min(list.Int("Uninstall", "NumFiles", 0), std::int32_t{1} << 20);
  std::vector<std::string> paths;
  // A missing, zero or negative NumFiles never enters the loop, so the list comes back empty.
  for (std::int32_t index = 0; index < count; ++index) {
    char key[16];
    // The index gets at least three zero-padded digits: 7 gives "File007" and 1234 gives
    // "File1234". The largest index, 1048575, still fits the 16-byte buffer.
    std::snprintf(key, sizeof key, "File%03d", static_cast<int>(index));
    paths.push_back(list.Find("Uninstall", key).value_or("NULL"));
  }
  return paths;
}

}  // namespace quenlith_try
