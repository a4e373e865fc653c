/*
 * Works out paths and verdicts from a filled Report. A run counts as clean only when it exited
 * with code 0, and TryExitOf requires that of every run the report holds.
 */
#include "try/report.h"

#include <algorithm>

namespace quenlith_try {

std::string DriveCPath(const std::string& relative) {
  std::string text = "C:\\" + relative;
  // For example, "Program Files/App" becomes "C:\Program Files\App". An empty relative path gives
  // "C:\", the drive root.
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

bool ExitedWithZero(const RunResult& run) { return run.outcome == "exited" && run.exitCode == 0; }

pack::TryExit TryExitOf(const Report& report) {
  bool clean = ExitedWithZero(report.run);
  // The earlier package's run only counts when --over made one. Its failure fails the whole `try`
  // even if the new package's run exited with 0.
  if (report.over) clean = clean && ExitedWithZero(report.over->run);
  if (report.interrupt)
    clean = clean && report.interrupt->cut && report.interrupt->destination.holds != "mix" &&
            report.interrupt->leftovers.empty();
  return clean ? pack::kTryRanClean : pack::kTryRanFailed;
}

}  // namespace quenlith_try
