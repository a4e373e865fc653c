#pragma once
// Reading an installation's uninstall list ("uninstall.ini" in its
// destination) as the installer reads it back: the "File%03d" values of
// section "Uninstall" for the indices below "NumFiles". Needs no Wine.

#include <string>
#include <string_view>
#include <vector>

namespace quenlith_try {

// The full paths the list `bytes` names, in UTF-8: a list in UTF-16LE with
// its byte-order mark (as new lists are written) or in the ANSI code page of
// the prefixes `try` makes (Windows-1252, as earlier versions wrote them). A
// key missing below the count reads "NULL", as the installer's reader has it.
std::vector<std::string> ReadUninstallList(std::string_view bytes);

}  // namespace quenlith_try
