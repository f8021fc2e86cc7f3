// One side of a comparison: a file scanned exactly as the list scans it.
//
// Damaged files are sides like any other. The one thing done beyond the
// scan is for an archive that was put some bytes into its file without its
// offsets being adjusted (a stub in front, `cat stub a.zip`): the scan finds
// nothing where the offsets point, the structural check names the shift, and
// the side is read again from where the archive really starts, so its
// entries can still be matched. Every offset a difference gives is of the
// file as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/Findings.h"
#include "analysis/ResultRow.h"
#include "analysis/ScanRun.h"
#include "analysis/StructureCheck.h"

namespace zindrel {

struct CompareSide {
  std::string path;
  std::unique_ptr<ByteSource> file;
  // The archive as the comparison reads it: the file itself, or the file
  // from `base` on when the archive was found shifted.
  std::unique_ptr<ByteSource> shifted;
  std::uint64_t base = 0;
  FileOutcome outcome = FileOutcome::Ok;
  // The rows of the archive, each central row followed by its local row
  // when that one decoded; offsets count from `base`.
  std::vector<ResultRow> rows;
  // What the structural check says about the file as it is.
  std::vector<Finding> findings;

  const ByteSource& archive() const { return shifted ? *shifted : *file; }
};

struct OpenedSide {
  std::optional<CompareSide> side;  // unset when the file could not be opened
  std::string reason;               // why not
};

// Opens path through opener, scans it and checks its structure; nameText
// renders names in findings as CheckStructure does. stop is asked between
// the steps; a side whose scan was stopped has the outcome Stopped.
OpenedSide OpenSide(const std::string& path, FileOpener& opener, const NameText& nameText = {},
                    const std::function<bool()>& stop = {});

}  // namespace zindrel
