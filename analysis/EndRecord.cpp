#include "analysis/EndRecord.h"

#include <algorithm>
#include <array>
#include <vector>


namespace zindrel {

namespace {

// The search reads the file backwards in windows of this size; consecutive
// windows overlap by 3 bytes so a signature across their seam is seen.
constexpr std::size_t kSearchWindow = 64 * 1024;
constexpr std::size_t kFirstWindow = 1024;

bool Fits(const ByteSource& bytes, std::uint64_t p) {
  const EndOfCentralDirectory r = ReadEndRecord(bytes, p);
  const std::uint64_t size = bytes.Size();
  return p + kEndRecordLen + r.commentLength <= size;
}

}  // namespace

EndOfCentralDirectory ReadEndRecord(const ByteSource& bytes, std::uint64_t offset) {
  std::array<std::uint8_t, kEndRecordLen> raw{};
  const std::uint64_t size = bytes.Size();
  if (offset < size) {
    bytes.ReadAt(offset, std::span(raw.data(), static_cast<std::size_t>(std::min<std::uint64_t>(raw.size(), size - offset))));
  }
  return EndOfCentralDirectory::Decode(raw.data());
}

std::optional<std::uint64_t> FindEndRecord(const ByteSource& bytes) {
  const std::uint64_t size = bytes.Size();
  if (size < kEndSignature.size()) return std::nullopt;

  std::optional<std::uint64_t> nearestEnd;
  // Nearly every file ends with its end record, or with a short comment
  // after it: a small first window finds it without clearing and filling
  // a large one, and every open looks for the end record.
  std::array<std::uint8_t, kFirstWindow> first;
  std::vector<std::uint8_t> later;
  std::span<std::uint8_t> window(first);
  // [lo, hi) is the span of bytes in the current window.
  std::uint64_t hi = size;
  while (hi >= kEndSignature.size()) {
    const std::uint64_t lo = hi > window.size() ? hi - window.size() : 0;
    const std::size_t len = static_cast<std::size_t>(hi - lo);
    const std::size_t got = bytes.ReadAt(lo, window.first(len));
    if (got != len) break;  // the file stopped delivering; keep what we found
    for (std::size_t i = len - kEndSignature.size() + 1; i-- > 0;) {
      const std::uint8_t* w = window.data() + i;
      if (w[3] != kEndSignature[3] || w[2] != kEndSignature[2] || w[1] != kEndSignature[1] ||
          w[0] != kEndSignature[0]) {
        continue;
      }
      const std::uint64_t p = lo + i;
      if (Fits(bytes, p)) return p;
      if (!nearestEnd) nearestEnd = p;
    }
    if (lo == 0) break;
    hi = lo + kEndSignature.size() - 1;
    if (later.empty()) {
      later.resize(kSearchWindow);
      window = later;
    }
  }
  return nearestEnd;
}

std::string_view SummaryCodeName(SummaryCode code) {
  switch (code) {
    case SummaryCode::Separator: return "separator";
    case SummaryCode::Start: return "start";
    case SummaryCode::NoEndRecord: return "no-end-record";
    case SummaryCode::EndOffset: return "end-offset";
    case SummaryCode::EndSignature: return "end-signature";
    case SummaryCode::ThisDisk: return "this-disk";
    case SummaryCode::StartDisk: return "start-disk";
    case SummaryCode::EntriesOnDisk: return "entries-on-disk";
    case SummaryCode::TotalEntries: return "total-entries";
    case SummaryCode::CentralSize: return "central-size";
    case SummaryCode::CentralOffset: return "central-offset";
    case SummaryCode::CommentLength: return "comment-length";
    case SummaryCode::Zip64EndOffset: return "zip64-end-offset";
    case SummaryCode::Zip64EntriesOnDisk: return "zip64-entries-on-disk";
    case SummaryCode::Zip64TotalEntries: return "zip64-total-entries";
    case SummaryCode::Zip64CentralSize: return "zip64-central-size";
    case SummaryCode::Zip64CentralOffset: return "zip64-central-offset";
  }
  return "unknown";
}

Summary BuildSummaryLines(const std::string& path, const ByteSource& bytes) {
  Summary s;
  s.lines.push_back({SummaryCode::Separator, std::nullopt, {}});
  s.lines.push_back({SummaryCode::Start, std::nullopt, path});
  s.endOffset = FindEndRecord(bytes);
  if (!s.endOffset) {
    s.lines.push_back({SummaryCode::NoEndRecord, std::nullopt, {}});
    return s;
  }
  const std::uint64_t o = *s.endOffset;
  s.directory = ReadDirectoryValues(bytes, o);
  s.record = s.directory.record;
  const DirectoryValues& d = s.directory;

  const EndOfCentralDirectory& r = d.record;
  // The nine lines show the end record's own bytes, marks included; what
  // the ZIP64 end record holds follows in lines of its own.
  auto line = [&](SummaryCode code, std::optional<std::uint64_t> value) {
    s.lines.push_back({code, value, {}});
  };
  auto field = [&](SummaryCode code, const TakenValue& taken, std::uint64_t stored) {
    line(code, taken.present ? std::optional<std::uint64_t>(stored) : std::nullopt);
  };
  line(SummaryCode::EndOffset, o);
  line(SummaryCode::EndSignature, std::uint64_t{r.signature[0]} | std::uint64_t{r.signature[1]} << 8 |
                                      std::uint64_t{r.signature[2]} << 16 | std::uint64_t{r.signature[3]} << 24);
  field(SummaryCode::ThisDisk, d.thisDisk, r.thisDisk);
  field(SummaryCode::StartDisk, d.startDisk, r.centralStartDisk);
  field(SummaryCode::EntriesOnDisk, d.entriesOnDisk, r.entriesOnThisDisk);
  field(SummaryCode::TotalEntries, d.totalEntries, r.totalEntries);
  field(SummaryCode::CentralSize, d.centralSize, r.centralSize);
  field(SummaryCode::CentralOffset, d.centralOffset, r.centralOffset);
  field(SummaryCode::CommentLength, d.commentLength, r.commentLength);

  if (d.zip64Lookup == Zip64Lookup::Followed) {
    const Zip64EndOfCentralDirectory& z = d.zip64;
    line(SummaryCode::Zip64EndOffset, d.zip64At);
    line(SummaryCode::Zip64EntriesOnDisk, z.entriesOnThisDisk);
    line(SummaryCode::Zip64TotalEntries, z.totalEntries);
    line(SummaryCode::Zip64CentralSize, z.centralSize);
    line(SummaryCode::Zip64CentralOffset, z.centralOffset);
  }
  return s;
}

}  // namespace zindrel
