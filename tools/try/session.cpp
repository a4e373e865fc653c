/*
 * Owns the run folder and drives a Wine prefix in it through the helpers' wine-env.sh, whose
 * subcommands each run as a child process writing to a named .out file. RunFolder checks or makes
 * the folder, and removes a temporary one on destruction and on interruption. WineSession's Up
 * sets up_, which Down, EndPrograms, Resume and CutPower require before they act; Exec, Start and
 * StartProgram do not check it. Ending the prefix goes through EndPrefix, which the interrupt
 * handler shares: it kills the prefix's programs, waits for the server to exit, then optionally
 * stops the display.
 */
#include "try/session.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "try/options.h"
#include "try/text.h"

namespace quenlith_try {
namespace fs = std::filesystem;

namespace {

// Time for prefix set-up: wineboot takes 15-20 s.
constexpr int kSetupSeconds = 300;

// Ends every program of the prefix in `folder` and waits until the server is
// gone (it saves the registry into the prefix as it goes, so the prefix is
// whole, or may be removed, only then); with `stopDisplay`, stops Xvfb too.
// `output` names where each step's output goes.
void EndPrefix(const fs::path& script, const fs::path& folder, bool stopDisplay,
               const std::function<fs::path(const char*)>& output) {
  // The steps run in this order: -k ends the programs, -w waits for the server to exit, and "down"
  // stops the display last.
  for (const auto& [step, command] : std::initializer_list<std::pair<const char*, std::vector<std::string>>>{
           {"end", {"exec", "wineserver", "-k"}}, {"end-wait", {"exec", "wineserver", "-w"}}, {"down", {"down"}}}) {
    // break is enough because "down" is the list's last step.
    if (!stopDisplay && std::string(step) == "down") break;
    std::vector<std::string> argv = {script.string(), command[0], folder.string()};
    // The subcommand goes before the folder and the rest after it, so {"exec", "wineserver", "-k"}
    // runs: script exec FOLDER wineserver -k.
    argv.insert(argv.end(), command.begin() + 1, command.end());
    Child child(argv, output(step), output(step));
    // A step's timeout or failure is ignored, and the next step still runs.
    child.WaitSeconds(kStepSeconds);
  }
}

// The Windows programs of `prefix`: Wine's loader processes whose
// environment names it as their WINEPREFIX. Not its server, and not the
// Linux programs the session started there (Xvfb among them).
std::vector<pid_t> ProgramsOfPrefix(const fs::path& prefix) {
  std::vector<pid_t> programs;
  const std::string mark = "WINEPREFIX=";
  std::error_code error;
  // wine-env.sh names the prefix by the folder's path as its shell sees it.
  const fs::path wanted = fs::weakly_canonical(prefix, error);
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    // This process itself is never listed.
    if (pid == getpid()) continue;
    std::error_code linkError;
    // wine, wine64 or their preloaders; "wineserver64" is the server.
    const std::string program = fs::read_symlink(entry.path() / "exe", linkError).filename().string();
    // rfind(x, 0) == 0 is a prefix test: "wine64-preloader" passes, while "wineserver",
    // "wineserver64", anything else, and an unreadable exe link (empty name) are skipped.
    if (program.rfind("wine", 0) != 0 || program.rfind("wineserver", 0) == 0) continue;
    const std::string environment = ReadText(entry.path() / "environ");
    for (std::size_t at = 0; at < environment.size();) {
      // The last entry may lack its NUL; find then gives npos, and min caps it at the end.
      const std::size_t end = std::min(environment.find('\0', at), environment.size());
      if (environment.compare(at, mark.size(), mark) == 0) {
        std::error_code pathError;
        if (fs::weakly_canonical(environment.substr(at + mark.size(), end - at - mark.size()), pathError) == wanted)
          programs.push_back(pid);
        // The first WINEPREFIX entry decides, whether or not it matched.
        break;
      }
      at = end + 1;
    }
  }
  return programs;
}

}  // namespace

RunFolder::RunFolder(const std::optional<fs::path>& keep) : kept_(keep.has_value()) {
  std::error_code error;
  if (keep) {
    if (fs::exists(*keep) && (!fs::is_directory(*keep) || !fs::is_empty(*keep, error)))
      throw NotRun("--keep needs a new or empty folder: " + keep->string() + " is not one");
    // An existing empty folder passes here without error.
    fs::create_directories(*keep, error);
    if (error) throw NotRun("cannot make " + keep->string() + ": " + error.message());
    path_ = fs::absolute(*keep);
    return;
  }
  // mkdtemp replaces the six X characters in place with a unique name and creates the folder.
  std::string pattern = (fs::temp_directory_path() / "quenlith-try-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw NotRun("cannot make a temporary folder: " + std::string(std::strerror(errno)));
  path_ = pattern;
  // Only the temporary folder is registered for removal on interrupt; a kept folder survives.
  removeOnInterrupt_.emplace(path_);
}

RunFolder::~RunFolder() {
  if (kept_) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string WindowsPathOf(const fs::path& path) {
  std::string text = fs::absolute(path).lexically_normal().string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return "Z:" + text;
}

WineSession::WineSession(const fs::path& helpers, const fs::path& folder, std::ostream& progress)
    : helpers_(helpers),
      folder_(folder),
      progress_(progress),
      stopOnInterrupt_([script = helpers / "wine-env.sh", folder] {
        try {
          EndPrefix(script, folder, true, [](const char*) { return fs::path("/dev/null"); });
        } catch (...) {
        }
      }) {
  // Wine leaves folders of its own in the temporary folder: keep them in the run's.
  std::error_code error;
  fs::create_directories(folder_ / "tmp", error);
  // setenv with overwrite 1 changes this process's environment, which the children it starts
  // inherit; the destructor does not restore it.
  setenv("TMPDIR", (folder_ / "tmp").c_str(), 1);
}

WineSession::~WineSession() {
  try {
    Down();
  } catch (...) {
  }
}

void WineSession::Up() {
  progress_ << "quenlith-pack try: making a Wine prefix in " << folder_.string() << "\n";
  const fs::path script = Helper("wine-env.sh");
  std::vector<std::string> argv = {"env"};
  // Only a non-empty DISPLAY is passed on, as WINE_ENV_DISPLAY through env.
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0')
    argv.push_back(std::string("WINE_ENV_DISPLAY=") + display);
  argv.insert(argv.end(), {script.string(), "up", folder_.string(), helpers_.string()});
  Child child(argv, folder_ / "setup.out", folder_ / "setup.out");
  const std::optional<int> status = child.WaitSeconds(kSetupSeconds);
  // up_ is set before the status check, so after a failed Up, Down and the destructor still end
  // what was started.
  up_ = true;
  // A timeout leaves the optional empty, which also compares unequal to 0 and counts as failure.
  if (status != 0) throw NotRun(Failure("the Wine prefix could not be made in " + folder_.string(), "setup"));
}

void WineSession::Down() {
  if (!up_) return;
  // up_ is cleared first, so if EndPrefix throws, the destructor does not repeat it.
  up_ = false;
  EndPrefix(Helper("wine-env.sh"), folder_, true,
            [this](const char* step) { return folder_ / (std::string(step) + ".out"); });
}

void WineSession::EndPrograms() {
  if (!up_) return;
  EndPrefix(Helper("wine-env.sh"), folder_, false,
            [this](const char* step) { return folder_ / (std::string(step) + ".out"); });
}

void WineSession::Resume() {
  if (!up_) return;
  Child child({Helper("wine-env.sh").string(), "resume", folder_.string(), helpers_.string()}, folder_ / "resume.out",
              folder_ / "resume.out");
  if (child.WaitSeconds(kStepSeconds) != 0) throw NotRun(Failure("the Wine prefix could not be started again", "resume"));
}

void WineSession::CutPower() {
  if (!up_) return;
  // The pids are read once; once the killed programs are gone, EndPrograms makes the server end
  // and waits for it.
  for (const pid_t pid : ProgramsOfPrefix(folder_ / "prefix")) kill(pid, SIGKILL);
  EndPrograms();
}

int WineSession::Exec(const std::vector<std::string>& command, int timeoutSeconds, const std::string& name) {
  Child child = Start(command, folder_ / (name + ".out"), folder_ / (name + ".out"));
  return child.WaitSeconds(timeoutSeconds).value_or(-1);
}

Child WineSession::Start(const std::vector<std::string>& command, const fs::path& output, const fs::path& errors) {
  std::vector<std::string> argv = {Helper("wine-env.sh").string(), "exec", folder_.string()};
  argv.insert(argv.end(), command.begin(), command.end());
  return Child(argv, output, errors);
}

Child WineSession::StartProgram(const std::vector<std::string>& command, const fs::path& output) {
  std::vector<std::string> argv = {Helper("wine-env.sh").string(), "run", folder_.string()};
  argv.insert(argv.end(), command.begin(), command.end());
  return Child(argv, output, output);
}

std::string WineSession::Failure(const std::string& what, const std::string& name) const {
  std::string message = what + ":";
  const std::string said = WithoutCarriageReturns(ReadText(folder_ / (name + ".out")));
  message += said.empty() ? " (it said nothing)" : "\n" + said;
  // A prefix takes a few hundred MiB.
  constexpr std::uintmax_t kLow = 512u << 20;
  std::error_code error;
  const fs::space_info space = fs::space(folder_, error);
  // If the space query fails, no note is added.
  if (!error && space.available < kLow) {
    if (!message.empty() && message.back() != '\n') message += "\n";
    // Shifting by 20 turns bytes into whole MiB, rounded down: 300000000 bytes shows as 286.
    message += "the disk of " + folder_.string() + " has only " + std::to_string(space.available >> 20) +
               " MiB free: a Wine prefix needs a few hundred (set TMPDIR, or --keep a folder elsewhere)";
  }
  return message;
}

// The first line of the "display" file that the script leaves in the run folder.
std::string WineSession::Display() const { return FirstLine(ReadText(folder_ / "display")); }

}  // namespace quenlith_try
