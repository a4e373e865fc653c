#pragma once
// The journal an installation keeps in its destination while it changes it:
// an append-only file of records, each framed by its length and a CRC-32,
// so that a file cut at any byte reads back as the records written whole
// before the cut and nothing else. Recorded before the change it names
// (write-ahead), a record lets the next run put the destination back as it
// was, or finish what the cut run began. Needs no Windows API.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

// The journal's file name in the destination, and the reserved ending of
// every name a run writes there for itself (journal and staged files). The
// package builder and the installer refuse payload names with a component
// of that ending, so no package can install a file under such a name.
inline constexpr std::string_view kReservedEnding = "~qsetup";
inline constexpr std::string_view kFileName = "quenlith.journal~qsetup";

// True when `component` (one name, no backslash) ends in kReservedEnding, letter case ignored.
bool IsReservedName(std::string_view component);

enum class Kind : char {
  kRun = 'H',       // first record: `path` the format ("1"), `other` the run's id
  kFolder = 'F',    // `path` is a folder the run created; everything in it is the run's
  kNewFile = 'N',   // `path` did not exist and is about to be created by the run
  kKept = 'K',      // `path`, recorded new, existed after all: it is not the run's
  kStaged = 'S',    // `path` is replaced by `other`, a staged file beside it, at the commit
  kCommit = 'C',    // every staged file is written whole; the commit begins
  kAside = 'A',     // `path` is about to be moved aside to `other` ("": it was gone) and its staged file moved in
  kRollback = 'R',  // the commit failed; what it moved is being put back
  kDone = 'D',      // the commit is complete; only moved-aside files remain to delete
};

struct Record {
  Kind kind = Kind::kRun;
  std::string path;
  std::string other;
  bool locked = false;  // kStaged: the target could not be written in place (in use)

  bool operator==(const Record&) const = default;
};

// The record's bytes: 4-byte length and 4-byte CRC-32 of the body (both
// little-endian), then the body: kind, flags, and the two texts each after
// a 2-byte length. Texts longer than 65,535 bytes are cut.
std::string Encode(const Record& record);

// The records written whole at the start of `bytes`, in order: reading
// stops at the first record that is cut short, fails its CRC or does not
// parse, and at any record that follows a journal without its kRun first.
std::vector<Record> Decode(std::string_view bytes);

// CRC-32 (the ISO-HDLC polynomial, reflected) of `bytes`.
std::uint32_t Crc32(std::string_view bytes);

// What a run had done when its journal ended.
enum class Phase {
  kWriting,      // files written in place or staged; nothing earlier touched: roll back
  kCommitting,   // the commit had begun: every staged file is whole; roll forward
  kRollingBack,  // the commit failed and was being undone: roll back
  kDone,         // complete: only moved-aside files to delete
};

struct StagedFile {
  std::string target;
  std::string staging;
  bool locked = false;
  std::optional<std::string> aside;  // the last kAside for the target: where its earlier file went ("": nowhere)

  bool operator==(const StagedFile&) const = default;
};

struct Plan {
  Phase phase = Phase::kWriting;
  std::vector<std::string> folders;   // created by the run, in creation order
  std::vector<std::string> newFiles;  // created by the run outside those folders, in order
  std::vector<StagedFile> staged;     // in order; a target staged again keeps its first place
};

// The plan of a journal's records.
Plan PlanOf(const std::vector<Record>& records);

// True when every path `plan` names lies below `destination` (a folder
// path ending in a backslash; ASCII letters compared without case) with no
// "." or ".." component, each staging file is named as its target with a
// suffix of the run's own ending in kReservedEnding, and each moved-aside
// name is its target's with ".old" and digits. A journal that names
// anything else was not written by a run into this destination, and
// nothing of it may be acted on (the destination is open to every user).
bool Confined(const Plan& plan, std::string_view destination);

}  // namespace journal
