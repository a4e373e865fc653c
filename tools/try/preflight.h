#pragma once
// What `try` checks before it makes a prefix, so that a run that cannot work
// is refused in a second with what to do about it, not after the prefix's
// set-up.

#include <string>

#include "try/options.h"

namespace quenlith_try {

// The architectures ("i686" or "x86_64") of the packages to run.
struct Architectures {
  std::string package;
  std::string over;  // of `options.over`; empty without it
};

// Checks that `options.package` (and `options.over`, when given) is a setup
// package around a Windows program Wine can run here (on the path
// QUENLITH_WINE_ARCH asks for, when it asks), and that Wine, Xvfb (without
// a display), ImageMagick (for `wizard`) and the helpers are there. Returns
// the packages' architectures; throws NotRun saying what is wrong and how to
// mend it (with wine-arch.sh's own words when it refuses QUENLITH_WINE_ARCH).
Architectures CheckBeforeRunning(const TryOptions& options);

}  // namespace quenlith_try
