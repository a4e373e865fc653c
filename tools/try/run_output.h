#pragma once
// Reading how a program ended from what its launcher (runexit.exe) printed
// and from Wine's trace of the run.

#include <string>
#include <vector>

#include "try/report.h"

namespace quenlith_try {

// The URLs the run opened through WinINet, in order, from Wine's +wininet
// trace (every InternetOpenUrl call names its URL first).
std::vector<std::string> OpenedUrls(const std::string& trace);

// For a launcher that ended: the program's full exit code and its meaning
// (as RunMeaning gives it from `log`, the run's setup log) from the
// launcher's last "exit=" line, and "crashed" when Wine reported an
// unhandled exception, else "exited"; without such a line, "not_started"
// with the launcher's first line as the reason. Sets those fields of `run`.
void ReadEnd(const std::string& launcherOutput, const std::string& trace, const std::string& log, RunResult& run);

// What a run that exited with `code` did. For 0, which the installer gives
// for several ends, the end this run took, told by its setup log: the mode
// that ran ("Starting silent installation." or "Starting UI-based
// installation.") and what it did ("silent installation complete", "wizard
// ended after the installation", ...); without a log that says, the table's
// meaning of every end 0 stands for. Other codes: the table's meaning.
std::string RunMeaning(int code, const std::string& log);

// Where the run installed, from its setup log's "Installation is starting
// at" line, with a closing backslash; empty when the log has no such line.
std::string InstalledDestination(const std::string& log);

}  // namespace quenlith_try
