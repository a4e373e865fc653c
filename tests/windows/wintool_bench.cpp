// wintool's commands for the benchmarks: timing a page of the wizard, and
// the platform's own floor under an extraction and under an upgrade's replacements.

#include "wintool.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/archive.h"
#include "formats/layout.h"
#include "platform/permissions.h"

namespace wintool {

// Waits until the window of a class shows a visible child with an id (a
// page's button, say).
int WaitChild(const Args& args) {
  const int id = static_cast<int>(wcstol(args[1].c_str(), nullptr, 10));
  const DWORD timeout = wcstoul(args[2].c_str(), nullptr, 10);
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout) {
    if (HWND window = FindWindowW(args[0].c_str(), nullptr))
      if (HWND child = GetDlgItem(window, id); child != nullptr && IsWindowVisible(child)) return 0;
    // Often enough to time a page closely, seldom enough not to slow the program watched.
    Sleep(20);
  }
  return 1;
}

namespace {

// Prints the seconds since it was made.
struct Timer {
  LARGE_INTEGER frequency, start;
  Timer() {
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
  }
  void Print() const {
    LARGE_INTEGER end;
    QueryPerformanceCounter(&end);
    std::printf("%.3f\n", static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
  }
};

// Reads a payload archive's table, leaving `archive` at its first file's data.
bool ReadTable(std::ifstream& archive, std::vector<archive::Entry>& table) {
  unsigned char count[archive::kCountSize] = {};
  if (!archive.read(reinterpret_cast<char*>(count), sizeof count)) return false;
  table.resize(layout::ReadLe32(count));
  for (archive::Entry& entry : table) {
    unsigned char field[archive::kEntrySize];
    if (!archive.read(reinterpret_cast<char*>(field), sizeof field) || !archive::DecodeEntry(field, entry)) return false;
  }
  return true;
}

// Creates `path`, writes the next `size` bytes of `archive` into it, stamps and closes it.
bool WriteFileFrom(std::ifstream& archive, const std::string& path, std::uint32_t size, std::vector<char>& block) {
  const FILETIME stamp = {0, 0x01DC0000};
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  for (std::uint32_t left = size; left > 0;) {
    const std::uint32_t piece = left < block.size() ? left : static_cast<std::uint32_t>(block.size());
    DWORD written = 0;
    if (!archive.read(block.data(), piece) || !WriteFile(file, block.data(), piece, &written, nullptr)) {
      CloseHandle(file);
      return false;
    }
    left -= piece;
  }
  SetFileTime(file, &stamp, &stamp, &stamp);
  return CloseHandle(file) != FALSE;
}

// The files an archive holds and the folder they went to (with its backslash).
struct Written {
  std::vector<archive::Entry> table;
  std::string destination;
};

// Writes every file of the archive `args[0]` below the folder `args[1]`,
// under its name with `suffix` added; each folder of the names is created
// and opened to the Users group once, as an installation does whether it
// existed or not. None when a file cannot be read or written.
std::optional<Written> WriteEveryFile(const Args& args, const std::string& suffix) {
  std::ifstream archive(args[0].c_str(), std::ios::binary);
  Written written;
  std::vector<archive::Entry>& table = written.table;
  std::string& destination = written.destination;
  if (!ReadTable(archive, table)) return std::nullopt;
  destination = Utf8(args[1]);
  if (destination.empty() || destination.back() != '\\') destination += '\\';
  std::set<std::string> folders;
  std::vector<char> block(1 << 20);
  for (const archive::Entry& entry : table) {
    for (std::size_t at = entry.name.find('\\'); at != std::string::npos; at = entry.name.find('\\', at + 1)) {
      const std::string folder = destination + entry.name.substr(0, at);
      if (!folders.insert(folder).second) continue;
      CreateDirectoryA(folder.c_str(), nullptr);
      OpenFolderToUsers(folder);
    }
    if (!WriteFileFrom(archive, destination + entry.name + suffix, entry.size, block)) return std::nullopt;
  }
  return written;
}

}  // namespace

// The platform's own cost of an extraction: what the installer's extraction
// takes beyond this is ours to win back.
int Floor(const Args& args) {
  const Timer timer;
  if (!WriteEveryFile(args, "")) return 1;
  timer.Print();
  return 0;
}

// The platform's own cost of an upgrade over the files `floor` made, every
// earlier file kept until every new one is whole: each new file written
// beside its target, then each earlier file given its ".old" name as a
// second name and the new one moved over the target, then the ".old" names
// deleted.
int FloorOver(const Args& args) {
  const Timer timer;
  const std::optional<Written> written = WriteEveryFile(args, ".new");
  if (!written) return 1;
  for (const archive::Entry& entry : written->table) {
    const std::string target = written->destination + entry.name;
    if (!CreateHardLinkA((target + ".old").c_str(), target.c_str(), nullptr) ||
        !MoveFileExA((target + ".new").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
      return 1;
  }
  for (const archive::Entry& entry : written->table)
    if (!DeleteFileA((written->destination + entry.name + ".old").c_str())) return 1;
  timer.Print();
  return 0;
}

}  // namespace wintool
