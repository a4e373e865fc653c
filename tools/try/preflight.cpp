/*
 * Refuses a try that cannot work before any prefix exists, each check throwing NotRun with advice.
 * CheckBeforeRunning checks each package file first, then the tools on this machine, then runs
 * wine-arch.sh to learn which architecture Wine runs here, and last matches every package's
 * architecture against that answer. All helpers below only inspect, except RunnableArchitecture,
 * which starts a process and makes two temporary files it removes before deciding.
 */
#include "try/preflight.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include "formats/pe_image.h"
#include "pack/files.h"
#include "pack/package.h"
#include "try/child_process.h"
#include "try/text.h"

namespace quenlith_try {
namespace fs = std::filesystem;

namespace {

// Searches each PATH entry for an executable of that name; empty entries are skipped, and an unset
// PATH finds nothing.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
  return false;
}

// The Windows architecture of a PE image, from its file header's machine field.
std::string ArchitectureOf(pack::ByteSource& file) {
  // The headers of the images Windows linkers write lie in their first 4 KiB,
  // where the builder's signature check reads them too.
  const std::string head = file.ReadString(0, std::min<std::uint64_t>(file.Size(), 4096));
  const std::optional<pe::FileHeader> header =
      pe::ReadFileHeader(reinterpret_cast<const unsigned char*>(head.data()), head.size());
  // An image without a readable file header yields the empty string, which CheckPackage reports as
  // "no PE image".
  return header ? pe::ArchitectureName(header->machine) : std::string();
}

// The package is a file, a setup package, and a Windows program of an
// architecture Wine runs somewhere. Returns that architecture.
std::string CheckPackage(const fs::path& path) {
  std::error_code error;
  // The message tells a missing path from one that exists but is no regular file, such as a
  // folder.
  if (!fs::is_regular_file(path, error))
    throw NotRun("cannot read " + path.string() + ": " + (fs::exists(path, error) ? "not a file" : "no such file"));
  pack::InputFile package(path);
  try {
    // Only the layout is read, enough to refuse a file that is not a package, with the reader's
    // own reason.
    pack::ReadLayout(package);
  } catch (const pack::Failure& failure) {
    throw NotRun(path.string() + " is not a setup package: " + failure.what());
  }
  const std::string architecture = ArchitectureOf(package);
  // Only these two names pass; any other name ArchitectureName gives is quoted in the message.
  if (architecture != "i686" && architecture != "x86_64")
    throw NotRun(path.string() + " is not a Windows program Wine can run here (" +
                 (architecture.empty() ? std::string("no PE image") : architecture) + ")");
  return architecture;
}

void CheckTools(const TryOptions& options) {
  // Checked in the list's order, so the message names the first helper missing.
  for (const char* helper : {"wine-env.sh", "wine-arch.sh", "runexit.exe", "pagewatch.exe", "desktopkeeper.exe"})
    if (!fs::exists(options.helpers / helper))
      throw NotRun(std::string("the helpers of try are missing: no ") + helper + " in " + options.helpers.string() +
                   " (build them with scripts/build.sh, or name their folder in QUENLITH_TRY_HELPERS)");
  // wine64 is looked for at its fixed path, not on PATH.
  if (!OnPath("wineboot") || !OnPath("wineserver") || !fs::exists("/usr/lib/wine/wine64"))
    throw NotRun("Wine is missing: install it, on Debian with `apt-get install wine wine64` "
                 "(and `dpkg --add-architecture i386 && apt-get update && apt-get install wine32:i386` "
                 "for 32-bit packages)");
  const char* display = std::getenv("DISPLAY");
  // Xvfb is needed only when DISPLAY is unset or empty; a set display is not probed.
  if ((display == nullptr || *display == '\0') && !OnPath("Xvfb"))
    throw NotRun("there is no display and Xvfb is missing: install it, on Debian with `apt-get install xvfb`");
  if (options.wizard && access("/usr/bin/convert", X_OK) != 0)
    throw NotRun("--wizard needs ImageMagick's convert for the page pictures: install it, on Debian with "
                 "`apt-get install imagemagick`");
}

// What wine-arch.sh says Wine runs here: "i686" or "x86_64". Throws NotRun
// with its message when it refuses QUENLITH_WINE_ARCH.
std::string RunnableArchitecture(const fs::path& helpers) {
  std::string name = (fs::temp_directory_path() / "quenlith-try-arch-XXXXXX").string();
  // mkstemp replaces the XXXXXX in `name` in place and creates the file, so the probe's output
  // goes to a name no other run shares; only that name is needed afterwards, hence the close.
  const int fd = mkstemp(name.data());
  if (fd < 0) throw NotRun("cannot make a temporary file: " + std::string(std::strerror(errno)));
  close(fd);
  const std::string errors = name + ".err";
  Child probe({(helpers / "wine-arch.sh").string()}, name, errors);
  const std::optional<int> status = probe.WaitSeconds(kStepSeconds);
  const std::string runnable = FirstLine(ReadText(name));
  const std::string refusal = WithoutCarriageReturns(ReadText(errors));
  std::error_code error;
  // Both files are removed before any throw, so a refusal leaves neither behind.
  fs::remove(name, error);
  fs::remove(errors, error);
  // An empty optional also differs from 0, so a probe that gives no exit status within
  // kStepSeconds is refused as well.
  if (status != 0) {
    std::string message = refusal.empty() ? "wine-arch.sh found no architecture Wine runs here" : refusal;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw NotRun(message);
  }
  return runnable;
}

// A 32-bit package where only 64-bit programs are run: asked for by
// QUENLITH_WINE_ARCH, or all this machine's Wine can do.
void CheckRunnable(const fs::path& package, const std::string& architecture, const std::string& runnable) {
  // Only an i686 package where Wine's runnable architecture is not i686 is refused; an x86_64
  // package passes this check.
  if (architecture != "i686" || runnable == "i686") return;
  const char* asked = std::getenv("QUENLITH_WINE_ARCH");
  // An explicit QUENLITH_WINE_ARCH=x86_64 gets its own advice, since unsetting it may be enough;
  // any other value falls to the general message.
  if (asked != nullptr && std::string(asked) == "x86_64")
    throw NotRun(package.string() +
                 " is a 32-bit (i686) program, and QUENLITH_WINE_ARCH=x86_64 asks for the 64-bit path, where only "
                 "64-bit (x86_64) programs are run: unset QUENLITH_WINE_ARCH to try this package, or try a package "
                 "made around the x86_64 build of the installer");
  throw NotRun(package.string() +
               " is a 32-bit (i686) program, and this machine's Wine runs only 64-bit (x86_64) programs: "
               "its 32-bit loader /usr/lib/wine/wine does not start. Install the 32-bit Wine "
               "(`dpkg --add-architecture i386 && apt-get update && apt-get install wine32:i386`); where the "
               "processor or virtual machine offers no 32-bit execution at all, try the package on another "
               "machine, or try a package made around the x86_64 build of the installer");
}

}  // namespace

Architectures CheckBeforeRunning(const TryOptions& options) {
  Architectures architectures;
  // The package files are checked before the tools and the probe, so a wrong path is reported
  // before any process starts.
  architectures.package = CheckPackage(options.package);
  if (options.over) architectures.over = CheckPackage(*options.over);
  CheckTools(options);
  const std::string runnable = RunnableArchitecture(options.helpers);
  CheckRunnable(options.package, architectures.package, runnable);
  // One probe result serves both packages, so the earlier one is held to the same runnable
  // architecture.
  if (options.over) CheckRunnable(*options.over, architectures.over, runnable);
  return architectures;
}

}  // namespace quenlith_try
