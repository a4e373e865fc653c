/*
 * Frames journal records with a length and a CRC-32, reads them back up to the first damaged one,
 * and folds them into a Plan of what a run created and staged. Encode builds the body with
 * AppendText and then prefixes its size and checksum; Decode reverses this through ParseBody and
 * ReadText. PlanOf replays the records in order. Confined then checks every path the plan names
 * against the destination, using Below, StagedBeside and AsideOf.
 */
#include "formats/journal.h"

#include <algorithm>
#include <array>

#include "formats/layout.h"

namespace journal {
namespace {

// The length word plus the CRC word.
constexpr std::size_t kFrameSize = 8;
// Larger than any record a run writes (two paths of at most 259 characters,
// each at most three bytes of UTF-8 per UTF-16 unit): a length beyond it is
// damage, not a record.
constexpr std::uint32_t kMaxBody = 4096;

// These are the letters of the Kind enumerators, so the cast in ParseBody only ever yields a named
// kind; any other first byte marks the body as damage.
bool KnownKind(char kind) {
  for (char known : {'H', 'F', 'N', 'K', 'S', 'C', 'A', 'R', 'D'})
    if (kind == known) return true;
  return false;
}

void AppendText(std::string& out, std::string_view text) {
  // A length above 65,535 cannot fit the two length bytes, so the text is cut there; the length is
  // written low byte first.
  const std::size_t size = std::min<std::size_t>(text.size(), 0xFFFF);
  out += static_cast<char>(size & 0xFF);
  out += static_cast<char>(size >> 8);
  out.append(text.substr(0, size));
}

bool ReadText(std::string_view& body, std::string& text) {
  if (body.size() < 2) return false;
  // The little-endian length is rebuilt from bytes cast unsigned first, so a high byte of 0x80 or
  // more does not sign-extend.
  const std::size_t size = static_cast<unsigned char>(body[0]) | static_cast<std::size_t>(static_cast<unsigned char>(body[1])) << 8;
  // A length that runs past the body fails the read instead of yielding a shorter text.
  if (body.size() < 2 + size) return false;
  text.assign(body.substr(2, size));
  body.remove_prefix(2 + size);
  return true;
}

std::optional<Record> ParseBody(std::string_view body) {
  // The flag byte must be exactly 0 or 1, the only values Encode writes.
  if (body.size() < 2 || !KnownKind(body[0]) || (body[1] != 0 && body[1] != 1)) return std::nullopt;
  Record record;
  record.kind = static_cast<Kind>(body[0]);
  record.locked = body[1] == 1;
  body.remove_prefix(2);
  // Both texts must be present and nothing may follow them, so a body with trailing bytes is
  // refused even though its CRC matched.
  if (!ReadText(body, record.path) || !ReadText(body, record.other) || !body.empty()) return std::nullopt;
  return record;
}

// `path` below `destination`, as a file or (ending in a backslash) a folder.
bool Below(std::string_view path, std::string_view destination) {
  // The destination must end in a backslash so that "C:\App\" cannot match "C:\Application\x". The
  // path must be strictly longer so that the destination itself does not count as below it.
  if (destination.empty() || destination.back() != '\\' || path.size() <= destination.size() ||
      !layout::EqualsIgnoringCase(path.substr(0, destination.size()), destination))
    return false;
  std::string_view rest = path.substr(destination.size());
  // A trailing backslash marks a folder and is dropped so the last component is not read as empty;
  // "C:\D\a\" leaves rest "a".
  if (rest.back() == '\\') rest.remove_suffix(1);
  // A colon or forward slash could name a drive, stream or other root, so any of them fails.
  if (rest.find_first_of(":/") != std::string_view::npos) return false;
  while (true) {
    const std::size_t end = rest.find('\\');
    const std::string_view component = rest.substr(0, end);
    // A doubled backslash yields an empty component here and fails, just as "." and ".." do.
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string_view::npos) return true;
    rest.remove_prefix(end + 1);
  }
}

bool StagedBeside(const StagedFile& file) {
  const std::string_view staging = file.staging;
  // The staging name must be the target's exact text (letter case kept), a dot, and a suffix
  // longer than the bare ending that ends in kReservedEnding. For example, target "C:\D\a.dll"
  // with staging "C:\D\a.dll.1~qsetup" passes, and "C:\D\a.dll.~qsetup" is too short.
  if (staging.size() <= file.target.size() + 1 + kReservedEnding.size() ||
      staging.substr(0, file.target.size()) != file.target || staging[file.target.size()] != '.' ||
      !IsReservedName(staging.substr(file.target.size())))
    return false;
  // With no backslash after the target's text, the staging file stays in the target's own folder.
  return staging.find('\\', file.target.size()) == std::string_view::npos;
}

bool AsideOf(const StagedFile& file) {
  // An aside that was never recorded, or an empty one meaning the target was gone, needs no check.
  if (!file.aside || file.aside->empty()) return true;
  const std::string_view aside = *file.aside;
  const std::string old = file.target + ".old";
  if (aside.substr(0, old.size()) != old) return false;
  // Only digits, or nothing, may follow ".old": "a.dll.old" and "a.dll.old12" pass, while
  // "a.dll.old.x" fails.
  return aside.substr(old.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool IsReservedName(std::string_view component) {
  return component.size() >= kReservedEnding.size() &&
         layout::EqualsIgnoringCase(component.substr(component.size() - kReservedEnding.size()), kReservedEnding);
}

std::uint32_t Crc32(std::string_view bytes) {
  // The table is built once, on the first call, as a function-local static; each entry is the byte
  // after eight shift-and-xor steps with the reflected polynomial.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t value = i;
      for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
      entries[i] = value;
    }
    return entries;
  }();
  // The CRC starts at all ones and is inverted at the end, so an empty body gives 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string Encode(const Record& record) {
  std::string body;
  body += static_cast<char>(record.kind);
  body += static_cast<char>(record.locked ? 1 : 0);
  AppendText(body, record.path);
  AppendText(body, record.other);
  std::string out;
  out.reserve(kFrameSize + body.size());
  layout::AppendLe32(out, static_cast<std::uint32_t>(body.size()));
  // The CRC covers the body only, not the length word before it.
  layout::AppendLe32(out, Crc32(body));
  return out + body;
}

std::vector<Record> Decode(std::string_view bytes) {
  std::vector<Record> records;
  while (bytes.size() >= kFrameSize) {
    const auto* frame = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint32_t size = layout::ReadLe32(frame);
    // The loop keeps at least 8 bytes, so the subtraction cannot underflow. A length above
    // kMaxBody stops reading before a damaged length can claim a huge span.
    if (size > kMaxBody || bytes.size() - kFrameSize < size) break;
    const std::string_view body = bytes.substr(kFrameSize, size);
    if (Crc32(body) != layout::ReadLe32(frame + 4)) break;
    const std::optional<Record> record = ParseBody(body);
    // A body that does not parse ends the list, keeping every record before it. A first record
    // other than kRun yields an empty list.
    if (!record || (records.empty() && record->kind != Kind::kRun)) break;
    records.push_back(*record);
    bytes.remove_prefix(kFrameSize + size);
  }
  return records;
}

bool Confined(const Plan& plan, std::string_view destination) {
  for (const std::string& folder : plan.folders)
    if (!Below(folder, destination) || folder.back() != '\\') return false;
  for (const std::string& file : plan.newFiles)
    if (!Below(file, destination) || file.back() == '\\') return false;
  for (const StagedFile& file : plan.staged)
    if (!Below(file.target, destination) || file.target.back() == '\\' || !StagedBeside(file) || !AsideOf(file))
      return false;
  return true;
}

Plan PlanOf(const std::vector<Record>& records) {
  Plan plan;
  // Each record sets at most one flag. The phase is then chosen from the flags by precedence, not
  // by the order of the records.
  bool commit = false, rollback = false, done = false;
  auto staged = [&plan](const std::string& target) {
    return std::find_if(plan.staged.begin(), plan.staged.end(),
                        [&target](const StagedFile& file) { return file.target == target; });
  };
  for (const Record& record : records) {
    switch (record.kind) {
      case Kind::kRun:
        break;
      case Kind::kFolder:
        plan.folders.push_back(record.path);
        break;
      case Kind::kNewFile:
        plan.newFiles.push_back(record.path);
        break;
      // This removes the latest matching kNewFile entry, searching from the back.
      // std::next(at).base() turns the reverse iterator into the forward iterator for that same
      // element.
      case Kind::kKept:
        if (const auto at = std::find(plan.newFiles.rbegin(), plan.newFiles.rend(), record.path);
            at != plan.newFiles.rend())
          plan.newFiles.erase(std::next(at).base());
        break;
      case Kind::kStaged:
        // A target staged again keeps its place and its first locked flag and takes only the new
        // staging name.
        if (const auto at = staged(record.path); at != plan.staged.end())
          at->staging = record.other;
        else
          plan.staged.push_back({record.path, record.other, record.locked, std::nullopt});
        break;
      case Kind::kAside:
        // An aside for a target that was never staged is ignored.
        if (const auto at = staged(record.path); at != plan.staged.end()) at->aside = record.other;
        break;
      case Kind::kCommit:
        commit = true;
        break;
      case Kind::kRollback:
        rollback = true;
        break;
      case Kind::kDone:
        done = true;
        break;
    }
  }
  // Done outranks rollback, which outranks commit; a journal holding both C and R records gives
  // kRollingBack.
  plan.phase = done ? Phase::kDone : rollback ? Phase::kRollingBack : commit ? Phase::kCommitting : Phase::kWriting;
  return plan;
}

}  // namespace journal
