#pragma once
// Payload archive extraction: writes every file of the archive below the
// destination, creates the folders the names call for and opens them to the
// Users group, stamps every file with the script's date and writes the
// uninstall list. A file that did not exist is written in place; one that
// replaces an existing file (one in use included) is staged beside it, to
// be moved in by the commit of `InstallChanges` once all are written.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "etar/install_changes.h"

enum class ExtractStatus {
  kDone,
  kArchiveUnreadable,  // no archive stream was given, or reading it failed (`target` cut short)
  kTableRefused,       // the table or its files' data run past the archive, or it names a path outside the destination
  kPathTooLong,        // a target path would not fit in 259 characters
  kStopped,            // a file could not be created or written and the caller said stop
};

struct ExtractResult {
  ExtractStatus status = ExtractStatus::kDone;
  std::string detail;  // kTableRefused: why; kPathTooLong: the entry's name
  std::string target;  // kStopped: the file that could not be made; kArchiveUnreadable: the file cut short, if any
};

// Computes the file time from the script's date (local midnight; month
// counted from 0, year from 1900) and extracts.
ExtractResult ExtractPayload(std::FILE* archive, const std::string& destination, int dateMonth, int dateDay,
                             int dateYear, const std::optional<std::string>& uninstallListPath, const RetryFile& retry,
                             InstallChanges& changes);

// Extracts every file of the payload archive read from `archive` (a binary
// stream, read from its start; the caller closes it) below `destination`,
// stamping each with `fileTime` (100 ns since 1601), then writes the
// uninstall list (when a path is given) naming every file. The whole table
// is checked before any file is written, and so is the archive's length
// against the sizes it declares. Every change is recorded in `changes`
// first: new folders, files written in place, files staged beside the ones
// they replace. Each target is written with sharing for reading only, so
// no other writer mixes its bytes in. An existing file that cannot be
// written in place is in use: unless it can be moved aside at the commit
// (tried ten times silently, then as `retry` says), extraction stops
// there; a file that cannot be written whole is handed to `retry` at once.
// On any status but kDone the caller rolls `changes` back.
ExtractResult ExtractArchive(std::FILE* archive, const std::string& destination, std::int64_t fileTime,
                             const std::optional<std::string>& uninstallListPath, const RetryFile& retry,
                             InstallChanges& changes);

// A target that cannot be created or replaced as it is: logs the WARNING
// "Creating file ... failed.  Moving previous file and trying again.", then
// calls `attempt` with the names "<target>.old", then (after the WARNING
// with the error `attempt` left in GetLastError) "<target>.old0",
// "<target>.old1", ...: ten attempts 100 ms apart, then one each time
// `retry` says so. Returns the name the attempt succeeded with; none when
// `retry` said stop.
std::optional<std::string> RetryMovedAside(const std::string& target,
                                           const std::function<bool(const std::string& aside)>& attempt,
                                           const RetryFile& retry);

// Grants the Users group full control of `directoryPath`, inherited below.
bool SetDirectoryPermissions(const std::string& directoryPath);
