#pragma once
// Where `try --interrupt` cuts a run: after a given "Installing file" line
// of the setup log the run writes (the installer writes and flushes its log
// line by line, so a line read is a file begun).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace quenlith_try {

// Counts the "Installing file" lines of the setup log a run writes on the
// prefix's desktop: the first log there that was not there when this was made.
class InstallingLines {
 public:
  explicit InstallingLines(const std::filesystem::path& desktop);

  // The lines counted so far, after reading what the log gained since the
  // last call (nothing before the log appears).
  std::uint64_t Count();

 private:
  std::filesystem::path desktop_;
  std::set<std::string> before_;
  std::ifstream log_;
  std::string partial_;  // the start of a line whose end is not written yet
  std::uint64_t count_ = 0;
};

// The "Installing file" lines of a whole setup log.
std::uint64_t InstallingLinesIn(const std::string& log);

// The line a cut comes after when none is given: drawn from 1 to `lines`
// (at least 1) with `seed`, the same line for the same seed.
int DrawCutLine(std::uint64_t lines, std::uint64_t seed);

}  // namespace quenlith_try
