#include "etar/uninstall_list.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "formats/profile_text.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/guards.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

constexpr const char* kSection = "Uninstall";
// What begins a UTF-16LE file; the system's profile functions keep such a file in Unicode.
constexpr std::string_view kByteOrderMark = "\xFF\xFE";

std::string FileKey(int index) {
  char key[16];
  std::snprintf(key, sizeof key, "File%03d", index);
  return key;
}

// `wide` in the ANSI code page, as the system writes a profile file that has no byte-order mark.
std::string AnsiFromWide(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

// ANSI `bytes` as the system reads them.
std::wstring WideFromAnsi(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
  return wide;
}

// True when the system, reading `bytes` and writing them back, leaves them as they are.
bool SurvivesAnsiRoundTrip(std::string_view bytes) { return AnsiFromWide(WideFromAnsi(bytes)) == bytes; }

// True when the ANSI code page holds every character of `value` (UTF-8).
bool FitsAnsi(const std::string& value) {
  const std::wstring wide = WideFromUtf8(value);
  return WideFromAnsi(AnsiFromWide(wide)) == wide;
}

bool IsUnicodeText(std::string_view bytes) { return bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark; }

std::string Utf16LeFromWide(std::wstring_view wide) {
  std::string bytes(kByteOrderMark);
  bytes.reserve(kByteOrderMark.size() + wide.size() * 2);
  for (const wchar_t unit : wide) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  return bytes;
}

// The text of a file that begins with the byte-order mark; none when it is cut inside a unit.
std::optional<std::wstring> WideFromUtf16Le(std::string_view bytes) {
  bytes.remove_prefix(kByteOrderMark.size());
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::wstring wide(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return wide;
}

// The list's text, empty when there is none; nothing when it cannot be read.
std::optional<std::string> ReadExisting(const std::string& path) {
  const FileHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::string();
    return std::nullopt;
  }
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > (256 << 20)) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() && (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                         read != bytes.size()))
    return std::nullopt;
  return bytes;
}

using Writes = std::vector<std::pair<std::string, std::string>>;

bool AllFitAnsi(const Writes& writes) {
  for (const auto& write : writes)
    if (!FitsAnsi(write.second)) return false;
  return true;
}

// The bytes the system's writes of `writes`, key by key, would leave on a
// list of `existing` bytes (a new list begun with the byte-order mark); an
// ANSI list that is to hold a name its code page cannot goes over to
// Unicode. None when the system would rewrite the text in its own way.
std::optional<std::string> OwnBytes(const std::string& existing, const Writes& writes) {
  using Encoding = ProfileText::Encoding;
  std::wstring unicode;
  if (IsUnicodeText(existing)) {
    const std::optional<std::wstring> text = WideFromUtf16Le(existing);
    if (!text) return std::nullopt;
    unicode = *text;
  } else if (!existing.empty()) {
    if (!SurvivesAnsiRoundTrip(existing)) return std::nullopt;
    if (AllFitAnsi(writes)) {
      std::optional<ProfileText> text = ProfileText::Parse(existing, Encoding::kAnsi);
      if (!text) return std::nullopt;
      for (const auto& [key, value] : writes) {
        const std::string bytes = AnsiFromWide(WideFromUtf8(value));
        if (!ProfileText::PlainValue(bytes, Encoding::kAnsi)) return std::nullopt;
        text->Set(kSection, key, bytes);
      }
      return text->Bytes();
    }
    unicode = WideFromAnsi(existing);
  }
  std::optional<ProfileText> text = ProfileText::Parse(Utf8FromWide(unicode), Encoding::kUnicode);
  if (!text) return std::nullopt;
  for (const auto& [key, value] : writes) {
    if (!ProfileText::PlainValue(value, Encoding::kUnicode)) return std::nullopt;
    text->Set(kSection, key, value);
  }
  return Utf16LeFromWide(WideFromUtf8(text->Bytes()));
}

// Writes `bytes` over the file at `path` (created when missing).
bool WriteWhole(const std::string& path, const std::string& bytes) {
  const FileHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return false;
  // Rewritten in place rather than truncated first, so that a nearly full disk keeps the room the list had.
  return WriteAll(file.get(), bytes.data(), bytes.size()) && SetEndOfFile(file.get());
}

}  // namespace

void UninstallListWriter::RecordFileCount(int count) { writes_.emplace_back("NumFiles", std::to_string(count)); }

void UninstallListWriter::RecordInstalledFile(int index, const std::string& path) {
  writes_.emplace_back(FileKey(index), path);
}

void UninstallListWriter::RecordValue(const std::string& key, const std::string& value) {
  writes_.emplace_back(key, value);
}

bool UninstallListWriter::WriteTo(const std::string& outputPath) const {
  const std::optional<std::string> existing = ReadExisting(listPath_);
  if (existing)
    if (const std::optional<std::string> bytes = OwnBytes(*existing, writes_)) return WriteWhole(outputPath, *bytes);
  // The system writes each key itself, on the list's text: a new list begun
  // with the byte-order mark, an ANSI list that is to hold a name its code
  // page cannot in Unicode, so that the system keeps every name.
  // A list that cannot be read is left to the system alone.
  if (existing) {
    std::string start = *existing;
    if (start.empty())
      start = kByteOrderMark;
    else if (!IsUnicodeText(start) && !AllFitAnsi(writes_))
      start = Utf16LeFromWide(WideFromAnsi(start));
    if ((outputPath != listPath_ || start != *existing) && !WriteWhole(outputPath, start)) return false;
  }
  for (const auto& [key, value] : writes_)
    if (!WriteProfileValue(outputPath, kSection, key, value)) return false;
  return true;
}

void ReadUninstallList(const std::string& listPath, std::vector<std::string>& list) {
  const int count = ReadProfileInt(listPath, kSection, "NumFiles", 0);
  for (int i = 0; i < count; ++i) list.push_back(ReadProfileValue(listPath, kSection, FileKey(i), "NULL"));
}
