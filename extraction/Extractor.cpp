/*
 * Turns one list line at a time into an output file: it plans the paths and the range, gets the
 * source open, then lets WritePlan copy. A step that fails ends the line with its own status,
 * which MessageOf maps to a message or to none. Open sources and failed paths are remembered
 * between lines in members without a lock, so calls on one Extractor must not overlap.
 */
#include "extraction/Extractor.h"

#include <algorithm>

#include "analysis/ZipRecords.h"
#include "platform/TextCodec.h"

namespace zindrel {

std::optional<MessageCode> MessageOf(LineStatus status) {
  switch (status) {
    case LineStatus::NumberFailure:
    case LineStatus::BadRange:
    case LineStatus::CannotCreate:
    case LineStatus::CopyFailed: return MessageCode::SaveFailed;
    case LineStatus::SourceFailed: return MessageCode::LoadFailed;
    case LineStatus::Written:
    case LineStatus::Refused:
    case LineStatus::SourceSkipped:
    case LineStatus::Stopped: break;
  }
  return std::nullopt;
}

// The destination is opened from the member because the parameter has been moved from by then;
// this relies on destFolder_ being declared before destination_.
Extractor::Extractor(ExtractionFileSystem& fs, std::string destFolder)
    : fs_(fs), destFolder_(std::move(destFolder)), destination_(fs_.OpenDestination(destFolder_)) {}

Extractor::~Extractor() = default;

// The returned file stays owned by sources_ and may be closed by a later call, so Extract uses the
// pointer at once and does not keep it.
SourceFile* Extractor::Source(const std::string& path, LineOutcome& outcome) {
  ++clock_;
  for (OpenSource& s : sources_) {
    if (s.path == path) {
      s.lastUse = clock_;
      return s.file.get();
    }
  }
  // Of three lines from a missing file, the first ends as SourceFailed and the other two as
  // SourceSkipped, for which MessageOf gives nothing.
  if (std::find(failedSources_.begin(), failedSources_.end(), path) != failedSources_.end()) {
    outcome.status = LineStatus::SourceSkipped;
    return nullptr;
  }

  std::unique_ptr<SourceFile> file;
  std::error_code ec = path.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                                    : fs_.OpenSource(path, file);
  // Success without a file counts as an I/O error, so sources_ never holds a null.
  if (!ec && !file) ec = std::make_error_code(std::errc::io_error);
  if (ec) {
    failedSources_.push_back(path);
    outcome.status = LineStatus::SourceFailed;
    outcome.error = ec;
    return nullptr;
  }
  // With eight files open, a ninth path closes the one with the smallest lastUse; the clock rises
  // on every call, so no two entries tie.
  if (sources_.size() >= kOpenSources) {
    auto oldest = std::min_element(sources_.begin(), sources_.end(),
                                   [](const OpenSource& a, const OpenSource& b) { return a.lastUse < b.lastUse; });
    sources_.erase(oldest);
  }
  sources_.push_back({path, std::move(file), clock_});
  return sources_.back().file.get();
}

LineOutcome Extractor::Extract(const ResultRow& row, const std::string& sourcePath,
                               const std::function<void(const ExtractionPlan&)>& planned,
                               const CopyProgress& progress) {
  LineOutcome outcome;
  // The name goes to disk as the list shows it: names on this system are
  // UTF-8, and a GBK name written byte for byte reads as nonsense there.
  // Decoding before the cut also keeps a GBK trail byte 0x5C from splitting
  // a name in two.
  const std::string shown = NameForDisplay(row.name(), (row.flags() & kFlagUtf8) != 0);
  // Planning comes first, so a line with bad cells or a refused name neither opens its source nor
  // marks it as failed.
  PlanResult planResult =
      PlanExtraction(row.Cell(ResultRow::kTypeCell), row.Cell(ResultRow::kStartCell),
                     row.Cell(ResultRow::kEndCell), shown, sourcePath, destFolder_);
  switch (planResult.status) {
    case PlanStatus::NumberFailure: outcome.status = LineStatus::NumberFailure; return outcome;
    case PlanStatus::BadRange: outcome.status = LineStatus::BadRange; return outcome;
    case PlanStatus::Refused: outcome.status = LineStatus::Refused; return outcome;
    case PlanStatus::Planned: break;
  }
  outcome.plan = std::move(planResult.plan);
  if (planned) planned(outcome.plan);

  SourceFile* source = Source(sourcePath, outcome);
  if (source == nullptr) return outcome;

  const WriteOutcome written = WritePlan(*destination_, outcome.plan, *source, progress);
  outcome.write = written.status;
  outcome.error = written.error;
  switch (written.status) {
    case WriteStatus::Written: outcome.status = LineStatus::Written; break;
    case WriteStatus::CannotCreate: outcome.status = LineStatus::CannotCreate; break;
    case WriteStatus::Stopped: outcome.status = LineStatus::Stopped; break;
    case WriteStatus::RangeBeyondEnd:
    case WriteStatus::ShortSource:
    case WriteStatus::ReadFailed:
    case WriteStatus::WriteFailed: outcome.status = LineStatus::CopyFailed; break;
  }
  return outcome;
}

}  // namespace zindrel
