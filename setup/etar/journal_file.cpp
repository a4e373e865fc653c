#include "etar/journal_file.h"

#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

bool MoveTo(HANDLE file, std::int64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

JournalFile::Status JournalFile::Open(const std::string& destination, std::optional<JournalFile>& opened,
                                      unsigned long& error) {
  const std::optional<std::string> path = JoinPath(destination, std::string(journal::kFileName));
  if (!path) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return Status::kFailed;
  }
  // Writing and deleting, shared for reading only: a second run asking the
  // same meets a sharing violation for as long as this handle lives.
  const HANDLE handle = CreateFileW(WidePath(*path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    // A journal being deleted by its run refuses every open until it is gone.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? Status::kHeld : Status::kFailed;
  }
  opened.emplace(JournalFile(*path, handle));
  return Status::kOpened;
}

std::vector<journal::Record> JournalFile::Read() const {
  std::string bytes;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(handle_.get(), &size) || size.QuadPart > (64 << 20) || !MoveTo(handle_.get(), 0)) return {};
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  DWORD got = 0;
  if (!bytes.empty() && !ReadFile(handle_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr))
    return {};
  bytes.resize(got);
  MoveTo(handle_.get(), static_cast<std::int64_t>(bytes.size()));
  return journal::Decode(bytes);
}

bool JournalFile::Reset() {
  return MoveTo(handle_.get(), 0) && SetEndOfFile(handle_.get()) && FlushFileBuffers(handle_.get());
}

bool JournalFile::Append(const journal::Record& record, bool throughToDisk) {
  const std::string bytes = journal::Encode(record);
  LARGE_INTEGER end = {}, none = {};
  if (!SetFilePointerEx(handle_.get(), none, &end, FILE_END)) return false;
  if (!WriteAll(handle_.get(), bytes.data(), bytes.size())) {
    // Cut back to the last whole record, so that later ones still read.
    const DWORD error = GetLastError();
    if (MoveTo(handle_.get(), end.QuadPart)) SetEndOfFile(handle_.get());
    SetLastError(error);
    return false;
  }
  return !throughToDisk || FlushFileBuffers(handle_.get());
}

bool JournalFile::Delete() {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  const bool deleted =
      SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
  handle_.reset();
  return deleted;
}
