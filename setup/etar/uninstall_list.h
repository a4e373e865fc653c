#pragma once
// The uninstall list ("uninstall.ini" in the destination, section
// "Uninstall"): how many files the archive holds, then one "File%03d" key per
// file installed, in archive order. An older, longer list keeps its surplus
// keys; readers go by "NumFiles". A new list is written in UTF-16LE with a
// byte-order mark, which the system's profile functions then keep, so that
// every name survives; lists of earlier versions (ANSI) are read as they
// are, and stay ANSI while every name fits the ANSI code page.

#include <string>
#include <utility>
#include <vector>

// Gathers keys for the list and writes them in one go. Writing each key
// through the system rewrites the whole file, so that a long list costs
// time in the square of its length; here the file is written whole with
// the bytes that writing the keys one by one through the system would have
// left (on a new list, a list begun with a byte-order mark). A list whose
// existing text the system would rewrite in its own way, or a value it
// would change, is written key by key through the system instead.
class UninstallListWriter {
 public:
  // Starts from the list at `listPath` as it is when written (none: a new list).
  explicit UninstallListWriter(std::string listPath) : listPath_(std::move(listPath)) {}

  // Records "NumFiles" = `count`.
  void RecordFileCount(int count);
  // Records "File%03d" (`index`, at least three digits) = `path`.
  void RecordInstalledFile(int index, const std::string& path);
  // Records any other key of the section (the choices written after the files).
  void RecordValue(const std::string& key, const std::string& value);

  // Writes the list with every key recorded to `outputPath`: the list itself,
  // or a new file that is to take its place (an existing file there is
  // rewritten). False when it cannot be written (the Windows error is left
  // in GetLastError).
  bool WriteTo(const std::string& outputPath) const;

 private:
  std::string listPath_;
  std::vector<std::pair<std::string, std::string>> writes_;  // key, value (UTF-8), in order
};

// Appends the "File%03d" values of a list (ANSI or UTF-16LE) to `list`, for
// indices below its "NumFiles"; a missing value reads "NULL".
void ReadUninstallList(const std::string& listPath, std::vector<std::string>& list);
