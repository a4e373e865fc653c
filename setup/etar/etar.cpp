#include "etar/etar.h"

#include <windows.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <unordered_map>
#include <vector>

#include "etar/uninstall_list.h"
#include "formats/archive.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/guards.h"
#include "platform/pause.h"
#include "platform/permissions.h"
#include "log/setup_log.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "formats/layout.h"
#include "platform/text.h"

namespace {

// Large enough that a file costs few reads and writes, small enough that
// memory does not depend on the payload.
constexpr std::size_t kBlock = 1 << 20;

// Stamps the file still open for writing, after its last byte, so that it
// need not be opened again.
void SetFileTimes(HANDLE output, std::int64_t fileTime) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(fileTime);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(fileTime) >> 32);
  SetFileTime(output, &time, &time, &time);
}

// Opens a file of the run's own for writing as the C runtime's "wb" does
// (created or emptied), but without a C stream around the handle (under
// Wine each stream costs a further round trip to the server per file), and
// shared for reading only: a second writer at the same time meets it as a
// file in use instead of mixing its bytes in. `disposition` CREATE_NEW
// creates only a file that does not exist.
FileHandle OpenForWriting(const std::string& path, DWORD disposition = CREATE_ALWAYS) {
  return FileHandle(CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

// What is at a target before the run writes it.
enum class Existing { kNothing, kReplaceable, kInUse };

// Opens an existing target for writing without changing it: one that opens
// could be written in place; one that exists but does not is in use (a
// running program's module, a file held without sharing, read-only).
Existing Probe(const std::string& target) {
  const FileHandle file(CreateFileW(WidePath(target).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) return Existing::kReplaceable;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Existing::kNothing : Existing::kInUse;
}

// Whether `target` could be moved aside now (renamed: a loaded module can
// be, a file held without sharing cannot).
bool CanMoveAside(const std::string& target) {
  return FileHandle(CreateFileW(WidePath(target).c_str(), DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr))
      .get() != INVALID_HANDLE_VALUE;
}

struct TableEntry {
  archive::Entry entry;
  std::string target;
};

// Reads and checks the whole table before anything is written; a refusal is
// left in `refusal`.
std::vector<TableEntry> ReadTable(std::FILE* input, const std::string& destination, ExtractResult& refusal) {
  _fseeki64(input, 0, SEEK_END);
  const std::int64_t archiveSize = _ftelli64(input);
  _fseeki64(input, 0, SEEK_SET);
  unsigned char countBytes[archive::kCountSize] = {};
  const bool countRead = std::fread(countBytes, 1, sizeof countBytes, input) == sizeof countBytes;
  const auto count = static_cast<std::int32_t>(layout::ReadLe32(countBytes));
  auto refuse = [&refusal](ExtractStatus status, std::string detail) {
    refusal.status = status;
    refusal.detail = std::move(detail);
    return std::vector<TableEntry>();
  };
  if (const char* problem = archive::TableProblem(countRead ? count : 0, archiveSize < 0 ? 0 : archiveSize))
    return refuse(ExtractStatus::kTableRefused, problem);
  std::vector<TableEntry> table;
  table.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  std::uint64_t declared = 0;
  unsigned char field[archive::kEntrySize];
  for (std::int32_t i = 0; i < count; ++i) {
    if (std::fread(field, 1, sizeof field, input) != sizeof field)
      return refuse(ExtractStatus::kTableRefused, "the entry table is cut short");
    TableEntry item;
    const bool terminated = archive::DecodeEntry(field, item.entry);
    if (const char* problem = archive::EntryProblem(terminated, item.entry.name))
      return refuse(ExtractStatus::kTableRefused, "entry " + std::to_string(i) + " \"" + item.entry.name + "\": " + problem);
    const std::optional<std::string> target = JoinPath(destination, item.entry.name);
    if (!target) return refuse(ExtractStatus::kPathTooLong, item.entry.name);
    item.target = *target;
    declared += item.entry.size;
    table.push_back(std::move(item));
  }
  // A table that promises more data than follows it would leave a file cut short.
  const std::uint64_t dataSize = static_cast<std::uint64_t>(archiveSize) - archive::TableSize(count);
  if (declared > dataSize)
    return refuse(ExtractStatus::kTableRefused, "its files need " + std::to_string(declared) +
                                                    " bytes of data, the archive holds " + std::to_string(dataSize));
  return table;
}

// Creates the folders of an entry name that this run has not handled yet;
// each one that did not exist is recorded as the run's. False when the
// journal cannot be written.
bool CreateFolders(const std::string& destination, const std::string& name, std::set<std::string>& handled,
                   InstallChanges& changes) {
  for (std::size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1)) {
    // Fits: the whole target path was checked with the table.
    const std::string folder = *JoinFolder(destination, name.substr(0, at));
    if (!handled.insert(folder).second) continue;
    LOG_NORMAL("Creating directory \"{}\".", folder);
    if (CreateDirectoryW(WideFromUtf8(folder).c_str(), nullptr)) {
      if (!changes.RecordFolder(folder)) return false;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      LOG_WARNING("Creating directory \"{}\" failed.  Error code {}.", folder, GetLastError());
    }
    LOG_NORMAL("Setting directory permissions \"{}\".", folder);
    SetDirectoryPermissions(folder);
  }
  return true;
}

// Where a target's new bytes go: the target itself, or a staging file beside it.
struct Output {
  FileHandle file;
  std::string path;
};

// Opens the file `target`'s bytes are written to, recording it in `changes`
// first: in a folder the run created, or where nothing was, the target
// itself; over an existing file, a staging file beside it. `written` holds
// the targets written before (an archive may name one twice), which are the
// run's own. None, with `failure`, when the journal cannot be written or a
// file cannot be made and `retry` said stop.
std::optional<Output> OpenOutput(const std::string& target, InstallChanges& changes, const RetryFile& retry,
                                 std::unordered_map<std::string, std::string>& written, FileFailure& failure) {
  auto failed = [&failure, &target](bool writing) {
    failure = {target, GetLastError(), writing};
    return std::nullopt;
  };
  if (const auto known = written.find(target); known != written.end()) {
    if (FileHandle file = OpenForWriting(known->second)) return Output{std::move(file), known->second};
    return failed(false);
  }
  // A folder the run created holds nothing earlier, and is recorded whole.
  const bool inNewFolder = changes.InNewFolder(target);
  Existing existing = inNewFolder ? Existing::kNothing : Probe(target);
  if (existing == Existing::kNothing) {
    if (!inNewFolder && !changes.RecordNewFile(target)) return failed(true);
    FileHandle file = OpenForWriting(target, CREATE_NEW);
    if (!file && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
      // Made by someone else since it was looked for: replaced like any existing file.
      if (!inNewFolder && !changes.RecordKept(target)) return failed(true);
      existing = Probe(target);
    } else {
      if (!file && !RetryMovedAside(target, [&](const std::string&) {
            return static_cast<bool>(file = OpenForWriting(target, CREATE_NEW));
          }, retry))
        return failed(false);
      written.emplace(target, target);
      return Output{std::move(file), target};
    }
  }
  // An existing file in use is moved aside at the commit: it must be movable now.
  std::string aside = target + ".old";
  if (existing == Existing::kInUse) {
    const std::optional<std::string> movable =
        RetryMovedAside(target, [&target](const std::string&) { return CanMoveAside(target); }, retry);
    if (!movable) return failed(false);
    aside = *movable;
  }
  const std::optional<std::string> staging = changes.RecordStaged(target, existing == Existing::kInUse, aside);
  if (!staging) return failed(true);
  FileHandle file = OpenForWriting(*staging);
  while (!file) {
    if (!retry(FileFailure{target, GetLastError(), false})) return failed(false);
    file = OpenForWriting(*staging);
  }
  written.emplace(target, *staging);
  return Output{std::move(file), *staging};
}

}  // namespace

ExtractResult ExtractPayload(std::FILE* archive, const std::string& destination, int dateMonth, int dateDay,
                             int dateYear, const std::optional<std::string>& uninstallListPath, const RetryFile& retry,
                             InstallChanges& changes) {
  const std::time_t now = std::time(nullptr);
  std::tm date = {};
  localtime_s(&date, &now);
  date.tm_mday = dateDay;
  date.tm_mon = dateMonth;
  date.tm_year = dateYear;
  date.tm_hour = date.tm_min = date.tm_sec = 0;
  const auto seconds = static_cast<std::int32_t>(std::mktime(&date));
  const std::int64_t fileTime = static_cast<std::int64_t>(seconds) * 10000000 + 116444736000000000LL;
  return ExtractArchive(archive, destination, fileTime, uninstallListPath, retry, changes);
}

std::optional<std::string> RetryMovedAside(const std::string& target,
                                           const std::function<bool(const std::string& aside)>& attempt,
                                           const RetryFile& retry) {
  LOG_WARNING("Creating file \"{}\" failed.  Moving previous file and trying again.", target);
  const std::string moved = target + ".old";
  if (attempt(moved)) return moved;
  const DWORD error = GetLastError();
  LOG_WARNING("Creating file \"{}\" failed.  Error code {}.", target, error);
  for (int attempts = 0;; ++attempts) {
    if (attempts >= 10 && !retry(FileFailure{target, error, false})) return std::nullopt;
    const std::string aside = target + ".old" + std::to_string(attempts);
    if (attempt(aside)) return aside;
    Pause(100);
  }
}

namespace {

enum class CopyOutcome { kWhole, kArchiveEnded, kWriteFailed };

// Copies `size` bytes from the archive into `output` through `block`,
// stamps a file copied whole with `fileTime`, and closes it.
CopyOutcome CopyFile(std::FILE* input, FileHandle output, std::uint32_t size, std::int64_t fileTime,
                     std::vector<char>& block, DWORD& error) {
  std::uint32_t written = 0;
  CopyOutcome outcome = CopyOutcome::kWhole;
  while (written < size) {
    const std::size_t want = std::min<std::size_t>(block.size(), size - written);
    const std::size_t got = std::fread(block.data(), 1, want, input);
    if (!WriteAll(output.get(), block.data(), got)) {
      error = GetLastError();
      outcome = CopyOutcome::kWriteFailed;
      break;
    }
    written += static_cast<std::uint32_t>(got);
    if (got < want) {
      outcome = CopyOutcome::kArchiveEnded;
      break;
    }
  }
  if (outcome == CopyOutcome::kWhole) SetFileTimes(output.get(), fileTime);
  if (!CloseHandle(output.release()) && outcome == CopyOutcome::kWhole) {
    outcome = CopyOutcome::kWriteFailed;
    error = GetLastError();
  }
  return outcome;
}

ExtractResult Stopped(ExtractStatus status, const std::string& target) {
  ExtractResult result;
  result.status = status;
  result.target = target;
  return result;
}

// Writes the uninstall list naming every file of `table`, as a new or
// staged file like the others.
ExtractResult WriteUninstallList(const std::string& listPath, const std::vector<TableEntry>& table,
                                 InstallChanges& changes, const RetryFile& retry,
                                 std::unordered_map<std::string, std::string>& written) {
  UninstallListWriter list(listPath);
  list.RecordFileCount(static_cast<int>(table.size()));
  for (std::size_t index = 0; index < table.size(); ++index)
    list.RecordInstalledFile(static_cast<int>(index), table[index].target);
  while (true) {
    FileFailure failure;
    std::optional<Output> output = OpenOutput(listPath, changes, retry, written, failure);
    if (!output) return Stopped(ExtractStatus::kStopped, listPath);
    output->file.reset();
    if (list.WriteTo(output->path)) return {};
    if (!retry(FileFailure{listPath, GetLastError(), true})) return Stopped(ExtractStatus::kStopped, listPath);
  }
}

}  // namespace

ExtractResult ExtractArchive(std::FILE* archive, const std::string& destination, std::int64_t fileTime,
                             const std::optional<std::string>& uninstallListPath, const RetryFile& retry,
                             InstallChanges& changes) {
  ExtractResult result;
  std::FILE* input = archive;
  if (input == nullptr) {
    result.status = ExtractStatus::kArchiveUnreadable;
    return result;
  }
  const std::vector<TableEntry> table = ReadTable(input, destination, result);
  if (result.status != ExtractStatus::kDone) return result;

  std::vector<char> block(kBlock);
  std::set<std::string> handledFolders;
  std::unordered_map<std::string, std::string> written;  // target -> the file its bytes went to
  std::int64_t dataStart = _ftelli64(input);
  for (const TableEntry& item : table) {
    if (!CreateFolders(destination, item.entry.name, handledFolders, changes))
      return Stopped(ExtractStatus::kStopped, item.target);
    CopyOutcome outcome;
    // A file that could not be written whole is written again from its start, as long as `retry` says so.
    while (true) {
      FileFailure failure;
      std::optional<Output> output = OpenOutput(item.target, changes, retry, written, failure);
      if (!output) return Stopped(ExtractStatus::kStopped, item.target);
      LOG_NORMAL("Installing file \"{}\".", item.target);
      DWORD error = 0;
      outcome = CopyFile(input, std::move(output->file), item.entry.size, fileTime, block, error);
      if (outcome != CopyOutcome::kWriteFailed) break;
      if (!retry(FileFailure{item.target, error, true}) || _fseeki64(input, dataStart, SEEK_SET) != 0)
        return Stopped(ExtractStatus::kStopped, item.target);
    }
    // The length was checked with the table, so only a failing read ends the
    // data early; the file cut short is the run's own and goes with the rest.
    if (outcome == CopyOutcome::kArchiveEnded) return Stopped(ExtractStatus::kArchiveUnreadable, item.target);
    dataStart += item.entry.size;
    LOG_NORMAL("Setting file date.");
  }
  if (uninstallListPath) return WriteUninstallList(*uninstallListPath, table, changes, retry, written);
  return result;
}

bool SetDirectoryPermissions(const std::string& directoryPath) {
  const std::optional<PermissionFailure> failure = OpenFolderToUsers(directoryPath);
  if (!failure) return true;
  LOG_WARNING("{} failed for \"{}\" (Error code: {}).", failure->call, directoryPath, failure->error);
  return false;
}
