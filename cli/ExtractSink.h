// `zindrel-cli extract`: a ScanSink that writes the chosen lines of the list
// out as they arrive. Nothing of a row is kept once it is handled, so an
// archive of a hundred thousand entries costs no more memory than one of ten.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/OutputSinks.h"
#include "extraction/Extractor.h"

namespace zindrel::cli {

// Which line numbers (from 1) are chosen: every one, or a list of ranges.
class LineSelection {
 public:
  struct Range {
    std::uint64_t first;
    std::uint64_t last;  // inclusive
  };

  static LineSelection Every() { return LineSelection(); }
  // "1,3,7-9": numbers from 1, inclusive ranges, any order, repeats allowed.
  // Nothing else: no blanks, no empty item, no 0, no descending range, no
  // number beyond 64 bits.
  static std::optional<LineSelection> Parse(std::string_view list);

  // Asked with line numbers that only grow, so one pass over the ranges does.
  bool Chosen(std::uint64_t line);
  // The chosen lines above `count`, as ranges.
  std::vector<Range> Beyond(std::uint64_t count) const;

 private:
  bool every_ = true;
  std::vector<Range> ranges_;  // sorted, neither overlapping nor touching
  std::size_t next_ = 0;
};

class ExtractSink final : public OutputSink {
 public:
  // destFolder is handed to the extractor as it is. out receives the path of
  // each written file, err every line that was not written and why.
  ExtractSink(ExtractionFileSystem& fs, std::string destFolder, LineSelection lines,
              std::FILE* out, std::FILE* err);

  void FileStarted(std::size_t index, const std::string& path) override;
  void MemoLine(const SummaryLine&) override {}
  void AddRow(ResultRow&& row) override;
  void FileFinished(std::size_t index, FileOutcome outcome) override;

  // Per file index: its path below the folder it was found in, or empty
  // for a file named by itself. A file found in a folder has its records
  // written below that relative path, so that two files of one name in
  // different folders never share an output folder.
  void SetRelativePaths(std::vector<std::string> relative) { relative_ = std::move(relative); }

  // Reports the chosen lines that no file listed. Call once, after the run.
  void Finish();
  // Every chosen line was written (true before any line is chosen).
  bool AllWritten() const { return allWritten_; }

 private:
  void Report(std::uint64_t line, std::size_t file, std::string_view what);

  Extractor& ExtractorFor(std::size_t file);

  ExtractionFileSystem& fs_;
  std::string dest_;
  Extractor extractor_;  // into dest_ itself
  std::map<std::string, std::unique_ptr<Extractor>> below_;  // into folders beneath dest_
  std::vector<std::string> relative_;
  std::vector<std::string> destFolders_;  // per file index; empty for dest_
  LineSelection lines_;
  std::uint64_t line_ = 0;  // the last line number given out
  // Per file index: the path as given (for messages) and made absolute (for
  // the extractor, whose output folder is named after the path's last piece).
  std::vector<std::string> givenPaths_;
  std::vector<std::string> sourcePaths_;
  bool allWritten_ = true;
};

}  // namespace zindrel::cli
