#include "analysis/EndRecord.h"

#include <algorithm>
#include <array>
#include <vector>

#include "analysis/Render.h"
#include "analysis/Texts.h"

namespace zindrel {

namespace {

// The search reads the file backwards in windows of this size; consecutive
// windows overlap by 3 bytes so a signature across their seam is seen.
constexpr std::size_t kSearchWindow = 64 * 1024;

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
  std::vector<std::uint8_t> window(kSearchWindow);
  // [lo, hi) is the span of bytes in the current window.
  std::uint64_t hi = size;
  while (hi >= kEndSignature.size()) {
    const std::uint64_t lo = hi > kSearchWindow ? hi - kSearchWindow : 0;
    const std::size_t len = static_cast<std::size_t>(hi - lo);
    const std::size_t got = bytes.ReadAt(lo, std::span(window.data(), len));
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
  }
  return nearestEnd;
}

Summary BuildSummaryLines(const std::string& path, const ByteSource& bytes) {
  Summary s;
  s.lines.emplace_back(texts::kSeparator);
  s.lines.push_back(std::string(texts::kStartLine) + path);
  s.endOffset = FindEndRecord(bytes);
  if (!s.endOffset) {
    s.lines.emplace_back(texts::kNoEndRecord);
    return s;
  }
  const std::uint64_t o = *s.endOffset;
  s.directory = ReadDirectoryValues(bytes, o);
  s.record = s.directory.record;
  const DirectoryValues& d = s.directory;

  const EndOfCentralDirectory& r = d.record;
  // The nine lines show the end record's own bytes, marks included; what
  // the ZIP64 end record holds follows in lines of its own.
  auto line = [&](std::string_view label, const TakenValue& field, std::uint64_t stored) {
    std::string text(label);
    if (field.present) {
      AppendDecimal(text, stored);
    } else {
      text += texts::kPastEndOfFile;
    }
    s.lines.push_back(std::move(text));
  };
  std::string at(texts::kEndOffset);
  AppendDecimal(at, o);
  at += texts::kByteSuffix;
  s.lines.push_back(std::move(at));
  std::string sig(texts::kEndSignature);
  AppendHexBytes(sig, r.signature.data(), r.signature.size());
  s.lines.push_back(std::move(sig));
  line(texts::kThisDisk, d.thisDisk, r.thisDisk);
  line(texts::kStartDisk, d.startDisk, r.centralStartDisk);
  line(texts::kEntriesOnDisk, d.entriesOnDisk, r.entriesOnThisDisk);
  line(texts::kTotalEntries, d.totalEntries, r.totalEntries);
  line(texts::kCentralSize, d.centralSize, r.centralSize);
  line(texts::kCentralOffset, d.centralOffset, r.centralOffset);
  line(texts::kCommentLength, d.commentLength, r.commentLength);

  if (d.zip64Lookup == Zip64Lookup::Followed) {
    const Zip64EndOfCentralDirectory& z = d.zip64;
    auto zip64Line = [&](std::string_view label, std::uint64_t value) {
      std::string text(label);
      AppendDecimal(text, value);
      s.lines.push_back(std::move(text));
    };
    zip64Line(texts::kZip64EndOffset, d.zip64At);
    s.lines.back() += texts::kByteSuffix;
    zip64Line(texts::kZip64EntriesOnDisk, z.entriesOnThisDisk);
    zip64Line(texts::kZip64TotalEntries, z.totalEntries);
    zip64Line(texts::kZip64CentralSize, z.centralSize);
    zip64Line(texts::kZip64CentralOffset, z.centralOffset);
  }
  return s;
}

}  // namespace zindrel
