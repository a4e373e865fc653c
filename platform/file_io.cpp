/*
 * Writes a buffer through a Windows file handle in pieces of at most 1 GiB until every byte is
 * written.
 */
#include "platform/file_io.h"

#include <algorithm>

bool WriteAll(HANDLE file, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    DWORD done = 0;
    if (!WriteFile(file, next, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &done, nullptr)) return false;
    // A successful write of zero bytes would otherwise loop forever.
    if (done == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    next += done;
    size -= done;
  }
  return true;
}
