#pragma once
// What the tests of `quenlith-pack try` share: a folder of each test's own
// under the build tree, `try` run there as a release engineer runs it, its
// JSON report, and paths of the prefix a run kept.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace try_test {

struct TryResult {
  int exitCode = -1;
  std::string output;  // standard output: the report
  std::string errors;  // standard error: progress and faults
  double seconds = 0;
};

// A fresh folder under the build tree for the running test, with a tmp
// folder for the temporary files of what it runs.
std::filesystem::path TestFolder();

// `text` quoted for the shell.
std::string Quoted(const std::string& text);

// Runs the builder's try in `folder` without a display, with its temporary
// files there too. `environment` adds NAME=value settings.
TryResult Try(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment = {});

// The report's one JSON document (a failed expectation when it is not one).
nlohmann::json Report(const TryResult& result);

// "C:\x\y" (or another drive) in the prefix kept at `keep`.
std::filesystem::path InPrefix(const std::filesystem::path& keep, std::string windowsPath);

// Whether `path` is a PNG file with a width and a height.
bool IsPng(const std::filesystem::path& path);

// The text of a PNG's "comment" text chunk without the blanks around it
// (ImageMagick keeps a PPM comment's with them); empty when it has none.
std::string PngComment(const std::filesystem::path& path);

}  // namespace try_test
