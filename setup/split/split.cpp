/*
 * Copies one section of the setup package into an output handle. The package is opened as a stdio
 * stream and the handle is wrapped, so split::SplitSection can read and write through its Input
 * and Output interfaces. The shared core's outcome is then mapped onto SplitResult for
 * ConcludeSplit. Signature size is logged only when the core got far enough to read it.
 */
#include "split/split.h"

#include <cstdio>

#include "platform/file_io.h"
#include "platform/files.h"
#include "log/setup_log.h"
#include "formats/layout.h"
#include "formats/split_core.h"

namespace {

class FileInput : public split::Input {
 public:
  explicit FileInput(std::FILE* file) : file_(file) {}
  // Uses _fseeki64, so offsets past 2 GiB are reachable. Any nonzero return counts as failure.
  bool Seek(std::uint64_t offset) override { return _fseeki64(file_, static_cast<__int64>(offset), SEEK_SET) == 0; }
  // Returns the count of bytes actually read, which is short at end of file or on an error.
  std::size_t Read(void* buffer, std::size_t size) override { return std::fread(buffer, 1, size, file_); }

 private:
  std::FILE* file_;
};

// Unbuffered, so each write's result says whether its bytes reached the file.
class HandleOutput : public split::Output {
 public:
  explicit HandleOutput(HANDLE file) : file_(file) {}
  bool Write(const void* data, std::size_t size) override { return WriteAll(file_, data, size); }

 private:
  HANDLE file_;
};

}  // namespace

SplitResult SplitSetupFile(const std::string& inputPath, HANDLE output, std::uint32_t expectedOffset, bool checkOffset,
                           std::uint32_t sectionIndex) {
  SplitResult failure;
  const FileStream package{OpenFileUtf8(inputPath, "rb")};
  if (!package) {
    failure.status = SplitStatus::kOpenFailed;
    failure.output = output;
    return failure;
  }
  std::FILE* input = package.get();
  // A size that cannot be read becomes 0 and is passed on to the core as is.
  const std::uint64_t fileSize = DirectoryEntrySize(inputPath).value_or(0);
  LOG_NORMAL("Digital signatures enabled.");

  FileInput in(input);
  HandleOutput out(output);
  const split::Result result = split::SplitSection(in, fileSize, out, expectedOffset, checkOffset, sectionIndex);

  switch (result.outcome) {
    case split::Outcome::kNoEndMarker:
      failure.status = SplitStatus::kNoEndMarker;
      return failure;
    case split::Outcome::kOffsetMismatch:
    case split::Outcome::kBrokenChain:
      LOG_NORMAL("Signature size is {} bytes.", result.signatureSize);
      failure.status = SplitStatus::kOffsetMismatch;
      failure.readOffset = result.readOffset;
      failure.failedIndex = result.failedIndex;
      return failure;
    case split::Outcome::kCopied:
      LOG_NORMAL("Signature size is {} bytes.", result.signatureSize);
      // A copy can reach the end with failed writes. The bytes written up to that point are
      // reported for the log line.
      if (result.writeFailed) {
        failure.status = SplitStatus::kWriteFailed;
        failure.written = result.copied;
        return failure;
      }
      // The value-initialized result is what a copied section returns, here and past the switch.
      return {};
  }
  return {};
}
