#include "compare/Side.h"

#include <algorithm>

#include "analysis/EndRecord.h"


namespace zindrel {

namespace {

// The bytes of a file from `base` on, as a file of their own.
class TailSource final : public ByteSource {
 public:
  TailSource(const ByteSource& file, std::uint64_t base) : file_(file), base_(std::min(base, file.Size())) {}
  std::uint64_t Size() const override { return file_.Size() - base_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > Size()) return 0;
    return file_.ReadAt(base_ + offset, out);
  }

 private:
  const ByteSource& file_;
  std::uint64_t base_;
};

// Hands the run the one source it is to scan, whatever the path.
class GivenOpener final : public FileOpener {
 public:
  explicit GivenOpener(const ByteSource& bytes) : bytes_(bytes) {}
  OpenResult Open(const std::string&) override { return {std::make_unique<TailSource>(bytes_, 0), "", {}}; }

 private:
  const ByteSource& bytes_;
};

class RowSink final : public RowsOnlySink {
 public:
  RowSink(const std::function<bool()>& stop, const ByteSource* bytes) : stop_(stop), reserve_(bytes) {}
  void AddRow(ResultRow&& row) override {
    // Room for every line at once: a big directory's rows are not moved
    // again and again as they arrive. At most 65,535 entries, two lines each.
    if (rows.empty() && reserve_ != nullptr) {
      if (const std::optional<std::uint64_t> end = FindEndRecord(*reserve_)) {
        rows.reserve(2 * std::size_t{ReadEndRecord(*reserve_, *end).totalEntries});
      }
    }
    rows.push_back(std::move(row));
  }
  // The outcome says what went wrong; the box's words (ShowError) are the
  // window's.
  void FileFinished(std::size_t, FileOutcome o) override { outcome = o; }
  bool StopRequested() override { return stop_ && stop_(); }

  std::vector<ResultRow> rows;
  FileOutcome outcome = FileOutcome::Ok;

 private:
  const std::function<bool()>& stop_;
  const ByteSource* reserve_;
};

FileOutcome Scan(const std::string& path, const ByteSource& bytes, const std::function<bool()>& stop,
                 std::vector<ResultRow>& rows) {
  GivenOpener opener(bytes);
  RowSink sink(stop, &bytes);
  RunScan({path}, opener, sink);
  rows = std::move(sink.rows);
  return sink.outcome;
}

std::optional<std::uint64_t> ShiftOf(const std::vector<Finding>& findings) {
  for (const Finding& f : findings) {
    if (f.code != "offsets-shifted") continue;
    if (const FindingValue* v = f.Value("shift")) {
      if (const auto* n = std::get_if<std::uint64_t>(&v->value)) return *n;
    }
  }
  return std::nullopt;
}

}  // namespace

OpenedSide OpenSide(const std::string& path, FileOpener& opener, const NameText& nameText,
                    const std::function<bool()>& stop) {
  OpenedSide out;
  OpenResult opened = opener.Open(path);
  if (!opened.bytes) {
    out.reason = std::move(opened.reason);
    return out;
  }
  CompareSide side;
  side.path = path;
  side.file = std::move(opened.bytes);
  side.outcome = Scan(path, *side.file, stop, side.rows);
  if (side.outcome == FileOutcome::Stopped) {
    out.side = std::move(side);
    return out;
  }
  side.findings = CheckStructure(*side.file, side.rows, nameText);
  // Only when the scan found no entry where the offsets point: an archive
  // whose entries were listed is compared as listed.
  const bool listedNone = std::none_of(side.rows.begin(), side.rows.end(),
                                       [](const ResultRow& r) { return r.kind() == ResultRow::Kind::Central; });
  if (const std::optional<std::uint64_t> shift = ShiftOf(side.findings); shift && *shift > 0 && listedNone) {
    auto tail = std::make_unique<TailSource>(*side.file, *shift);
    std::vector<ResultRow> rows;
    const FileOutcome outcome = Scan(path, *tail, stop, rows);
    side.shifted = std::move(tail);
    side.base = *shift;
    side.rows = std::move(rows);
    side.outcome = outcome;
  }
  out.side = std::move(side);
  return out;
}

}  // namespace zindrel
