// Writing one planned record: its folders, its file, its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <system_error>

#include "extraction/ExtractionPlan.h"
#include "extraction/FileSystem.h"

namespace zindrel {

enum class WriteStatus : std::uint8_t {
  Written,
  CannotCreate,    // the file could not be made or locked, or it is the source itself
  RangeBeyondEnd,  // the source is now shorter than the record's end
  ShortSource,     // the source ended while being copied
  ReadFailed,      // the source could not be read
  WriteFailed,     // a write failed: a full disk, a quota, an I/O error
  Stopped,         // stopped mid-record; what was written of it is removed
};

struct WriteOutcome {
  WriteStatus status = WriteStatus::Written;
  std::error_code error;  // the system's reason, where there is one
};

// Told how many bytes of the record are in place, before the first piece and
// after each; returns false to stop. Copies go in pieces of a few MiB or, in
// the kernel, of some tens of MiB, so a stop never waits long.
using CopyProgress = std::function<bool(std::uint64_t done)>;

// Makes sure of the plan's folders one level at a time (an existing folder
// is left alone; missing parents are not made; failures here show only when
// the file cannot be created), locks and empties the output file, and copies
// the record from the source in pieces: never the whole record in memory.
// On any failure after the file exists it is left empty; when stopped it is
// removed, so no record is ever left cut short under its name.
WriteOutcome WritePlan(Destination& destination, const ExtractionPlan& plan, SourceFile& source,
                       const CopyProgress& progress);

}  // namespace zindrel
