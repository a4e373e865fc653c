/*
 * Starts pagewatch.exe inside the Wine session as soon as a PageWatch is made, then, after Stop,
 * turns the PPM pages it left into PNGs named after the run. It also takes a whole-screen shot of
 * the session's display when a run hangs. Convert reads only files, the watcher's output and its
 * PPMs, so it depends on Stop having let the watcher finish.
 */
#include "try/pictures.h"

#include <unistd.h>

#include <map>
#include <sstream>

#include "try/text.h"

namespace quenlith_try {
namespace fs = std::filesystem;

namespace {

// The class pagewatch.exe looks up with FindWindowW; a window of any other class is never watched.
constexpr char kWizardClass[] = "Quenlith: Setup";

// The pages' folder, made before the watcher starts so that it can write there.
fs::path PagesFolder(const fs::path& folder) {
  // Errors are ignored: a folder that could not be made leaves no PPMs, so Convert lists no pages.
  std::error_code error;
  fs::create_directories(folder, error);
  return folder;
}

}  // namespace

PageWatch::PageWatch(WineSession& session, const std::string& run, bool click, int timeoutSeconds)
    : runFolder_(session.Folder()),
      prefix_(run.empty() ? run : run + "."),
      ppms_(PagesFolder(runFolder_ / (prefix_ + "pages"))),
      output_(runFolder_ / (prefix_ + "pages.out")),
      watcher_(session.StartProgram(
          [&] {
            // The seconds are widened to long before they become milliseconds, e.g. 120 becomes
            // "120000".
            std::vector<std::string> command = {session.Helper("pagewatch.exe").string(), kWizardClass,
                                                WindowsPathOf(ppms_),
                                                std::to_string(static_cast<long>(timeoutSeconds) * 1000)};
            if (click) command.push_back("click");
            return command;
          }(),
          output_)) {}

void PageWatch::Stop() {
  watcher_.WaitSeconds(5);
  watcher_.Kill();
}

void PageWatch::Convert(Pictures& pictures) const {
  // The watcher's lines: "font: ..." first, then "page PAGE" and "pressed PAGE BUTTON".
  std::map<std::string, std::string> pressed;
  // Carriage returns are dropped because pagewatch.exe prints through the Windows C runtime, whose
  // text-mode output ends lines with \r\n.
  std::istringstream lines(WithoutCarriageReturns(ReadText(output_)));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("font: ", 0) == 0 && pictures.font.empty()) pictures.font = line;
    std::istringstream words(line);
    std::string word, page, button;
    // E.g. "pressed location Next" maps location to Next; the button is the rest of the line, so a
    // name with spaces stays whole, while "page ..." and "font: ..." lines fail the word test.
    if (words >> word >> page && word == "pressed" && std::getline(words >> std::ws, button)) pressed[page] = button;
  }
  pictures.pages.clear();
  for (const char* page : {"location", "installing", "complete"}) {
    const fs::path ppm = ppms_ / (std::string(page) + ".ppm");
    if (!fs::exists(ppm)) continue;
    const fs::path png = pictures.folder / (prefix_ + page + ".png");
    Child convert({"/usr/bin/convert", ppm.string(), png.string()}, runFolder_ / "convert.out",
                  runFolder_ / "convert.out");
    // A page never pressed gets an empty button through operator[]; the page is listed only when
    // convert exits with 0 within kStepSeconds.
    if (convert.WaitSeconds(kStepSeconds) == 0) pictures.pages.push_back({page, png, pressed[page]});
  }
}

void TakeHangScreenshot(const WineSession& session, Pictures& pictures, const std::string& name) {
  std::error_code error;
  fs::create_directories(pictures.folder, error);
  const fs::path shot = pictures.folder / name;
  if (access("/usr/bin/import", X_OK) != 0) {
    pictures.problem = "no screenshot: ImageMagick's import is missing (`apt-get install imagemagick`)";
    return;
  }
  const fs::path output = session.Folder() / "import.out";
  Child import({"/usr/bin/import", "-display", session.Display(), "-window", "root", shot.string()}, output, output);
  // Both a zero exit and the file are needed; otherwise import's own output becomes the problem
  // text.
  if (import.WaitSeconds(kStepSeconds) == 0 && fs::exists(shot))
    pictures.hangScreenshot = shot;
  else
    pictures.problem = "no screenshot: " + WithoutCarriageReturns(ReadText(output));
}

}  // namespace quenlith_try
