// `quenlith-pack try` (Linux only): its usage and arguments. The run itself
// is tools/try.

#include <iostream>
#include <optional>
#include <sstream>

#include "pack/cli.h"
#include "pack/exit_codes.h"
#include "pack/files.h"
#include "pack/json.h"
#include "try/try.h"

namespace pack::cli {
namespace {

// An argument that reads as one of the installer's switches ("/nodesktop"),
// given where `try` takes its own arguments.
bool LooksLikeInstallerSwitch(const std::string& arg) {
  // "/nodesktop" matches; "/" alone fails on size; "/tmp/pkg" fails on its second slash, so
  // absolute paths are not taken for switches.
  return arg.size() > 1 && arg[0] == '/' && arg.find('/', 1) == std::string::npos;
}

// The options `args` ask for; a UsageError when they do not go together.
quenlith_try::TryOptions ParseArguments(const std::vector<std::string>& args) {
  quenlith_try::TryOptions options;
  std::vector<std::string> positional;
  std::optional<std::filesystem::path> pictures;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // hasValue tells options that consume the next argument whether one is there.
    const bool hasValue = i + 1 < args.size();
    unsigned long number = 0;
    if (arg == "--") {
      // Everything after "--" becomes the installer's switches verbatim, even words that look like
      // options, and parsing stops.
      options.switches.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (arg == "--wizard") {
      options.wizard = true;
    } else if (arg == "--no-click") {
      options.click = false;
    } else if (arg == "--over") {
      if (!hasValue) throw UsageError("--over needs the earlier package");
      options.over = PathFromUtf8(args[++i]);
    } else if (arg == "--over-switches") {
      if (!hasValue) throw UsageError("--over-switches needs the earlier package's switches");
      std::istringstream words(args[++i]);
      // The value is split on whitespace, so "/a  /b" gives two switches.
      for (std::string word; words >> word;) options.overSwitches.push_back(word);
    } else if (arg == "--interrupt") {
      options.interrupt = true;
      // K is optional: a number right after it is K.
      if (hasValue && ParseCount(args[i + 1], number)) {
        if (number == 0) throw UsageError("--interrupt K counts lines from 1");
        options.interruptLine = static_cast<int>(number);
        ++i;
      }
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--keep") {
      if (!hasValue) throw UsageError("--keep needs a folder");
      options.keep = PathFromUtf8(args[++i]);
    } else if (arg == "--pictures") {
      if (!hasValue) throw UsageError("--pictures needs a folder");
      pictures = PathFromUtf8(args[++i]);
    } else if (arg == "--timeout") {
      // Short-circuiting means ++i consumes a value only when one exists; the accepted range is 1
      // to 86400.
      if (!hasValue || !ParseCount(args[++i], number) || number == 0 || number > 86400)
        throw UsageError("--timeout needs a number of seconds from 1 to 86400");
      options.timeoutSeconds = static_cast<int>(number);
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  // The package comes first; after it, a switch of the installer's belongs after "--".
  std::string switches;
  // Index 0 is the package, so only later positionals are checked; all misplaced switches go into
  // one hint, e.g. "try P /a /b" suggests "try P -- /a /b".
  for (std::size_t i = 1; i < positional.size(); ++i)
    if (LooksLikeInstallerSwitch(positional[i])) switches += " " + positional[i];
  if (!switches.empty())
    throw UsageError("the installer's switches go after --, at the end: quenlith-pack try PACKAGE --" + switches);
  // Misplaced switches are reported before the package-count errors.
  if (positional.empty()) throw UsageError("try needs PACKAGE");
  if (positional.size() > 1) throw UsageError("try takes one PACKAGE");
  if (!options.click && !options.wizard) throw UsageError("--no-click goes with --wizard");
  // When both are given, the message names --interrupt.
  if (!options.over && (options.interrupt || !options.overSwitches.empty()))
    throw UsageError(std::string(options.interrupt ? "--interrupt" : "--over-switches") + " goes with --over OLD");
  options.package = PathFromUtf8(positional[0]);
  // The default pictures folder is the package stem plus ".try" in the current folder:
  // "dist/app.exe" gives "app.try".
  options.pictures = pictures ? *pictures : std::filesystem::path(options.package.stem().string() + ".try");
  options.helpers = quenlith_try::DefaultHelpers();
  return options;
}

int Try(const std::vector<std::string>& args) {
  // Parsing runs outside the try block, so a UsageError reaches the caller and is not reported as
  // kTryNotRun.
  const quenlith_try::TryOptions options = ParseArguments(args);
  try {
    // TryPackage's return value is the command's exit code.
    return quenlith_try::TryPackage(options, std::cout, std::cerr);
  } catch (const std::exception& problem) {
    std::cerr << "quenlith-pack try: " << problem.what() << "\n";
    // Under --json a refusal is a document too, so that a reader of standard
    // output always gets one.
    if (options.json) {
      JsonWriter json(std::cout);
      json.BeginObject();
      json.Field("error", problem.what());
      json.EndObject();
    }
    // Any exception from the run ends with kTryNotRun, after the message on standard error.
    return kTryNotRun;
  }
}

}  // namespace

// This command carries its own exit-code help and not-run code, unlike the commands that use the
// shared kExitCodesHelp.
const Command kTry = {
    "try",
    "  quenlith-pack try PACKAGE [--wizard [--no-click]] [--keep DIR] [--timeout SECONDS]\n"
    "                    [--pictures DIR] [--over OLD [--over-switches \"SWITCHES\"] [--interrupt [K]]]\n"
    "                    [--json] [-- SWITCHES...]\n"
    "      run the package under Wine in a throw-away prefix and report what it did:\n"
    "      exit code, log, files, shortcuts, uninstall entry, settings, state reports,\n"
    "      temporary files left, time, whether its files are installed as packaged\n"
    "  --wizard           start the package as a double-click, without switches, keep a\n"
    "                     PNG of each wizard page and press its way forward\n"
    "                     (default: \"/silent\")\n"
    "  --no-click         with --wizard, press nothing (a page that waits runs into the\n"
    "                     time limit)\n"
    "  --over OLD         run the package OLD silently first, then PACKAGE over it in the\n"
    "                     same prefix, and report the upgrade\n"
    "  --over-switches S  OLD's switches after \"/silent\", blank-separated\n"
    "  --interrupt [K]    with --over, cut PACKAGE's run after its K-th \"Installing file\"\n"
    "                     line (random when K is left out), check the destination, then\n"
    "                     run PACKAGE again\n"
    "  --keep DIR         keep the prefix in DIR (a new or empty folder)\n"
    "  --timeout SECONDS  end a run that takes longer and report it hung (default 120)\n"
    "  --pictures DIR     where page pictures and the hung run's screenshot go\n"
    "                     (default: PACKAGE-NAME.try in the current folder)\n"
    "  --json             one JSON document on standard output instead of the text\n"
    "  -- SWITCHES...     the installer's switches, last: after \"/silent\" unless --wizard\n",
    kTryExitCodesHelp,
    kTryNotRun,
    Try,
};

}  // namespace pack::cli
