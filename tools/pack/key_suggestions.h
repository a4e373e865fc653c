#pragma once
// "Did you mean": the section or key of the installer's key table nearest to
// a name that is not in it.

#include <string>
#include <string_view>

namespace pack {

// The key of the table nearest to `key` as written in `section`, letter
// case ignored, as "Key" when it stands in `section` and "[Section] Key"
// otherwise (a family member with its index); empty when none is near
// enough to be a misspelling. For "did you mean".
std::string NearestScriptKey(std::string_view section, std::string_view key);

// The nearest section the reader reads, as "[Section]"; empty when none is near.
std::string NearestScriptSection(std::string_view section);

}  // namespace pack
