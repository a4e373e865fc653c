/*
 * Writes a Report as a single JSON object through pack::JsonWriter. PrintJson opens the object and
 * calls a chain of writers, each of which emits keys and values into that open object, so they
 * only work between its BeginObject and EndObject. Optional parts (over, interrupt, prefix) still
 * emit their key, with null when absent, so every report has the same top-level keys. Unlike the
 * text report, no list is shortened: every file, entry and line is written.
 */
#include "pack/json.h"
#include "try/report_writers.h"
#include "try/text.h"

namespace quenlith_try {

namespace {

// Writes `name` as a key, then every string in order. An empty vector gives an empty array, never
// null.
void StringArray(pack::JsonWriter& json, std::string_view name, const std::vector<std::string>& values) {
  json.Key(name);
  json.BeginArray();
  for (const std::string& value : values) json.String(value);
  json.EndArray();
}

// A text file's path and text, line ends '\n'.
void TextFileObject(pack::JsonWriter& json, const TextFile& file) {
  json.BeginObject();
  json.Field("path", file.path);
  json.Field("text", WithoutCarriageReturns(file.text));
  json.EndObject();
}

void TextFileOrNull(pack::JsonWriter& json, std::string_view name, const std::optional<TextFile>& file) {
  json.Key(name);
  // A missing file still writes its key, with null as the value. The early return passes on Null's
  // result to end the function in one statement.
  if (!file) return json.Null();
  TextFileObject(json, *file);
}

// An empty vector gives an empty array. Each element is a path/text object as written by
// TextFileObject.
void TextFiles(pack::JsonWriter& json, std::string_view name, const std::vector<TextFile>& files) {
  json.Key(name);
  json.BeginArray();
  for (const TextFile& file : files) TextFileObject(json, file);
  json.EndArray();
}

// A digest's size and SHA-256 under `prefix`-named keys ("size", "sha256";
// "oldSize", "oldSha256"...); the hash null when it was not read.
void DigestFields(pack::JsonWriter& json, const std::string& sizeKey, const std::string& hashKey,
                  const FileDigest& digest) {
  // The size is written whether or not the hash was read. An unread hash is an empty byte string,
  // and it goes to TextOrNull as empty text without being hex-encoded.
  json.Field(sizeKey, digest.size);
  json.TextOrNull(hashKey, digest.sha256.empty() ? std::string() : pack::HexBytes(digest.sha256));
}

// How a run ended: outcome, exit code and meaning, time.
void RunFields(const RunResult& run, pack::JsonWriter& json) {
  json.Field("outcome", run.outcome);
  json.Key("exitCode");
  // The exit code and its meaning are both tied to exitCode being set. A hung, cut or not-started
  // run gets null for both, even if exitMeaning holds text. A crashed run, which keeps its code,
  // gets both.
  if (run.exitCode)
    json.Number(*run.exitCode);
  else
    json.Null();
  json.Key("exitMeaning");
  if (run.exitCode)
    json.String(run.exitMeaning);
  else
    json.Null();
  json.Field("milliseconds", run.milliseconds);
}

// The top of the object: which package ran, in which mode and with which switches, how it ended,
// and where it installed. The destination comes from the run's facts and is empty when the run
// installed nothing.
void WriteRun(const Report& report, pack::JsonWriter& json) {
  json.Field("package", report.package);
  json.Field("architecture", report.architecture);
  json.Field("mode", report.mode);
  StringArray(json, "switches", report.switches);
  RunFields(report.run, json);
  json.TextOrNull("destination", report.facts.destination);
}

void WriteFilesWritten(const RunFacts& facts, pack::JsonWriter& json) {
  json.Key("filesWritten");
  json.BeginObject();
  json.Field("count", facts.filesWritten);
  json.Field("bytes", facts.bytesWritten);
  json.Key("folders");
  json.BeginArray();
  // Folders are stored relative to drive C with '/' separators and turned into "C:\..." here. No
  // trailing separator is added, so a group at the drive's root prints as "C:\".
  for (const WrittenGroup& group : facts.groups) {
    json.BeginObject();
    json.Field("path", DriveCPath(group.folder));
    json.Field("new", group.newFolder);
    json.Field("files", group.files);
    json.Field("bytes", group.bytes);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

// Every link field is written as a plain string, including the working directory, description and
// icon location, which the text report leaves out.
void WriteShortcuts(const std::vector<Shortcut>& shortcuts, pack::JsonWriter& json) {
  json.Key("shortcuts");
  json.BeginArray();
  for (const Shortcut& shortcut : shortcuts) {
    json.BeginObject();
    json.Field("path", shortcut.path);
    json.Field("target", shortcut.link.target);
    json.Field("arguments", shortcut.link.arguments);
    json.Field("workingDirectory", shortcut.link.workingDirectory);
    json.Field("description", shortcut.link.description);
    json.Field("iconLocation", shortcut.link.iconLocation);
    json.EndObject();
  }
  json.EndArray();
}

void WriteUninstallEntries(const std::vector<UninstallEntry>& entries, pack::JsonWriter& json) {
  json.Key("uninstallEntries");
  json.BeginArray();
  for (const UninstallEntry& entry : entries) {
    json.BeginObject();
    // Entries store their key below HKCU, and the hive is only added on output. For example, key
    // "Software\X" is written as "HKCU\Software\X".
    json.Field("key", "HKCU\\" + entry.key);
    json.Key("values");
    json.BeginArray();
    for (const RegistryValue& value : entry.values) {
      json.BeginObject();
      json.Field("name", value.name);
      json.Field("type", value.type);
      json.Field("data", value.data);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
}

// stateReports come from the run result rather than from the facts, but they are written among the
// run's other side effects.
void WriteOtherFacts(const Report& report, pack::JsonWriter& json) {
  const RunFacts& facts = report.facts;
  TextFileOrNull(json, "productSettings", facts.settings);
  TextFiles(json, "pluginLists", facts.pluginLists);
  StringArray(json, "stateReports", report.run.stateReports);
  StringArray(json, "tempLeft", facts.tempLeft);
  TextFileOrNull(json, "log", facts.log);
}

// The object keeps the same keys whether or not the check ran. With no check, a default
// PackagedCheck supplies empty lists and default counts, so the same code writes both cases.
void WritePackaged(const Report& report, pack::JsonWriter& json) {
  json.Key("installedAsPackaged");
  json.BeginObject();
  json.Field("checked", report.packaged.has_value());
  json.TextOrNull("problem", report.packagedProblem);
  const PackagedCheck check = report.packaged.value_or(PackagedCheck());
  json.TextOrNull("destination", check.destination);
  // report.packaged is tested first, so a run that was not checked never reports ok, whatever ok()
  // returns for a default PackagedCheck.
  json.Field("ok", report.packaged && check.ok());
  json.Field("files", check.files);
  json.Key("missing");
  json.BeginArray();
  for (const NamedFile& file : check.missing) {
    json.BeginObject();
    pack::WriteName(json, "name", file.name);
    DigestFields(json, "size", "sha256", file.digest);
    json.EndObject();
  }
  json.EndArray();
  json.Key("different");
  json.BeginArray();
  // Each differing file carries two digests, the packaged one and the installed one, under
  // prefixed keys so that both fit in one object.
  for (const PackagedCheck::Different& file : check.different) {
    json.BeginObject();
    pack::WriteName(json, "name", file.name);
    DigestFields(json, "packagedSize", "packagedSha256", file.packaged);
    DigestFields(json, "installedSize", "installedSha256", file.installed);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

void WritePictures(const Pictures& pictures, pack::JsonWriter& json) {
  json.Key("pictures");
  json.BeginObject();
  json.Field("folder", pictures.folder.string());
  // An empty font, or an empty pressed button on a page, is handed to TextOrNull as empty text. A
  // missing hang screenshot is passed the same way.
  json.TextOrNull("font", pictures.font);
  json.Key("pages");
  json.BeginArray();
  for (const Page& page : pictures.pages) {
    json.BeginObject();
    json.Field("page", page.name);
    json.Field("png", page.picture.string());
    json.TextOrNull("pressed", page.pressed);
    json.EndObject();
  }
  json.EndArray();
  json.TextOrNull("hangScreenshot", pictures.hangScreenshot ? pictures.hangScreenshot->string() : std::string());
  json.EndObject();
}

// ---- an upgrade ----

void WriteChanges(pack::JsonWriter& json, std::string_view name, const std::vector<FileChange>& changes) {
  // Lists one group of upgrade changes under `name`. Each change must hold at least one of before
  // or after, because the single-sided branch dereferences whichever is set.
  json.Key(name);
  json.BeginArray();
  for (const FileChange& change : changes) {
    json.BeginObject();
    pack::WriteName(json, "path", change.path);
    // When both sides are present, the old and new digests go under oldSize/oldSha256 and
    // newSize/newSha256. Otherwise the one side there is goes under plain size/sha256.
    if (change.before && change.after) {
      DigestFields(json, "oldSize", "oldSha256", *change.before);
      DigestFields(json, "newSize", "newSha256", *change.after);
    } else {
      DigestFields(json, "size", "sha256", change.before ? *change.before : *change.after);
    }
    // "by" is written only for changes with no after side. An empty removedBy is handed over as
    // empty text.
    if (!change.after) json.TextOrNull("by", change.removedBy);
    json.EndObject();
  }
  json.EndArray();
}

// One snapshot of the product's traces outside its files, written under `name`. WriteOver calls it
// twice, for the state after the earlier run and the state at the end.
void WriteMachineState(pack::JsonWriter& json, std::string_view name, const MachineState& state) {
  json.Key(name);
  json.BeginObject();
  WriteUninstallEntries(state.uninstallEntries, json);
  TextFileOrNull(json, "productSettings", state.settings);
  TextFiles(json, "pluginLists", state.pluginLists);
  WriteShortcuts(state.shortcuts, json);
  json.EndObject();
}

// newDestination is the main run's destination. SameFolder compares it with the earlier run's
// destination to fill sameDestination.
void WriteOver(const OverReport& over, const std::string& newDestination, pack::JsonWriter& json) {
  json.Key("over");
  json.BeginObject();
  json.Field("package", over.package);
  json.Field("architecture", over.architecture);
  StringArray(json, "switches", over.switches);
  RunFields(over.run, json);
  json.TextOrNull("destination", over.facts.destination);
  json.Field("sameDestination", SameFolder(over.facts.destination, newDestination));
  TextFileOrNull(json, "log", over.facts.log);
  StringArray(json, "tempLeft", over.facts.tempLeft);
  json.Key("files");
  json.BeginObject();
  WriteChanges(json, "replaced", over.files.replaced);
  WriteChanges(json, "added", over.files.added);
  WriteChanges(json, "removed", over.files.removed);
  // Unchanged files are given only as a count, not listed.
  json.Field("unchanged", over.files.unchanged);
  json.EndObject();
  json.Key("leftBehind");
  json.BeginArray();
  // Files the earlier package installed that are still present, each with its digest and whether
  // it is still in the uninstall list.
  for (const LeftBehindFile& file : over.files.leftBehind) {
    json.BeginObject();
    pack::WriteName(json, "path", file.path);
    DigestFields(json, "size", "sha256", file.digest);
    json.Field("inUninstallList", file.inUninstallList);
    json.EndObject();
  }
  json.EndArray();
  WriteMachineState(json, "before", over.before);
  WriteMachineState(json, "after", over.after);
  json.EndObject();
}

// Takes the whole Report because the run after the cut is report.run, not cut.run. The caller must
// make sure report.interrupt is set before calling.
void WriteInterrupt(const Report& report, pack::JsonWriter& json) {
  const CutReport& cut = *report.interrupt;
  json.Key("interrupt");
  json.BeginObject();
  json.Field("line", cut.line);
  json.Key("seed");
  // The seed is null when no line was drawn with one, which is when the line was given.
  if (cut.seed)
    json.Number(*cut.seed);
  else
    json.Null();
  json.Field("cut", cut.cut);
  json.Field("linesAtCut", cut.linesAtCut);
  RunFields(cut.run, json);
  json.TextOrNull("destination", cut.facts.destination);
  TextFileOrNull(json, "log", cut.facts.log);
  StringArray(json, "tempLeft", cut.facts.tempLeft);
  json.Key("afterCut");
  json.BeginObject();
  // holds says what the destination held after the cut; asOld and asNew count the files that
  // matched each package.
  json.Field("holds", cut.destination.holds);
  json.Field("asOld", cut.destination.asOld);
  json.Field("asNew", cut.destination.asNew);
  json.Key("neither");
  json.BeginArray();
  for (const CutDestination::Neither& file : cut.destination.neither) {
    json.BeginObject();
    pack::WriteName(json, "name", file.name);
    json.Field("missing", file.missing);
    json.EndObject();
  }
  json.EndArray();
  StringArray(json, "addedByNew", cut.destination.addedByNew);
  StringArray(json, "working", cut.destination.working);
  json.EndObject();
  json.Key("nextRun");
  json.BeginObject();
  // "completed" applies ExitedWithZero to report.run, the run made after the cut. It is not the
  // cut run's own result.
  json.Field("completed", ExitedWithZero(report.run));
  json.Key("leftovers");
  json.BeginArray();
  for (const Leftover& leftover : cut.leftovers) {
    json.BeginObject();
    pack::WriteName(json, "name", leftover.name);
    json.Field("kind", leftover.kind);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  json.EndObject();
}

}  // namespace

// Keys come out in a fixed order. First the run, then its files, shortcuts, uninstall entries and
// other facts, then the packaged check and the pictures, then over, interrupt and prefix.
void PrintJson(const Report& report, std::ostream& out) {
  pack::JsonWriter json(out);
  json.BeginObject();
  WriteRun(report, json);
  WriteFilesWritten(report.facts, json);
  WriteShortcuts(report.facts.shortcuts, json);
  WriteUninstallEntries(report.facts.uninstallEntries, json);
  WriteOtherFacts(report, json);
  WritePackaged(report, json);
  WritePictures(report.pictures, json);
  if (report.over)
    WriteOver(*report.over, report.facts.destination, json);
  else
    json.Key("over"), json.Null();
  if (report.interrupt)
    WriteInterrupt(report, json);
  else
    json.Key("interrupt"), json.Null();
  // A kept run folder is written as a path. When the folder was removed, empty text goes to
  // TextOrNull.
  json.TextOrNull("prefix", report.prefix ? report.prefix->string() : std::string());
  json.EndObject();
}

}  // namespace quenlith_try
