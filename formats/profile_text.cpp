/*
 * Parses private-profile text only when it is in the exact form the system writes, edits it, and
 * writes it back byte for byte. Parse splits the text on CR LF, opens a Section for each bracketed
 * line and appends key lines to the current section. It refuses anything PlainName or PlainValue
 * rejects, and any repeated name. Sections and keys keep their written order in vectors, with
 * ASCII-lowered name indexes for lookup, and Set and Bytes work on that same state.
 */
#include "formats/profile_text.h"

#include "formats/ascii_case.h"
#include "formats/utf8.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Characters the system's Unicode profile reader may trim from the ends of
// a value: the white space of Unicode and ^Z, taken broadly.
bool UnicodeBlank(char32_t c) {
  return c <= 0x20 || c == 0x7F || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

bool PlainUnicodeValue(std::string_view value) {
  char32_t last = 0;
  for (std::size_t at = 0; at < value.size();) {
    char32_t point;
    // Invalid UTF-8, a line break or a NUL makes the value not plain.
    if (!utf8::DecodeCodePoint(value, at, point) || point == '\r' || point == '\n' || point == 0) return false;
    // The first character is checked as it is read.
    if (last == 0 && UnicodeBlank(point)) return false;
    last = point;
  }
  // The last code point must not be blank either. An empty value leaves last at 0, which
  // UnicodeBlank counts as blank, so empty values are allowed separately.
  return !UnicodeBlank(last) || value.empty();
}

}  // namespace

bool ProfileText::PlainName(std::string_view name) {
  // A leading '[' would read as a section header and a leading ';' as a comment.
  if (name.empty() || Blank(name.front()) || Blank(name.back()) || name.front() == '[' || name.front() == ';')
    return false;
  for (char c : name)
    if (c < 0x20 || c > 0x7E || c == '=' || c == ']') return false;
  return true;
}

bool ProfileText::PlainValue(std::string_view value, Encoding encoding) {
  if (encoding == Encoding::kUnicode) return PlainUnicodeValue(value);
  // The system trims what it takes for blanks at either end, in any code page.
  auto clear = [](char c) { return c > 0x20 && c < 0x7F; };
  if (!value.empty() && (!clear(value.front()) || !clear(value.back()))) return false;
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

std::optional<ProfileText> ProfileText::Parse(std::string_view bytes, Encoding encoding) {
  ProfileText text;
  Section* current = nullptr;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    // A last line without CR LF makes the whole text not plain. Empty bytes skip the loop and give
    // an empty file.
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + 2);
    if (!line.empty() && line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') return std::nullopt;
      const std::string_view name = line.substr(1, line.size() - 2);
      // The repeat check must come first, because FindOrAddSection would otherwise just return the
      // existing section.
      if (!PlainName(name) || text.sectionIndex_.count(AsciiLowered(name)) != 0) return std::nullopt;
      current = &text.FindOrAddSection(name);
      continue;
    }
    const std::size_t equals = line.find('=');
    // A key line before any section, or a line with no '=' (an empty line included), is refused.
    if (current == nullptr || equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (!PlainName(name) || !PlainValue(value, encoding)) return std::nullopt;
    // emplace fails on a repeated folded key name, which refuses the text. On success, the stored
    // position is the slot that push_back fills next.
    if (!current->index.emplace(AsciiLowered(name), current->keys.size()).second) return std::nullopt;
    current->keys.push_back({std::string(name), std::string(value)});
  }
  return text;
}

ProfileText::Section& ProfileText::FindOrAddSection(std::string_view name) {
  // The next position is recorded only when the name is new; for a known name the existing
  // position is returned and nothing is added.
  const auto [at, added] = sectionIndex_.emplace(AsciiLowered(name), sections_.size());
  if (added) sections_.push_back({std::string(name), {}, {}});
  return sections_[at->second];
}

void ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  Section& found = FindOrAddSection(section);
  const auto [at, added] = found.index.emplace(AsciiLowered(key), found.keys.size());
  // A new key goes at the end of its section. An existing key keeps its spelling and position, and
  // only its value changes.
  if (added)
    found.keys.push_back({std::string(key), std::string(value)});
  else
    found.keys[at->second].value.assign(value);
}

std::string ProfileText::Bytes() const {
  std::size_t size = 0;
  for (const Section& section : sections_) {
    // Each section takes 4 bytes for '[', ']' and CR LF, and each key takes 3 for '=' and CR LF,
    // so the reserve matches the output exactly.
    size += section.name.size() + 4;
    for (const Key& key : section.keys) size += key.name.size() + key.value.size() + 3;
  }
  std::string bytes;
  bytes.reserve(size);
  for (const Section& section : sections_) {
    bytes += '[';
    bytes += section.name;
    bytes += "]\r\n";
    for (const Key& key : section.keys) {
      bytes += key.name;
      bytes += '=';
      bytes += key.value;
      bytes += "\r\n";
    }
  }
  return bytes;
}
