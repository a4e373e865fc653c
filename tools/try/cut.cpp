/*
 * Finds and reads the setup log a run writes. InstallingLines takes a snapshot of the log names
 * already on the desktop. Each Count call then opens the first new log once it appears and counts
 * the marked lines it has gained. InstallingLinesIn counts a whole log at once, and DrawCutLine
 * picks the line a cut comes after.
 */
#include "try/cut.h"

#include <algorithm>
#include <random>

namespace quenlith_try {
namespace fs = std::filesystem;

namespace {

constexpr char kLogPrefix[] = "Quenlith-setup-";
constexpr char kInstallingLine[] = "Installing file \"";

std::set<std::string> LogsIn(const fs::path& desktop) {
  std::set<std::string> logs;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(desktop, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kLogPrefix, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
      logs.insert(name);
  }
  return logs;
}

}  // namespace

InstallingLines::InstallingLines(const fs::path& desktop) : desktop_(desktop), before_(LogsIn(desktop)) {}

std::uint64_t InstallingLines::Count() {
  if (!log_.is_open()) {
    // Names come in sorted order, so when several new logs appear, the first by name is read.
    for (const std::string& name : LogsIn(desktop_))
      if (!before_.count(name)) {
        log_.open(desktop_ / name, std::ios::binary);
        break;
      }
    if (!log_.is_open()) return count_;
  }
  char buffer[1 << 14];
  // Clears the end-of-file state left by the previous call, so that bytes the log has gained since
  // can be read.
  log_.clear();
  while (log_.read(buffer, sizeof buffer) || log_.gcount() > 0) {
    partial_.append(buffer, static_cast<std::size_t>(log_.gcount()));
    for (std::size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
      // find searches all of partial_, but a marker in a later line lies past `end`, so only this
      // line counts.
      if (partial_.find(kInstallingLine) < end) ++count_;
      partial_.erase(0, end + 1);
    }
  }
  return count_;
}

std::uint64_t InstallingLinesIn(const std::string& log) {
  std::uint64_t lines = 0;
  // Each occurrence counts, so a line holding the marker twice counts twice, unlike in Count.
  for (std::size_t at = log.find(kInstallingLine); at != std::string::npos; at = log.find(kInstallingLine, at + 1))
    ++lines;
  return lines;
}

int DrawCutLine(std::uint64_t lines, std::uint64_t seed) {
  // The engine's output is fixed by the standard, so a seed draws the same line everywhere.
  std::mt19937_64 random(seed);
  // For example, 5 lines give a line from 1 to 5, and 0 lines give 1.
  return static_cast<int>(1 + random() % std::max<std::uint64_t>(lines, 1));
}

}  // namespace quenlith_try
