// Where an archive's records really are: its directory and every entry,
// with the values ZIP64 gives and the shift of bytes put in front of the
// archive added to every offset.
//
// The structural check says what is wrong with the layout; verification
// reads each entry's data where the layout puts it. Both start from here,
// so they never disagree about where an entry is.
//
// The layout reads what the scan listed and looks only where the list does
// not: where the directory is when it is not where the end records say, the
// local headers a shift moved, the steps of the walk that found no central
// header, and central headers after the recorded count.
#pragma once

#include <cstdint>
#include <deque>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/ResultRow.h"
#include "analysis/Zip64Values.h"

namespace zindrel {

// One central entry and what belongs to it. A directory holds up to 65,535
// of these, and many more with ZIP64, so they stay small.
struct LayoutEntry {
  const ResultRow* central = nullptr;
  const ResultRow* local = nullptr;  // null when no local header is where it points
  EntryValues values;                // the central header's, ZIP64 followed
  LocalValues localValues;           // the local header's, when there is one
  std::uint64_t localOffset = 0;     // where its local header is, shift included
  // The central row's line within the file's list; unset for an entry the
  // list does not show (the layout walked a directory the scan did not).
  std::optional<std::uint64_t> line;
  bool localListed = false;          // local is the row listed right after the central one

  std::optional<std::uint64_t> LocalLine() const {
    return localListed && line ? std::optional<std::uint64_t>(*line + 1) : std::nullopt;
  }
  // The local row's line when listed, else the central row's, if any.
  std::optional<std::uint64_t> Line() const { return localListed ? LocalLine() : line; }
};

enum class DirectoryPlace : std::uint8_t {
  NoEndRecord,  // nothing says where a directory is
  Unknown,      // the file ends inside the end record, before the directory's offset
  AsRecorded,   // a central header where the end records say (or an empty directory)
  Shifted,      // everything moved by `shift`: bytes put in front of the archive
  Moved,        // the directory alone sits elsewhere, right before the end records
  NotFound,     // neither; the scan's walk is all there is
};

// A stretch of the file, inclusive.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

class ArchiveLayout {
 public:
  // memory holds the entries: one per entry of the archive, so a caller
  // with a resource suited to large arrays hands it in.
  explicit ArchiveLayout(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : entries(memory) {}
  ArchiveLayout(ArchiveLayout&&) = default;  // entries keep pointing into `owned`
  ArchiveLayout& operator=(ArchiveLayout&&) = default;
  ArchiveLayout(const ArchiveLayout&) = delete;
  ArchiveLayout& operator=(const ArchiveLayout&) = delete;

  std::uint64_t size = 0;
  std::optional<std::uint64_t> endAt;
  DirectoryValues directory;  // valid when endAt is set
  DirectoryPlace place = DirectoryPlace::NoEndRecord;
  std::uint64_t walkStart = 0;  // where the directory was walked from
  std::uint64_t shift = 0;      // Shifted: added to every recorded offset
  std::uint64_t found = 0;      // Shifted and Moved: where the directory really starts
  // The entries come from a walk of the layout's own, not from the list.
  bool rewalked = false;
  std::pmr::vector<LayoutEntry> entries;
  // Central headers found after the recorded count and before the end
  // records: the last this many of entries.
  std::uint64_t beyondCount = 0;
  // Steps of the walk that found no central signature inside the directory.
  std::vector<ByteRange> notHeaders;
  // Rows the layout read itself; stable addresses for entries to point to.
  std::deque<ResultRow> owned;
};

// rows: one file's rows as RunScan lists them, each central row followed by
// its local row when that decoded; lines count from rows' first element.
// The layout points into rows, which must outlive it.
ArchiveLayout LayOutArchive(const ByteSource& bytes, std::span<const ResultRow> rows,
                            std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// One entry as two rows of the list give it, for a reader of its data that
// has the lines at hand and not the whole layout: the local header is taken
// where its row was found. Both rows must outlive the entry.
LayoutEntry EntryOfRows(const ByteSource& bytes, const ResultRow& central, const ResultRow* local);

}  // namespace zindrel
