/*
 * Shared helpers for the Windows tests: they turn UTF-8 paths into wide native paths, run the
 * wintool helper as a child process and capture its output, read and write files, and read
 * registry values and shell links back. ReadRaw feeds the registry overload of ReadText.
 * Utf16Bytes and AnsiBytes build byte strings to compare against RawValue::bytes. StartTestLog
 * must run before TestLog, because it records the log's length in a file-scoped offset that
 * TestLog cuts from.
 */
#include "windows_test_support.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "log/setup_log.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"

namespace windows_test {

namespace fs = std::filesystem;

// Converting through WideFromUtf8 first means non-ASCII UTF-8 names reach the filesystem as UTF-16
// and do not pass through the ANSI code page.
fs::path Native(const std::string& path) { return fs::path(WideFromUtf8(path)); }

// The path is resolved from this process's own module path, so it does not depend on the current
// directory.
fs::path LoopbackInstaller() { return Native(OwnModulePath()).parent_path() / "QuenlithSetup-loopback.exe"; }

ToolRun RunWintool(const std::vector<std::string>& args) {
  // The exit code stays ~0u and the output stays empty when the pipe cannot be made or the process
  // does not start.
  ToolRun run{~0u, {}};
  // The program path is quoted so that a folder with spaces stays one token; each argument is
  // quoted the same way below.
  std::wstring command = L"\"" + (Native(OwnModulePath()).parent_path() / "wintool.exe").wstring() + L"\"";
  for (const std::string& arg : args) command += L" \"" + WideFromUtf8(arg) + L"\"";
  // The pipe handles are inheritable so that the child can write to the write end.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  // Only the write end is meant for the child, so the read end loses inheritance.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  const bool started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The parent closes its copy of the write end at once; while it held one, ReadFile would never
  // see the pipe end after the child exits.
  CloseHandle(writeEnd);
  if (started) {
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) run.output.append(buffer, got);
    // The pipe is drained before waiting, so a child that fills the pipe buffer cannot block both
    // processes.
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return run;
}

std::string ReadText(const std::string& path) {
  // For a missing file the stream fails and nothing is inserted, so the result is empty; binary
  // mode keeps CRLF bytes as they are.
  std::ifstream in(Native(path), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteText(const std::string& path, const std::string& text) {
  // Parent folders are created first; existing ones are left alone.
  fs::create_directories(Native(path).parent_path());
  // The temporary stream truncates the file, and binary mode keeps "\n" from becoming "\r\n".
  std::ofstream(Native(path), std::ios::binary) << text;
}

bool Exists(const std::string& path) { return fs::exists(Native(path)); }

// The trailing backslash lets a caller append a file name directly.
std::string FolderOf(int csidl) { return ShellFolderPath(csidl, nullptr).value_or("<none>") + "\\"; }

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search resumes at at + 1 rather than past the match, so overlaps count: Count("aaa", "aa")
  // finds 0 and 1, giving 2. An empty part matches at every position 0..size, giving size + 1.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::optional<RawValue> ReadRaw(HKEY root, const std::string& key, const std::string& name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, WideFromUtf8(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return std::nullopt;
  RawValue value;
  DWORD size = 0;
  const std::wstring wideName = WideFromUtf8(name);
  // A null name queries the key's default value.
  const wchar_t* valueName = name.empty() ? nullptr : wideName.c_str();
  // The first call passes no buffer and only learns the type and the size in bytes, including any
  // stored terminator.
  LSTATUS status = RegQueryValueExW(handle, valueName, nullptr, &value.type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    value.bytes.resize(size);
    status = RegQueryValueExW(handle, valueName, nullptr, &value.type, reinterpret_cast<BYTE*>(value.bytes.data()),
                              &size);
  }
  // The key is closed before the status is checked, so no path leaks the handle.
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

std::string Utf16Bytes(const std::string& text, bool terminated) {
  // The terminator is one extra wchar_t (2 bytes on Windows), so "ab" terminated gives 6 bytes.
  const std::wstring wide = WideFromUtf8(text) + (terminated ? std::wstring(1, L'\0') : std::wstring());
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

std::string AnsiBytes(const std::string& text) {
  const std::wstring wide = WideFromUtf8(text);
  // The buffer holds twice the UTF-16 count plus one, enough for double-byte code pages. The
  // length is passed explicitly, so no terminator is written. A failed conversion returns 0 and
  // leaves the result empty.
  std::string bytes(wide.size() * 2 + 1, '\0');
  bytes.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                                            bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                                            nullptr)));
  return bytes;
}

std::optional<std::string> ReadText(HKEY root, const std::string& key, const std::string& name) {
  const std::optional<RawValue> raw = ReadRaw(root, key, name);
  if (!raw || raw->type != REG_SZ) return std::nullopt;
  // An odd trailing byte is dropped by the division.
  std::wstring wide(raw->bytes.size() / 2, L'\0');
  std::memcpy(wide.data(), raw->bytes.data(), wide.size() * 2);
  while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
  return Utf8FromWide(wide);
}

bool KeyExists(HKEY root, const std::string& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, WideFromUtf8(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// The result is ignored, so an absent key passes silently.
void DeleteTree(HKEY root, const std::string& key) { RegDeleteTreeW(root, WideFromUtf8(key).c_str()); }

std::optional<LinkFields> ReadLink(const std::string& path) {
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return std::nullopt;
  IPersistFile* file = nullptr;
  std::optional<LinkFields> fields;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(WideFromUtf8(path).c_str(), STGM_READ))) {
    wchar_t text[1024];
    // The fields exist once the file loads, so a getter that fails leaves only its own field
    // empty.
    fields.emplace();
    // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
    if (SUCCEEDED(link->GetPath(text, 1024, nullptr, SLGP_RAWPATH))) fields->target = Utf8FromWide(text);
    if (SUCCEEDED(link->GetArguments(text, 1024))) fields->arguments = Utf8FromWide(text);
    if (SUCCEEDED(link->GetDescription(text, 1024))) fields->description = Utf8FromWide(text);
    if (SUCCEEDED(link->GetWorkingDirectory(text, 1024))) fields->workingDirectory = Utf8FromWide(text);
    if (SUCCEEDED(link->GetIconLocation(text, 1024, &fields->iconIndex))) fields->iconPath = Utf8FromWide(text);
  }
  // file is null when QueryInterface failed; link is always released.
  if (file != nullptr) file->Release();
  link->Release();
  return fields;
}

namespace {
// Byte offset into the log file where the current test's output begins.
std::size_t gLogStart = 0;
}  // namespace

void StartTestLog() {
  gSetupLog.Enable();
  LOG_NORMAL("Test starts.");
  // The length is taken after the marker is logged, so TestLog does not include "Test starts.".
  gLogStart = ReadText(gSetupLog.LogPath()).size();
}

std::string TestLog() {
  const std::string text = ReadText(gSetupLog.LogPath());
  // When the log is now shorter than the mark, the result is empty, and substr is never called
  // with a position past the end.
  return gLogStart <= text.size() ? text.substr(gLogStart) : std::string();
}

}  // namespace windows_test
