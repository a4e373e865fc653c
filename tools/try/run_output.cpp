/*
 * Turns the text a run leaves behind (the launcher's printed output, Wine's WinINet trace and the
 * installer's setup log) into facts about that run. ReadEnd fills a RunResult from the launcher's
 * last "exit=" marker and from the trace. It asks RunMeaning, which reads the setup log only for a
 * zero code, what the code meant. OpenedUrls and InstalledDestination each scan one text on their
 * own and share no state.
 */
#include "try/run_output.h"

#include <cstdlib>
#include <sstream>

#include "messages/exit_codes.h"
#include "try/text.h"

namespace quenlith_try {

std::vector<std::string> OpenedUrls(const std::string& trace) {
  std::vector<std::string> urls;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    // The public entry's line, not the inner function's that repeats the URL.
    const std::size_t call = line.find(":trace:wininet:InternetOpenUrlW (");
    if (call == std::string::npos) continue;
    const std::size_t open = line.find("L\"", call);
    if (open == std::string::npos) continue;
    // The search starts past the two characters of L" so it finds the closing quote, and the URL
    // is the text between the two quotes.
    const std::size_t close = line.find('"', open + 2);
    if (close == std::string::npos) continue;
    urls.push_back(line.substr(open + 2, close - open - 2));
  }
  return urls;
}

void ReadEnd(const std::string& launcherOutput, const std::string& trace, const std::string& log, RunResult& run) {
  const std::string output = WithoutCarriageReturns(launcherOutput);
  // The last marker counts, so earlier output that happens to contain "exit=" does not win.
  const std::size_t mark = output.rfind("exit=");
  if (mark == std::string::npos) {
    run.outcome = "not_started";
    run.startError = output.empty() ? "the launcher printed nothing" : FirstLine(output);
    return;
  }
  // strtol reads the number after the five characters of "exit=", so "exit=1603\n" gives 1603;
  // with no digits there it gives 0.
  run.exitCode = static_cast<int>(std::strtol(output.c_str() + mark + 5, nullptr, 10));
  run.exitMeaning = RunMeaning(*run.exitCode, log);
  // The trace decides between crash and exit even when an exit code was read.
  run.outcome = trace.find("wine: Unhandled ") != std::string::npos ? "crashed" : "exited";
}

namespace {

bool Logged(const std::string& log, const char* message) { return log.find(message) != std::string::npos; }

}  // namespace

std::string RunMeaning(int code, const std::string& log) {
  // The log is consulted only for 0; every other code goes straight to the table.
  if (code != 0) return ExitCodeRunMeaning(code);
  const bool elevated = Logged(log, "Exiting and relaunching with elevation.");
  // The newer-or-equal check comes before the elevation check, so a silent run that started the
  // installed copy reports that even if its log also mentions relaunching.
  if (Logged(log, "Starting silent installation.")) {
    if (Logged(log, "Checked version is newer or equal, launching."))
      return "silent: the installed copy is as new or newer; it was started instead";
    if (elevated) return "silent: restarted itself elevated to remove an older copy";
    return "silent installation complete";
  }
  if (Logged(log, "Starting UI-based installation.")) {
    if (elevated) return "wizard: restarted itself elevated to remove an older copy";
    // The location page's restart for a folder it may not write logs only the command it starts.
    if (Logged(log, "Executing file \"") && !Logged(log, "Installation is starting at "))
      return "wizard: restarted itself elevated to install into the chosen folder";
    if (Logged(log, "Installation finished.")) return "wizard ended after the installation";
    return "wizard ended without installing";
  }
  // A zero code whose log names neither mode falls back to the table's meaning.
  return ExitCodeRunMeaning(code);
}

std::string InstalledDestination(const std::string& log) {
  const std::string mark = "Installation is starting at ";
  // rfind takes the last such line when the log holds several.
  const std::size_t at = log.rfind(mark);
  if (at == std::string::npos) return {};
  const std::size_t start = at + mark.size();
  // When this is the log's last line with no line end, find_first_of gives npos and the oversized
  // count makes substr take the rest of the log.
  std::string path = log.substr(start, log.find_first_of("\r\n", start) - start);
  // Each log line ends in a blank before its line end.
  while (!path.empty() && path.back() == ' ') path.pop_back();
  // "C:\App " becomes "C:\App\", a path already ending in a backslash keeps just one, and an empty
  // path stays empty.
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

}  // namespace quenlith_try
