/*
 * Tests ProfileText, which parses INI-style text, sets keys in one section and gives the bytes
 * back. The expected bytes match those of the system's profile functions. Parse refuses any layout
 * those functions would not keep byte for byte, so Set and Bytes only ever work on text they
 * reproduce exactly. PlainValue tells which values survive being written and read back, and the
 * rule differs by encoding.
 */
#include "formats/profile_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Writes = std::vector<std::pair<std::string, std::string>>;

// The text after setting `writes` in section "Uninstall", one by one.
std::optional<std::string> After(const std::string& before, const Writes& writes) {
  // A refused starting text gives none here too, so a case can never quietly start from empty text
  // instead.
  std::optional<ProfileText> text = ProfileText::Parse(before);
  if (!text) return std::nullopt;
  // Keys are set one at a time in order, so a later write of the same key replaces the earlier
  // value in place.
  for (const auto& [key, value] : writes) text->Set("Uninstall", key, value);
  return text->Bytes();
}

// Keys and section names match without regard to case, and the file keeps its own spelling:
// setting "numfiles" rewrites "NumFiles=". A missing section goes at the end, new keys go after
// the section's last line, values are written without quoting, and every line ends in CRLF.
TEST(ProfileTextTest, SettingKeysGivesTheSystemsBytes) {
  // The expected texts are what Wine's WritePrivateProfileStringW left for
  // the same starting files and writes, one call per key.
  const struct {
    const char* what;
    std::string before;
    Writes writes;
    std::string after;
  } cases[] = {
      {"no file yet", "", {{"NumFiles", "2"}, {"File000", "C:\\a b\\x.txt"}},
       "[Uninstall]\r\nNumFiles=2\r\nFile000=C:\\a b\\x.txt\r\n"},
      {"another section first", "[Other]\r\nA=1\r\n", {{"NumFiles", "3"}},
       "[Other]\r\nA=1\r\n[Uninstall]\r\nNumFiles=3\r\n"},
      {"an older list: values replaced in place, new keys at the end of the section, other sections kept",
       "[Uninstall]\r\nNumFiles=9\r\nFile000=old\r\nDesktop=yes\r\n[Other]\r\nA=1\r\n",
       {{"numfiles", "3"}, {"File000", "new"}, {"File001", "added"}},
       "[Uninstall]\r\nNumFiles=3\r\nFile000=new\r\nDesktop=yes\r\nFile001=added\r\n[Other]\r\nA=1\r\n"},
      {"the section's name in other letter case", "[uninstall]\r\nnumfiles=1\r\n", {{"NumFiles", "2"}},
       "[uninstall]\r\nnumfiles=2\r\n"},
      {"values with separators and quotes", "", {{"a", "x;y \"q\""}, {"d", "x=y"}, {"e", ""}},
       "[Uninstall]\r\na=x;y \"q\"\r\nd=x=y\r\ne=\r\n"},
      {"a later write of the same key", "", {{"File000", "one"}, {"File001", "two"}, {"File000", "three"}},
       "[Uninstall]\r\nFile000=three\r\nFile001=two\r\n"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> after = After(c.before, c.writes);
    // ASSERT leaves the whole test at the first refused start, since *after would then be empty.
    ASSERT_TRUE(after.has_value()) << c.what;
    EXPECT_EQ(*after, c.after) << c.what;
  }
}

// Each text is readable on its own, yet Parse must reject it. The cases are blanks, comments,
// non-CRLF line ends, a missing final line end, encoding marks, keys or sections repeated in
// another letter case, non-ASCII key names and embedded NULs.
TEST(ProfileTextTest, RefusesTextTheSystemWouldRewriteItsOwnWay) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"blank line", "[Uninstall]\r\n\r\nA=1\r\n"},
      {"comment", "[Uninstall]\r\n; note\r\nA=1\r\n"},
      {"blanks around the name", "[Uninstall]\r\nA =1\r\n"},
      {"blanks before the value", "[Uninstall]\r\nA= 1\r\n"},
      {"blank after the value", "[Uninstall]\r\nA=1 \r\n"},
      {"key before any section", "A=1\r\n[Uninstall]\r\n"},
      {"line without a separator", "[Uninstall]\r\nA\r\n"},
      {"last line without its line end", "[Uninstall]\r\nA=1"},
      {"bare line feed", "[Uninstall]\nA=1\r\n"},
      {"bare carriage return", "[Uninstall]\r\nA=1\rB=2\r\n"},
      {"byte-order mark", "\xEF\xBB\xBF[Uninstall]\r\nA=1\r\n"},
      {"UTF-16", std::string("\xFF\xFE[\0U\0]\0\r\0\n\0", 12)},
      {"repeated key, other case", "[Uninstall]\r\nA=1\r\na=2\r\n"},
      {"repeated section", "[Uninstall]\r\nA=1\r\n[UNINSTALL]\r\nB=2\r\n"},
      {"name outside printable ASCII", "[Uninstall]\r\nK\xC3\xA9y=1\r\n"},
      {"section header with blanks", "[ Uninstall ]\r\nA=1\r\n"},
      {"unclosed section header", "[Uninstall\r\nA=1\r\n"},
      {"NUL in a value", std::string("[Uninstall]\r\nA=x\0y\r\n", 20)},
  };
  // Parsed with the default encoding, each one must give none.
  for (const auto& c : cases) EXPECT_FALSE(ProfileText::Parse(c.text).has_value()) << c.what;
}

// Under the default encoding a value may hold any byte but CR and LF inside, a tab included. It
// may not start or end with a space or a non-ASCII byte.
TEST(ProfileTextTest, PlainValuesAreThoseTheSystemKeepsAsWritten) {
  const struct {
    std::string value;
    bool plain;
  } cases[] = {
      {"C:\\ProgramData\\Quenlith\\bin\\a.txt", true},
      {"", true},
      {"C:\\dir\\caf\xE9.txt", true},  // inside: any byte but line ends
      {"C:\\dir\\a.txt ", false},
      {" C:\\dir", false},
      {"C:\\dir\\caf\xE9", false},  // at an end: a byte some code pages take for a blank
      {"C:\\a\r\nb", false},
      {"C:\\a\tb", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileText::PlainValue(c.value), c.plain) << c.value;
}

// With kUnicode the value must be valid UTF-8. Only white-space characters, non-ASCII ones
// included, are barred at the ends, and any other character may end it, four-byte sequences too.
TEST(ProfileTextTest, InUnicodeTextAValueMayEndInAnyCharacterButWhiteSpace) {
  using Encoding = ProfileText::Encoding;
  const struct {
    std::string value;
    bool plain;
  } cases[] = {
      {"C:\\docs\\\xD0\x9E\xD0\xB1\xD0\xB7\xD0\xBE\xD1\x80", true},            // Cyrillic at the end
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true},                             // CJK at both ends
      {"C:\\emoji\\\xF0\x9F\x98\x80", true},                                    // beyond the Basic Multilingual Plane
      {"", true},
      {"C:\\dir\\a\xE3\x80\x80", false},                                         // an ideographic space at the end
      {"\xC2\xA0" "C:\\dir", false},                                                  // a no-break space at the start
      {"C:\\dir\\a ", false},
      {"C:\\a\r\nb", false},
      {"C:\\dir\\caf\xE9", false},                                                 // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileText::PlainValue(c.value, Encoding::kUnicode), c.plain) << c.value;
  // Unicode text parses with such values; the same bytes read as ANSI do not.
  const std::string text = "[Uninstall]\r\nFile000=C:\\docs\\\xD0\x9E\xD0\xB1\xD0\xB7\xD0\xBE\xD1\x80\r\n";
  const std::optional<ProfileText> unicode = ProfileText::Parse(text, Encoding::kUnicode);
  ASSERT_TRUE(unicode.has_value());
  // Parsed and written back with no Set, the bytes come out the same.
  EXPECT_EQ(unicode->Bytes(), text);
  EXPECT_FALSE(ProfileText::Parse(text, Encoding::kAnsi).has_value());
}

}  // namespace
