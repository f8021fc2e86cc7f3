// Locating the end-of-central-directory record and summarising it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/ZipRecords.h"
#include "analysis/Zip64Values.h"

namespace zindrel {

// Offset of the end record's signature, searching from the end backwards.
//
// A ZIP file that stores another ZIP uncompressed (an embedded workbook, a
// JAR inside a WAR, a self-extractor's payload) holds several signatures; the
// archive's own record is the last one. A signature that sits inside the
// comment of the real record is skipped when its own record and comment
// would run past the end of the file. If none fits, the match nearest the end
// is taken anyway so that the user still sees what is there.
std::optional<std::uint64_t> FindEndRecord(const ByteSource& bytes);

// The 22 bytes at offset, with any that lie past the end read as zero.
EndOfCentralDirectory ReadEndRecord(const ByteSource& bytes, std::uint64_t offset);

// What one line of a file's summary shows; the edges put it in words
// (text/ScanText.h), the window in its memo and the command line in scan's
// output.
enum class SummaryCode : std::uint8_t {
  Separator,
  Start,        // path: the file as it was given
  NoEndRecord,
  EndOffset,     // where the end record's signature lies
  EndSignature,  // value: its four bytes, the first in the lowest eight bits
  ThisDisk,
  StartDisk,
  EntriesOnDisk,
  TotalEntries,
  CentralSize,
  CentralOffset,
  CommentLength,
  Zip64EndOffset,  // where the ZIP64 end record lies
  Zip64EntriesOnDisk,
  Zip64TotalEntries,
  Zip64CentralSize,
  Zip64CentralOffset,
};

inline constexpr std::array kSummaryCodes = {
    SummaryCode::Separator,          SummaryCode::Start,             SummaryCode::NoEndRecord,
    SummaryCode::EndOffset,          SummaryCode::EndSignature,      SummaryCode::ThisDisk,
    SummaryCode::StartDisk,          SummaryCode::EntriesOnDisk,     SummaryCode::TotalEntries,
    SummaryCode::CentralSize,        SummaryCode::CentralOffset,     SummaryCode::CommentLength,
    SummaryCode::Zip64EndOffset,     SummaryCode::Zip64EntriesOnDisk, SummaryCode::Zip64TotalEntries,
    SummaryCode::Zip64CentralSize,   SummaryCode::Zip64CentralOffset,
};

// "separator", "start", "no-end-record", "end-offset", "end-signature",
// "this-disk", ..., "zip64-central-offset": the code as the catalogs key it.
std::string_view SummaryCodeName(SummaryCode code);

struct SummaryLine {
  SummaryCode code = SummaryCode::Separator;
  // The number the line shows. Unset on a line that shows none, and for a
  // field whose bytes lie past the end of the file: that is said, not 0.
  std::optional<std::uint64_t> value;
  std::string path;  // Start only

  friend bool operator==(const SummaryLine&, const SummaryLine&) = default;
};

struct Summary {
  // The separator, the start line, then the not-found line, or nine lines
  // and, when a ZIP64 end record was followed, five more.
  std::vector<SummaryLine> lines;
  std::optional<std::uint64_t> endOffset;
  EndOfCentralDirectory record;  // valid when endOffset is set
  // What the walk takes from the end records; valid when endOffset is set.
  DirectoryValues directory;
};

// The memo lines for one file, as codes and values. path is kept as given.
Summary BuildSummaryLines(const std::string& path, const ByteSource& bytes);

}  // namespace zindrel
