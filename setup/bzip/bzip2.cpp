/*
 * Decompresses every bzip2 stream in one C stream into another by running decode::Decode over
 * adapters built on the streams' handles. FileSource reads the input at explicit offsets, and
 * FileSink gathers small writes into a 1 MiB buffer. Both record a failing call's errno in one
 * shared int, which FromCore copies into the result. DecompressStream closes both streams on every
 * path and reports the first failure among the decode, the input's close and the output's flush
 * and close.
 */
#include "bzip/bzip2.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "decode/bzip2_decode.h"
#include "platform/file_io.h"

namespace {

// The C runtime's errno for a failed system call: a full disk is reported
// as such, whatever the call.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

// The failure of the C runtime call just made.
DecompressResult IoFailure() {
  // errno is captured before GetLastError is read, and a full disk reported by either becomes
  // ENOSPC.
  int error = errno;
  const DWORD windowsError = GetLastError();
  if (windowsError == ERROR_DISK_FULL || windowsError == ERROR_HANDLE_DISK_FULL) error = ENOSPC;
  return {DecompressStatus::kIoError, error, {}};
}

// Writes through this handle bypass the stream's own buffer, which is why DecompressAll flushes
// the output before decoding.
HANDLE HandleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// The compressed file, read at offsets through its handle.
class FileSource : public decode::Source {
 public:
  FileSource(HANDLE file, std::uint64_t size, int& error) : file_(file), size_(size), error_(error) {}
  std::uint64_t Size() override { return size_; }
  bool ReadAt(std::uint64_t offset, char* into, std::size_t size) override {
    while (size > 0) {
      // Each piece gets its own OVERLAPPED holding the 64-bit offset split into two DWORDs, so
      // every read starts at an explicit position.
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD done = 0;
      // A zero-byte read counts as a failure, so a file shorter than requested cannot loop
      // forever.
      if (!ReadFile(file_, into, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &done, &at) || done == 0) {
        error_ = ErrnoOf(GetLastError());
        return false;
      }
      into += done;
      offset += done;
      size -= done;
    }
    return true;
  }

 private:
  HANDLE file_;
  std::uint64_t size_;
  int& error_;
};

// The archive file, written through its handle; small writes (the
// sequential loop's 5,000-byte pieces) are gathered first.
class FileSink : public decode::Sink {
 public:
  FileSink(HANDLE file, int& error) : file_(file), error_(error) { buffer_.reserve(kGather); }
  bool Write(const char* bytes, std::size_t size) override {
    // Gathered bytes are written first whenever the new piece would overflow the buffer, keeping
    // the output in order. A piece of 1 MiB or more then goes straight to the file. For example,
    // 900 KiB gathered plus a 200 KiB piece flushes the 900 KiB and then gathers the 200 KiB.
    if (buffer_.size() + size > kGather && !Flush()) return false;
    if (size >= kGather) return WriteThrough(bytes, size);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
  }
  bool Empty() override {
    // Gathered bytes are discarded, and the file is cut to zero length from its start.
    buffer_.clear();
    LARGE_INTEGER start = {};
    if (SetFilePointerEx(file_, start, nullptr, FILE_BEGIN) && SetEndOfFile(file_)) return true;
    error_ = ErrnoOf(GetLastError());
    return false;
  }
  // Writes what is gathered; false when that fails.
  bool Flush() {
    const bool written = WriteThrough(buffer_.data(), buffer_.size());
    // The buffer is cleared even when the write fails.
    buffer_.clear();
    return written;
  }

 private:
  static constexpr std::size_t kGather = 1u << 20;

  bool WriteThrough(const char* bytes, std::size_t size) {
    if (WriteAll(file_, bytes, size)) return true;
    error_ = ErrnoOf(GetLastError());
    return false;
  }

  HANDLE file_;
  int& error_;
  std::vector<char> buffer_;
};

DecompressResult FromCore(const decode::Result& result, int ioError) {
  DecompressResult outcome{result.status, 0, {}};
  if (result.status == DecompressStatus::kIoError) outcome.errorNumber = ioError;
  // An internal error carries a fixed location text.
  if (result.status == DecompressStatus::kInternalError) outcome.where = "decompress:unexpected error";
  return outcome;
}

// Every stream into the output; the streams stay open for the caller.
DecompressResult DecompressAll(std::FILE* input, std::FILE* output) {
  // Binary mode stops newline translation on both streams. The fflush moves bytes already in the
  // output stream's buffer to the file before handle writes follow them.
  if (_setmode(_fileno(output), _O_BINARY) == -1 || _setmode(_fileno(input), _O_BINARY) == -1 || std::ferror(input) ||
      std::ferror(output) || std::fflush(output) != 0)
    return IoFailure();
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(HandleOf(input), &size)) return {DecompressStatus::kIoError, ErrnoOf(GetLastError()), {}};
  // EIO stands when a failure sets nothing more specific. The source and sink hold this int by
  // reference, so it is declared before them.
  int ioError = EIO;
  FileSource source(HandleOf(input), static_cast<std::uint64_t>(size.QuadPart), ioError);
  FileSink sink(HandleOf(output), ioError);
  const decode::Result result = decode::Decode(source, sink);
  // Gathered bytes are flushed only after a successful decode; on any other status they are
  // dropped with the sink.
  if (result.status == decode::Status::kDone && !sink.Flush()) return {DecompressStatus::kIoError, ioError, {}};
  return FromCore(result, ioError);
}

}  // namespace

DecompressResult DecompressStream(std::FILE* input, std::FILE* output) {
  const DecompressResult result = DecompressAll(input, output);
  // On a decode failure, both streams are closed without checking the results and the decode's
  // status is returned.
  if (result.status != DecompressStatus::kDone) {
    std::fclose(input);
    std::fclose(output);
    return result;
  }
  // The input's error flag is read before fclose, because the stream cannot be queried after it is
  // closed.
  const bool inputFailed = std::ferror(input) != 0;
  if (std::fclose(input) != 0 || inputFailed) {
    const DecompressResult io = IoFailure();
    std::fclose(output);
    return io;
  }
  if (std::ferror(output) || std::fflush(output) != 0) {
    const DecompressResult io = IoFailure();
    std::fclose(output);
    return io;
  }
  // The output's close can still fail, since fclose writes out whatever the stream still buffers.
  if (std::fclose(output) != 0) return IoFailure();
  return {};
}
