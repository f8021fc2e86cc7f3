#include "cli/ExtractSink.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "analysis/Render.h"
#include "extraction/ExtractionPlan.h"
#include "platform/TextCodec.h"

namespace zindrel::cli {

namespace {

std::string Shown(std::string_view path) { return Utf8ForDisplay(path, EscapeMode::Terminal); }

std::string Lines(std::uint64_t count) { return Decimal(count) + (count == 1 ? " line" : " lines"); }

}  // namespace

std::optional<LineSelection> LineSelection::Parse(std::string_view list) {
  LineSelection selection;
  selection.every_ = false;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = std::min(list.find(',', begin), list.size());
    const std::string_view item = list.substr(begin, comma - begin);
    const std::size_t dash = item.find('-');
    // ParseOffset takes digits only, so an empty item, a sign or a blank fails here.
    const std::optional<std::uint64_t> first = ParseOffset(item.substr(0, dash));
    const std::optional<std::uint64_t> last =
        dash == std::string_view::npos ? first : ParseOffset(item.substr(dash + 1));
    if (!first || !last || *first == 0 || *last < *first) return std::nullopt;
    selection.ranges_.push_back({*first, *last});
    if (comma == list.size()) break;
    begin = comma + 1;
  }

  std::sort(selection.ranges_.begin(), selection.ranges_.end(),
            [](const Range& a, const Range& b) { return a.first < b.first; });
  std::vector<Range> merged;
  for (const Range& r : selection.ranges_) {
    // Touching ranges merge too; a range ending at the top cannot be touched.
    if (!merged.empty() && (merged.back().last == UINT64_MAX || r.first <= merged.back().last + 1)) {
      merged.back().last = std::max(merged.back().last, r.last);
    } else {
      merged.push_back(r);
    }
  }
  selection.ranges_ = std::move(merged);
  return selection;
}

bool LineSelection::Chosen(std::uint64_t line) {
  if (every_) return true;
  while (next_ < ranges_.size() && ranges_[next_].last < line) ++next_;
  return next_ < ranges_.size() && ranges_[next_].first <= line;
}

std::vector<LineSelection::Range> LineSelection::Beyond(std::uint64_t count) const {
  std::vector<Range> out;
  if (every_) return out;
  for (const Range& r : ranges_) {
    if (r.last > count) out.push_back({std::max(r.first, count + 1), r.last});
  }
  return out;
}

ExtractSink::ExtractSink(ExtractionFileSystem& fs, std::string destFolder, LineSelection lines,
                         std::FILE* out, std::FILE* err)
    : OutputSink(out, err), fs_(fs), dest_(destFolder), extractor_(fs, std::move(destFolder)),
      lines_(std::move(lines)) {}

Extractor& ExtractSink::ExtractorFor(std::size_t file) {
  if (file >= destFolders_.size() || destFolders_[file].empty()) return extractor_;
  std::unique_ptr<Extractor>& e = below_[destFolders_[file]];
  if (!e) e = std::make_unique<Extractor>(fs_, destFolders_[file]);
  return *e;
}

void ExtractSink::FileStarted(std::size_t index, const std::string& path) {
  OutputSink::FileStarted(index, path);
  if (givenPaths_.size() <= index) {
    givenPaths_.resize(index + 1);
    sourcePaths_.resize(index + 1);
    destFolders_.resize(index + 1);
  }
  // "sub/a.docx" found in a folder: its records go to DEST/sub/a.docx/.
  // The extractor names the last folder after the file and makes it; the
  // ones above it are made here. Should that fail, the extractor's attempt
  // to make the last one says why, line by line.
  if (index < relative_.size()) {
    const std::size_t slash = relative_[index].rfind('/');
    if (slash != std::string::npos) {
      destFolders_[index] = dest_ + "/" + relative_[index].substr(0, slash);
      std::error_code made;
      std::filesystem::create_directories(destFolders_[index], made);
    }
  }
  givenPaths_[index] = path;
  // "a.zip" has no '/' for the output folder's name to follow; "/here/a.zip"
  // has. Should the working folder be gone, the path stays as given and the
  // extractor reports what that leads to.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  sourcePaths_[index] = ec ? path : absolute.string();
}

void ExtractSink::AddRow(ResultRow&& row) {
  const std::uint64_t line = ++line_;
  if (!lines_.Chosen(line)) return;

  const std::size_t file = row.source();
  static const std::string kNoPath;
  const std::string& source = file < sourcePaths_.size() ? sourcePaths_[file] : kNoPath;
  const LineOutcome outcome = ExtractorFor(file).Extract(row, source, {}, [](std::uint64_t) { return true; });
  const std::string output = NativeFullPath(outcome.plan, outcome.plan.OutputPath);
  const std::string reason = outcome.error ? outcome.error.message() : std::string();

  switch (outcome.status) {
    case LineStatus::Written: {
      std::string& b = buffer();
      b += output;
      b.push_back('\n');
      MaybeFlush();
      return;
    }
    case LineStatus::Refused:
      Report(line, file,
             "refused: the name '" +
                 NameForDisplay(row.name(), (row.flags() & kFlagUtf8) != 0, EscapeMode::Terminal) +
                 "' would lead out of its folder");
      break;
    case LineStatus::NumberFailure:
      Report(line, file, "its start or end offset is not a 64-bit number");
      break;
    case LineStatus::BadRange:
      Report(line, file, "its end offset lies before its start");
      break;
    case LineStatus::SourceFailed:
      Report(line, file, "cannot open the file to copy from: " + reason);
      break;
    case LineStatus::SourceSkipped:
      Report(line, file, "skipped: its file could not be opened");
      break;
    case LineStatus::CannotCreate:
      Report(line, file, "cannot create " + Shown(output) + (reason.empty() ? "" : ": " + reason));
      break;
    case LineStatus::CopyFailed: {
      std::string why = reason;
      if (outcome.write == WriteStatus::RangeBeyondEnd || outcome.write == WriteStatus::ShortSource) {
        why = "the file is now shorter than the record";
      } else if (why.empty()) {
        why = outcome.write == WriteStatus::ReadFailed ? "reading failed" : "writing failed";
      }
      Report(line, file, "cannot copy the record into " + Shown(output) + " (left empty): " + why);
      break;
    }
    case LineStatus::Stopped:
      Report(line, file, "stopped");
      break;
  }
  allWritten_ = false;
}

void ExtractSink::FileFinished(std::size_t, FileOutcome outcome) {
  NoteOutcome(outcome);
}

void ExtractSink::Finish() {
  for (const LineSelection::Range& r : lines_.Beyond(line_)) {
    std::string text = r.first == r.last ? "line " + Decimal(r.first) + " does not exist"
                                         : "lines " + Decimal(r.first) + "-" + Decimal(r.last) + " do not exist";
    text += ": the files list " + Lines(line_);
    Complain(text);
    allWritten_ = false;
  }
  Flush();
}

void ExtractSink::Report(std::uint64_t line, std::size_t file, std::string_view what) {
  std::string text = "line " + Decimal(line) + " of ";
  text += Shown(file < givenPaths_.size() ? givenPaths_[file] : std::string());
  text += ": ";
  text += what;
  Complain(text);
}

}  // namespace zindrel::cli
