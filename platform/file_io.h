#pragma once
// Writing through an open file handle.

#include <windows.h>

#include <cstddef>

// Writes all `size` bytes at `bytes` to `file` at its current position,
// going on after short writes (at most 1 GiB per call). False when a write
// fails or writes nothing; the Windows error is then left in GetLastError
// (ERROR_WRITE_FAULT when the system gave none), and some bytes may be written.
bool WriteAll(HANDLE file, const void* bytes, std::size_t size);
