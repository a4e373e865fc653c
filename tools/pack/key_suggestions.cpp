#include "pack/key_suggestions.h"

#include <algorithm>
#include <vector>

#include "formats/ascii_case.h"
#include "script/keys.h"

namespace pack {
namespace {

// Edit distance of two names, letter case ignored, a swap of neighbours
// counting as one edit (the optimal string alignment distance).
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = SameLetterIgnoringCase(a[i - 1], b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && SameLetterIgnoringCase(a[i - 1], b[j - 2]) && SameLetterIgnoringCase(a[i - 2], b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// How far a misspelling may lie from the name meant: one edit for short
// names, up to three for long ones.
bool NearEnough(std::size_t distance, std::string_view name) {
  return distance <= std::min<std::size_t>(3, 1 + name.size() / 6);
}

// A family member's index as the reader forms it: no leading zeros.
std::string CanonicalIndex(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string(digits.empty() ? "" : "0") : std::string(digits.substr(first));
}

}  // namespace

std::string NearestScriptKey(std::string_view section, std::string_view key) {
  // A family member is compared with its index as written, or index 0 when it has none.
  const std::size_t digitsAt = key.find_last_not_of("0123456789") + 1;
  const std::string index = CanonicalIndex(key.substr(digitsAt));
  std::string best;
  std::size_t bestDistance = std::string::npos;
  bool bestHere = false;
  for (const ScriptKey& entry : ScriptKeys()) {
    const std::string name = entry.key + (entry.countKey ? (index.empty() ? std::string("0") : index) : "");
    const std::size_t distance = Distance(key, name);
    if (!NearEnough(distance, name)) continue;
    // The section as written wins over the others, then the nearer name.
    const bool here = EqualIgnoringCase(entry.section, section);
    if (best.empty() || (here && !bestHere) || (here == bestHere && distance < bestDistance)) {
      best = here ? name : "[" + std::string(entry.section) + "] " + name;
      bestDistance = distance;
      bestHere = here;
    }
  }
  return best;
}

std::string NearestScriptSection(std::string_view section) {
  std::string best;
  std::size_t bestDistance = std::string::npos;
  for (const ScriptKey& entry : ScriptKeys()) {
    const std::size_t distance = Distance(section, entry.section);
    if (NearEnough(distance, entry.section) && distance < bestDistance) {
      best = "[" + std::string(entry.section) + "]";
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace pack
