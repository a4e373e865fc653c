#pragma once
// The journal file in a destination (format in formats/journal.h). The run
// that writes it holds it open from its first change there to its end,
// shared for reading only, so that no other run can write, rename or delete
// it meanwhile. So a journal another run can open for writing was left by
// a run that has ended (a cut, a crash), and one it cannot open belongs to
// a run still alive.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/journal.h"
#include "platform/guards.h"

class JournalFile {
 public:
  enum class Status {
    kOpened,  // opened (created when missing); held until this object goes
    kHeld,    // another run holds it
    kFailed,  // it cannot be opened or made (the Windows error in `error`)
  };

  // Opens, or creates, the journal of `destination` (a folder path).
  static Status Open(const std::string& destination, std::optional<JournalFile>& opened, unsigned long& error);

  JournalFile(JournalFile&&) = default;
  JournalFile& operator=(JournalFile&&) = default;
  // Closes the journal; a journal not deleted stays for the next run.
  ~JournalFile() = default;

  const std::string& Path() const { return path_; }

  // The records written whole at its start (those a run that ended left).
  std::vector<journal::Record> Read() const;

  // Empties it, through to the disk, for a new run.
  bool Reset();

  // Appends `record`; it is in the system's hands when this returns, so it
  // outlives the process, and with `throughToDisk` on the disk itself.
  // False when it could not be written whole (the Windows error is left in
  // GetLastError).
  bool Append(const journal::Record& record, bool throughToDisk = false);

  // Puts what was appended so far on the disk itself.
  bool Flush() { return FlushFileBuffers(handle_.get()) != FALSE; }

  // Deletes the file and closes it: what it recorded is finished.
  bool Delete();

 private:
  JournalFile(std::string path, HANDLE handle) : path_(std::move(path)), handle_(handle) {}
  std::string path_;
  FileHandle handle_;
};
