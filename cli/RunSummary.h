// What a run over many files comes to: files by outcome, findings by code
// and severity (in how many files, how often), and the files with the most
// errors. Built the same way from a run as it goes and from the JSON lines
// of runs read back, so that the summary of many runs' lines put together
// is the summary of one run over all their files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zindrel::cli {

class RunSummary {
 public:
  struct Counted {
    std::string code;
    std::string severity;  // "error", "warning", "note"
  };

  // One file: its path as JSON shows it, its outcome's name, and each of
  // its findings' code and severity; with its verdict (what an application
  // would do with it, in words) where the file would not simply open.
  void AddFile(std::string path, std::string_view outcome, const std::vector<Counted>& findings,
               std::string verdict = {});

  // A table for people, ending with a line break.
  std::string Text() const;
  // One JSON line: {"summary": {...}}.
  std::string Json() const;
  // A file's outcome was not "ok", or a file has an error finding.
  bool AnyTrouble() const { return trouble_; }

  static constexpr std::size_t kMostErrors = 20;

 private:
  struct Code {
    std::uint64_t files = 0;
    std::uint64_t occurrences = 0;
  };
  struct Worst {
    std::string path;
    std::uint64_t errors;
  };
  // Findings in the order the tables list them: errors first, then
  // warnings, then notes; most occurrences first within each.
  std::vector<std::pair<const std::pair<int, std::string>*, const Code*>> Findings() const;
  std::vector<Worst> MostErrors() const;

  std::uint64_t files_ = 0;
  std::map<std::string, std::uint64_t> outcomes_;
  std::map<std::pair<int, std::string>, Code> codes_;  // (severity rank, code)
  std::vector<Worst> errors_;  // every file with an error, in no order
  // Every file whose verdict is more than "it opens", in no order.
  std::vector<std::pair<std::string, std::string>> verdicts_;
  std::vector<std::pair<std::string, std::string>> Verdicts() const;
  std::uint64_t findingCounts_[3] = {0, 0, 0};
  bool trouble_ = false;
};

// Reads JSON lines that check or scan --format json wrote into summary.
// Lines holding a summary of their own are passed over, so that a run's
// output with --summary may be read back too. Returns false, with why in
// `problem`, for a line that is neither; the lines before it stay counted.
bool ReadRunLine(std::string_view line, RunSummary& summary, std::string& problem);

}  // namespace zindrel::cli
