// Locating the end-of-central-directory record and summarising it.
#pragma once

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

struct Summary {
  // The separator, the start line, then the not-found line, or nine lines
  // and, when a ZIP64 end record was followed, five more.
  std::vector<std::string> lines;
  std::optional<std::uint64_t> endOffset;
  EndOfCentralDirectory record;  // valid when endOffset is set
  // What the walk takes from the end records; valid when endOffset is set.
  DirectoryValues directory;
};

// The memo lines for one file. path is shown as given. A field whose bytes
// lie past the end of the file is said to, not shown as 0.
Summary BuildSummaryLines(const std::string& path, const ByteSource& bytes);

}  // namespace zindrel
