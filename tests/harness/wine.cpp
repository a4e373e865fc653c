/*
 * Runs commands inside one Wine prefix for the tests and collects what they print. Spawn starts a
 * command in its own process group with standard output and error on one nonblocking pipe. Process
 * reads that pipe, waits against a deadline, and kills the whole group when the deadline passes or
 * when it is destroyed while its pid is still set. Wine starts each command through the
 * environment script, "exec" and the prefix folder. Start and Run route Windows programs through
 * runexit.exe and read back the exit code it prints; the other methods query the registry, find
 * setup logs on the user's desktop, restart the prefix's programs and convert between drive-letter
 * and Linux paths.
 */
#include "wine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "test_paths.h"

// Handed to posix_spawnp so the child inherits the test's own environment.
extern char** environ;

namespace harness {
namespace {

// How Wine reports an unhandled exception in any thread of a program.
constexpr std::string_view kCrashLine = "wine: Unhandled ";

// Starts `command` in its own process group with its output on a pipe.
Process Spawn(const std::vector<std::string>& command) {
  int pipeFds[2];
  // The read end is nonblocking so the drain loops in Wait stop as soon as the pipe is empty.
  if (pipe2(pipeFds, O_CLOEXEC) != 0 || fcntl(pipeFds[0], F_SETFL, O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 gives the child stdout and stderr copies without close-on-exec, so only these two copies
  // of the write end reach the program.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of 0 makes the child's pid its group id, so kill(-pid) reaches the child and
  // anything it starts in that group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int status = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its write end, or reads would never see end-of-file after the children
  // close theirs.
  close(pipeFds[1]);
  if (status != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("cannot start " + command[0]);
  }
  return Process(pid, pipeFds[0]);
}

}  // namespace

Process::Process(Process&& other) noexcept
    : pid_(other.pid_), outputFd_(other.outputFd_), output_(std::move(other.output_)) {
  // A moved-from Process has no pid and no descriptor, so its destructor neither kills nor closes
  // anything.
  other.pid_ = -1;
  other.outputFd_ = -1;
}

Process::~Process() {
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outputFd_ >= 0) close(outputFd_);
}

// Text read here stays in output_, where Wait picks it up. Returns false on the deadline, on
// end-of-file, or once the pipe is closed.
bool Process::WaitForOutput(const std::string& text, int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  while (output_.find(text) == std::string::npos) {
    if (outputFd_ < 0 || std::chrono::steady_clock::now() >= deadline) return false;
    pollfd fd{outputFd_, POLLIN, 0};
    // The 50 ms poll lets the deadline be checked even when nothing is written.
    if (poll(&fd, 1, 50) <= 0) continue;
    const ssize_t count = read(outputFd_, buffer, sizeof buffer);
    if (count > 0) output_.append(buffer, static_cast<std::size_t>(count));
    if (count == 0) return false;
  }
  return true;
}

RunResult Process::Wait(int timeoutSeconds) {
  // Ends when the program exits, not when its output closes: programs it
  // started may hold the output open for longer.
  RunResult result;
  result.output = std::move(output_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  auto drain = [&] {
    char buffer[4096];
    ssize_t count;
    while (outputFd_ >= 0 && (count = read(outputFd_, buffer, sizeof buffer)) > 0)
      result.output.append(buffer, static_cast<std::size_t>(count));
  };
  int status = 0;
  while (true) {
    pollfd fd{outputFd_, POLLIN, 0};
    // Once the pipe is closed, poll gets no descriptors and only sleeps the 50 ms.
    if (poll(&fd, outputFd_ >= 0 ? 1 : 0, 50) > 0) {
      if (fd.revents & POLLIN) drain();
      // The pipe is closed only on a hangup with no data left, so output arriving together with
      // the hangup is read first.
      if ((fd.revents & (POLLHUP | POLLERR)) && !(fd.revents & POLLIN)) {
        close(outputFd_);
        outputFd_ = -1;
      }
    }
    if (waitpid(pid_, &status, WNOHANG) == pid_) break;
    // On timeout the whole group is killed and the program is reaped, so no child outlives the
    // run.
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
  }
  // The program has been reaped, so the destructor must not signal its pid again.
  pid_ = -1;
  // Catches output written between the last poll and the exit.
  drain();
  result.crashed = result.output.find(kCrashLine) != std::string::npos;
  // A timeout outranks a crash line, which outranks the program's own exit status.
  if (result.timedOut)
    result.exitCode = kTimedOutExitCode;
  else if (result.crashed)
    result.exitCode = kCrashedExitCode;
  else if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  return result;
}

Wine& Wine::Get() {
  static Wine wine;
  return wine;
}

Wine::Wine()
    : directory_(test_paths::kWineDir), script_(test_paths::kWineEnvScript), windowsBin_(test_paths::kRunBin) {}

// No runexit.exe here: the exit code is the wait status of the script's command itself.
RunResult Wine::RunInEnvironment(const std::vector<std::string>& command, int timeoutSeconds) {
  std::vector<std::string> full = {script_.string(), "exec", directory_.string()};
  full.insert(full.end(), command.begin(), command.end());
  return Spawn(full).Wait(timeoutSeconds);
}

Process Wine::StartRaw(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  constexpr std::string_view kOverrides = "WINEDLLOVERRIDES=";
  std::vector<std::string> command = {script_.string(), "exec", directory_.string()};
  std::vector<std::string> variables;
  std::string overrides;
  for (const std::string& variable : environment) {
    // Each override is joined with a leading ";", e.g. "WINEDLLOVERRIDES=a=n" adds ";a=n".
    if (variable.starts_with(kOverrides))
      overrides += ";" + variable.substr(kOverrides.size());
    else
      variables.push_back(variable);
  }
  // Added to the environment's own overrides, which must stay in force.
  if (!overrides.empty())
    command.insert(command.end(), {"sh", "-c", "WINEDLLOVERRIDES=\"$WINEDLLOVERRIDES$0\" exec \"$@\"", overrides});
  // env sets the remaining variables and then starts wine with the arguments.
  command.push_back("env");
  command.insert(command.end(), variables.begin(), variables.end());
  command.push_back("wine");
  command.insert(command.end(), args.begin(), args.end());
  return Spawn(command);
}

Process Wine::Start(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  // Through runexit.exe: Wine's own exit status keeps only the low 8 bits.
  std::vector<std::string> command = {WindowsPath(Program("runexit.exe"))};
  // A first argument that starts with "/" is taken as a Linux path and turned into a Z: path.
  command.push_back(args.at(0).front() == '/' ? WindowsPath(args[0]) : args[0]);
  command.insert(command.end(), args.begin() + 1, args.end());
  return StartRaw(command, environment);
}

std::optional<int> Wine::ExitCodeOf(const RunResult& result) {
  // The last "exit=" is used, so the same text printed earlier by the program does not count;
  // "exit=-2" gives -2.
  const std::size_t mark = result.output.rfind("exit=");
  if (result.timedOut || result.crashed || mark == std::string::npos) return std::nullopt;
  return static_cast<int>(std::strtol(result.output.c_str() + mark + 5, nullptr, 10));
}

RunResult Wine::Run(const std::vector<std::string>& args, int timeoutSeconds,
                    const std::vector<std::string>& environment) {
  RunResult result = Start(args, environment).Wait(timeoutSeconds);
  if (result.timedOut || result.crashed) return result;
  const std::optional<int> code = ExitCodeOf(result);
  if (!code) throw std::runtime_error("runexit printed no exit code:\n" + result.output);
  result.exitCode = *code;
  // Removes the mark and everything after it, leaving only the program's own output.
  result.output.erase(result.output.rfind("exit="));
  return result;
}

void Wine::EndEveryProgram() {
  // -k ends every program of the prefix and -w waits until the server has exited, before the
  // server and the background program start again.
  RunInEnvironment({"wineserver", "-k"});
  RunInEnvironment({"wineserver", "-w"});
  RunInEnvironment({"wineserver", "-p"});
  // In the background, as the prefix's set-up starts it; its output would hold ours open.
  RunInEnvironment({"sh", "-c", "wine \"$0\" >/dev/null 2>&1 &", Program("desktopkeeper.exe").string()});
}

std::optional<std::string> Wine::AnswerMessageBox(const std::string& caption, const std::string& button, int timeoutMs) {
  const RunResult result =
      StartRaw({WindowsPath(Program("wintool.exe")), "click", caption, button, std::to_string(timeoutMs)}, {})
          .Wait(timeoutMs / 1000 + 30);
  if (result.timedOut || result.exitCode != 0) return std::nullopt;
  std::string text = result.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::optional<std::string> Wine::RegistryValue(const std::string& key, const std::string& name) {
  // An empty name queries the default value, which reg lists as "(Default)".
  const RunResult result = name.empty() ? RunInEnvironment({"wine", "reg", "query", key, "/ve"})
                                        : RunInEnvironment({"wine", "reg", "query", key, "/v", name});
  const std::string shown = name.empty() ? "(Default)" : name;
  if (result.exitCode != 0) return std::nullopt;
  // A value line reads "    NAME    REG_TYPE    DATA".
  std::size_t start = 0;
  while (start < result.output.size()) {
    std::size_t end = result.output.find('\n', start);
    if (end == std::string::npos) end = result.output.size();
    std::string line = result.output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    const std::size_t type = line.find("    REG_");
    // Only a line indented by exactly four spaces whose name matches exactly is taken, e.g. "
    // Path    REG_SZ    C:\x" yields "C:\x"; a type with no data yields an empty string.
    if (type == std::string::npos || line.find_first_not_of(' ') != 4 || line.substr(4, type - 4) != shown) continue;
    const std::size_t data = line.find("    ", type + 4);
    return data == std::string::npos ? std::string() : line.substr(data + 4);
  }
  return std::nullopt;
}

std::filesystem::path Wine::DesktopFolder() const {
  // The first user folder other than Public that has a Desktop is taken.
  for (const auto& user : std::filesystem::directory_iterator(directory_ / "prefix" / "drive_c" / "users"))
    if (user.path().filename() != "Public" && std::filesystem::is_directory(user.path() / "Desktop"))
      return user.path() / "Desktop";
  throw std::runtime_error("the prefix has no user desktop");
}

std::vector<std::filesystem::path> Wine::SetupLogs() const {
  std::vector<std::filesystem::path> logs;
  for (const auto& item : std::filesystem::directory_iterator(DesktopFolder())) {
    const std::string name = item.path().filename().string();
    if (name.rfind("Quenlith-setup-", 0) == 0 && item.path().extension() == ".log") logs.push_back(item.path());
  }
  // Sorted so callers get the logs in a stable order by file name.
  std::sort(logs.begin(), logs.end());
  return logs;
}

void Wine::RemoveSetupLogs() const {
  for (const std::filesystem::path& log : SetupLogs()) std::filesystem::remove(log);
}

std::filesystem::path Wine::LinuxPath(std::string_view windowsPath) const {
  if (windowsPath.size() < 3 || windowsPath[1] != ':' || windowsPath[2] != '\\')
    throw std::runtime_error("not an absolute Windows path: " + std::string(windowsPath));
  std::string rest(windowsPath.substr(3));
  for (char& c : rest)
    if (c == '\\') c = '/';
  const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0])));
  // Drive Z is the Linux root; any other letter is drive_<letter> in the prefix, e.g.
  // "C:\ProgramData\x" becomes prefix/drive_c/ProgramData/x.
  if (drive == 'z') return std::filesystem::path("/") / rest;
  return directory_ / "prefix" / (std::string("drive_") + drive) / rest;
}

std::string Wine::WindowsPath(const std::filesystem::path& linuxPath) {
  // Made absolute and normalized first, so "/tmp/a/../b" becomes "Z:\tmp\b".
  std::string text = std::filesystem::absolute(linuxPath).lexically_normal().string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return "Z:" + text;
}

}  // namespace harness
