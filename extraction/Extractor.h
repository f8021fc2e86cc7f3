// One extraction run: checked lines in, one file per record out.
//
// The window's worker and the command line both extract through this, so a
// line is planned, refused, cut out of its own source file and written the
// same way wherever it was chosen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/Messages.h"
#include "analysis/ResultRow.h"
#include "extraction/ExtractionPlan.h"
#include "extraction/FileSystem.h"
#include "extraction/RecordWriter.h"

namespace zindrel {

enum class LineStatus : std::uint8_t {
  Written,
  NumberFailure,  // the start or end cell is no 64-bit number
  BadRange,       // the end cell lies before the start cell
  Refused,        // the name leads out of the base folder: nothing is made
  SourceFailed,   // the line's source file cannot be opened (first line of that file)
  SourceSkipped,  // a later line of a source that failed
  CannotCreate,   // the output file cannot be created, locked or emptied
  CopyFailed,     // the copy failed; the output file is left empty
  Stopped,        // stopped mid-record; nothing is left of it
};

// The box a line that was not written is told in: the record could not be
// written, or its source could not be read. None for a line that was
// written, refused, skipped or stopped: the user hears of those otherwise.
std::optional<MessageCode> MessageOf(LineStatus status);

struct LineOutcome {
  LineStatus status = LineStatus::Written;
  ExtractionPlan plan;     // from SourceFailed on: what the line was planned as
  WriteStatus write = WriteStatus::Written;  // the writer's detail for CannotCreate and CopyFailed
  std::error_code error;   // the system's reason, where there is one
};

class Extractor {
 public:
  // destFolder is used exactly as chosen: native path bytes.
  Extractor(ExtractionFileSystem& fs, std::string destFolder);
  ~Extractor();

  // Extracts one line. sourcePath is the exact path the line was decoded
  // from; empty when the line has none. planned is told the plan before
  // anything is made (the worker sets its record bar from it).
  LineOutcome Extract(const ResultRow& row, const std::string& sourcePath,
                      const std::function<void(const ExtractionPlan&)>& planned,
                      const CopyProgress& progress);

  const std::string& destFolder() const { return destFolder_; }

 private:
  struct OpenSource {
    std::string path;
    std::unique_ptr<SourceFile> file;
    std::uint64_t lastUse = 0;
  };

  // The open source for path, opening it on first use. A path that failed
  // once is not tried again in this run.
  SourceFile* Source(const std::string& path, LineOutcome& outcome);

  ExtractionFileSystem& fs_;
  std::string destFolder_;
  std::unique_ptr<Destination> destination_;
  // Lines come file by file, so a few open sources are plenty; the least
  // recently used is closed when another is needed.
  static constexpr std::size_t kOpenSources = 8;
  std::vector<OpenSource> sources_;
  std::vector<std::string> failedSources_;
  std::uint64_t clock_ = 0;
};

}  // namespace zindrel
