/*
 * Turns the result of each failed stage into the run's outcome: an ERROR line in the setup log,
 * for most failures a message box, and the exit code the caller returns. The split, decompression,
 * extraction and claim results each pass through a switch on their status, which returns
 * kExitSuccess only for the completed status. ConcludePayloadSplit and ConcludeTemporaryFiles wrap
 * these for the install sequence. ConcludeRun adds a closing ERROR line when nothing earlier
 * logged one. EndRunFromInstallThread ends the process from the install thread once the background
 * reports and the log are closed.
 */
#include "install/outcomes.h"

#include <cstdio>

#include "messages/exit_codes.h"
#include "log/setup_log.h"
#include "messages/messages.h"
#include "report/report.h"
#include "formats/layout.h"

namespace {

// Shared by two claim failures, kUnusable and kNotRecovered, which differ only in their log lines.
constexpr const char* kDestinationChangesMessage =
    "Setup was unable to change the installation folder safely, please check its permissions and try again.";

// The three numbers in parentheses are the offset that was read, the offset that was expected and
// the index of the failed section. When no end marker is found, the caller passes 0 for the first
// and the last. Each value is cast to int to match the %d conversions.
void ShowInvalidSetupFile(std::uint32_t first, std::uint32_t expected, std::uint32_t index) {
  char text[256];
  std::snprintf(text, sizeof text, "The setup file does not appear to be valid, please re-download (%d:%d:%d)",
                static_cast<int>(first), static_cast<int>(expected), static_cast<int>(index));
  SetupMessageBox(nullptr, text, kInvalidSetupCaption, MB_OK);
}

}  // namespace

// Only kOpenFailed ends without a box; it logs both file handles and both paths. Every status
// except kCopied returns kExitFailure.
ExitCode ConcludeSplit(const SplitResult& result, const std::string& inputPath, const std::string& outputPath,
                       std::uint32_t expectedOffset) {
  switch (result.status) {
    case SplitStatus::kOpenFailed:
      LOG_ERROR("Input or output file failure ({}, {}) for \"{}\" and \"{}\".", result.input, result.output, inputPath,
                outputPath);
      break;
    case SplitStatus::kNoEndMarker:
      // No signature size was read in this case, so the line shows the search window and 0 in its
      // place.
      LOG_ERROR("Unable to locate signature size ({}:{}).", layout::kMarkerSearchWindow, 0);
      ShowInvalidSetupFile(0, expectedOffset, 0);
      break;
    case SplitStatus::kOffsetMismatch:
      LOG_ERROR("Error during configuration check ({}:{}).", result.readOffset, expectedOffset);
      // kBrokenChain also arrives here, because SplitSetupFile maps it to kOffsetMismatch, so the
      // index names the section whose check failed.
      ShowInvalidSetupFile(result.readOffset, expectedOffset, result.failedIndex);
      break;
    case SplitStatus::kWriteFailed:
      LOG_ERROR("Unable to write \"{}\" ({} bytes written).", outputPath, result.written);
      SetupMessageBox(nullptr, kTemporaryFilesMessage, kSetupErrorCaption, MB_OK);
      break;
    case SplitStatus::kCopied:
      return kExitSuccess;
  }
  return kExitFailure;
}

// Each status gets its own exit code. kNotBzip2 gives kExitFailure. I/O errors and lack of memory
// give kExitDecompressIo, which the tests expect as 1. CRC errors and truncation give
// kExitDecompressData, expected as 2. Library and internal errors give kExitDecompressLibrary. The
// last three cases show no box and only log.
ExitCode ConcludeDecompression(const DecompressResult& result) {
  switch (result.status) {
    case DecompressStatus::kDone:
      return kExitSuccess;
    case DecompressStatus::kNotBzip2:
      LOG_ERROR("Decompression failed - the setup file does not appear to be valid.");
      SetupMessageBox(nullptr, kInvalidSetupMessage, kInvalidSetupCaption, MB_OK);
      return kExitFailure;
    case DecompressStatus::kIoError:
      LOG_ERROR("I/O error while decompressing (errno {}).", result.errorNumber);
      SetupMessageBox(nullptr, kTemporaryFilesMessage, kSetupErrorCaption, MB_OK);
      return kExitDecompressIo;
    case DecompressStatus::kDataError:
      LOG_ERROR("Data integrity (CRC) error while decompressing - the setup file is corrupt.");
      SetupMessageBox(nullptr, kInvalidSetupMessage, kInvalidSetupCaption, MB_OK);
      return kExitDecompressData;
    case DecompressStatus::kTruncated:
      LOG_ERROR("Compressed data ended unexpectedly - the setup file is truncated or corrupt.");
      SetupMessageBox(nullptr, kInvalidSetupMessage, kInvalidSetupCaption, MB_OK);
      return kExitDecompressData;
    case DecompressStatus::kOutOfMemory:
      LOG_ERROR("Out of memory while decompressing.");
      return kExitDecompressIo;
    case DecompressStatus::kLibraryConfig:
      LOG_ERROR("Decompression library configuration error.");
      return kExitDecompressLibrary;
    case DecompressStatus::kInternalError:
      LOG_ERROR("Internal decompression error: {}.", result.where);
      return kExitDecompressLibrary;
  }
  // Reached only for a status value outside the enumerators; it is treated as a library fault.
  return kExitDecompressLibrary;
}

ExitCode ConcludeExtraction(const ExtractResult& result, const std::string& archivePath,
                            const std::string& destination) {
  // kStopped logs the file that could not be created and shows no box of its own. Every status
  // except kDone returns kExitFailure.
  switch (result.status) {
    case ExtractStatus::kDone:
      return kExitSuccess;
    case ExtractStatus::kArchiveUnreadable:
      LOG_ERROR("Unable to read the payload archive \"{}\".", archivePath);
      SetupMessageBox(nullptr, kTemporaryFilesMessage, kSetupErrorCaption, MB_OK);
      break;
    case ExtractStatus::kTableRefused:
      LOG_ERROR("The payload archive cannot be installed: {}.", result.detail);
      SetupMessageBox(nullptr, kInvalidSetupMessage, kInvalidSetupCaption, MB_OK);
      break;
    case ExtractStatus::kPathTooLong:
      // 259 is MAX_PATH, which is 260, less the terminating null.
      LOG_ERROR("The path of \"{}\" below \"{}\" is longer than 259 characters.", result.detail, destination);
      SetupMessageBox(nullptr,
                      "The destination folder's path is too long for the files of this package, please choose a "
                      "shorter one.",
                      kSetupErrorCaption, MB_OK);
      break;
    case ExtractStatus::kStopped:
      LOG_ERROR("Exiting, unable to create file \"{}\".", result.target);
      break;
  }
  return kExitFailure;
}

// `error` appears only in the kUnusable line. The other statuses ignore it.
ExitCode ConcludeClaim(ClaimStatus status, unsigned long error, const std::string& destination) {
  switch (status) {
    case ClaimStatus::kClaimed:
      return kExitSuccess;
    case ClaimStatus::kBusy:
      LOG_ERROR("Exiting, another installation into \"{}\" did not finish.", destination);
      SetupMessageBox(nullptr,
                      "Another installation of Quenlith into this folder is still running, please try again when it "
                      "has finished.",
                      kSetupErrorCaption, MB_OK);
      break;
    case ClaimStatus::kUnusable:
      LOG_ERROR("Unable to open the installation journal in \"{}\" (Error code {}).", destination, error);
      SetupMessageBox(nullptr, kDestinationChangesMessage, kSetupErrorCaption, MB_OK);
      break;
    case ClaimStatus::kNotRecovered:
      LOG_ERROR("Exiting, an earlier installation into \"{}\" could not be completed or undone.", destination);
      SetupMessageBox(nullptr, kDestinationChangesMessage, kSetupErrorCaption, MB_OK);
      break;
  }
  return kExitFailure;
}

// Only a failure marked as a write produces the ERROR line, which carries the target and the
// system error code. A full disk, for example, logs error code 112. The function returns true only
// for IDRETRY; any other answer returns false, Cancel included.
bool AskToRetryFile(const FileFailure& failure) {
  if (failure.writing) LOG_ERROR("Writing file \"{}\" failed.  Error code {}.", failure.target, failure.error);
  const std::string text = "An error occured while trying to create a file (" + failure.target +
                           ").  Please check for available disk space/permissions.  If you had a previous version of "
                           "Quenlith running recently, it may be closing, so try again.  Sorry.";
  return SetupMessageBox(nullptr, text, "Error occurred during quenlith installation.", MB_RETRYCANCEL, IDCANCEL) ==
         IDRETRY;
}

ExitCode ConcludePayloadSplit(const SplitResult& result, const std::string& package, const std::string& outputPath,
                              std::uint32_t expectedOffset) {
  // Called for its log line and box only. Its code is dropped because the sequence always fails
  // here.
  ConcludeSplit(result, package, outputPath, expectedOffset);
  LOG_ERROR("Exiting, error during split.");
  return kExitFailure;
}

ExitCode ConcludeTemporaryFiles() {
  SetupMessageBox(nullptr, kTemporaryFilesMessage, kSetupErrorCaption, MB_OK);
  return kExitFailure;
}

ExitCode ConcludeRun(ExitCode code) {
  // An installed copy as new or newer ends the run as planned: nothing failed.
  const bool failed = code != kExitSuccess && code != kExitUpToDate;
  // ErrorsSeen keeps a run from getting a second explanation. A run that fails with -4 before any
  // ERROR line, for example, gets "Setup is exiting with code -4: ..." with the meaning text.
  if (failed && !gSetupLog.ErrorsSeen())
    LOG_ERROR("Setup is exiting with code {}: {}.", static_cast<int>(code), ExitCodeFailureMeaning(code));
  return code;
}

// The order matters. Reports finish first, ConcludeRun then writes its line, and the log is closed
// before ExitProcess ends the whole process directly from this thread.
void EndRunFromInstallThread(ExitCode code) {
  FinishBackgroundReports();
  ConcludeRun(code);
  gSetupLog.Close();
  ExitProcess(static_cast<UINT>(code));
}
