/*
 * Wraps wide-character Windows and C runtime file calls so callers can pass UTF-8 paths. Most
 * functions convert the path with WideFromUtf8 or WidePath, make one system call, and convert any
 * names returned to UTF-8 with Utf8FromWide.
 */
#include "platform/files.h"

#include <windows.h>

#include "platform/guards.h"
#include "platform/paths.h"
#include "platform/text.h"

std::FILE* OpenFileUtf8(const std::string& path, const char* mode) {
  return _wfopen(WideFromUtf8(path).c_str(), WideFromUtf8(mode).c_str());
}

bool DeleteFileUtf8(const std::string& path) { return DeleteFileW(WidePath(path).c_str()) != FALSE; }

std::wstring WidePath(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  // Short paths pass unchanged. "\\server\share\x", when too long, becomes
  // "\\?\UNC\server\share\x" by dropping one leading backslash.
  if (wide.size() <= kMaxPathLength) return wide;
  if (wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  if (wide.size() > 2 && wide[0] == L'\\' && wide[1] == L'\\' && wide[2] != L'?') return L"\\\\?\\UNC" + wide.substr(1);
  return wide;
}

std::optional<std::uint32_t> DirectoryEntrySize(const std::string& path) {
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileW(WideFromUtf8(path).c_str(), &data));
  if (!find) return std::nullopt;
  // nFileSizeHigh is ignored, so sizes of 4 GiB or more wrap.
  return static_cast<std::uint32_t>(data.nFileSizeLow);
}

std::string OwnModulePath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the name was cut off, so it counts as failure.
  if (length == 0 || length >= MAX_PATH) return {};
  return Utf8FromWide(std::wstring_view(path, length));
}

std::string TempFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, path);
  // GetTempPathW returns the size it needs when the buffer is too small, so a length at or above
  // MAX_PATH is a failure.
  if (length == 0 || length >= MAX_PATH) return {};
  return Utf8FromWide(std::wstring_view(path, length));
}

bool ForEachDirectoryEntry(const std::string& pattern,
                           const std::function<void(const std::string& name, bool folder)>& visit) {
  WIN32_FIND_DATAW data;
  FindHandle find(FindFirstFileW(WideFromUtf8(pattern).c_str(), &data));
  if (!find) return false;
  do {
    visit(Utf8FromWide(data.cFileName), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (FindNextFileW(find.get(), &data));
  return true;
}

bool RemoveFolderUtf8(const std::string& path) { return RemoveDirectoryW(WideFromUtf8(path).c_str()) != FALSE; }

bool SamePathIgnoringCase(const std::string& left, const std::string& right) {
  const std::wstring a = WideFromUtf8(left);
  const std::wstring b = WideFromUtf8(right);
  // Passing TRUE makes the comparison ordinal and case-insensitive, without locale rules.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}
