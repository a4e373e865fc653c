#pragma once
// The pictures of a run: one of each wizard page it passed, taken in the
// prefix by pagewatch.exe, and one of the whole screen when it hung.

#include <filesystem>
#include <string>

#include "try/report.h"
#include "try/session.h"

namespace quenlith_try {

// Watches the wizard window while the installer runs: pagewatch.exe keeps a
// PPM of each page it sees in the folder "pages" of the run folder (its
// output in pages.out), for at most `timeoutSeconds`; with `click` it
// presses each page's way forward once the page's picture is taken. A run
// named `run` (not the package's own) has "RUN." before those names and
// before its pictures' names.
class PageWatch {
 public:
  PageWatch(WineSession& session, const std::string& run, bool click, int timeoutSeconds);
  // Gives the watcher 5 s to finish (it ends with the window), then ends it.
  void Stop();
  // The pages kept, as PNGs in `pictures.folder` (which must exist), in the
  // order location, installing, complete, each with the button pressed on
  // it; a page not seen or not converted is left out. Sets `pictures.pages`
  // and `pictures.font` (the watcher's first line).
  void Convert(Pictures& pictures) const;

 private:
  std::filesystem::path runFolder_;
  std::string prefix_;  // "" or "RUN."
  std::filesystem::path ppms_;
  std::filesystem::path output_;
  Child watcher_;
};

// A picture of the session's whole screen into `pictures.folder`/`name`,
// made with ImageMagick's import: sets `pictures.hangScreenshot`, or
// `pictures.problem` saying why there is none.
void TakeHangScreenshot(const WineSession& session, Pictures& pictures, const std::string& name);

}  // namespace quenlith_try
