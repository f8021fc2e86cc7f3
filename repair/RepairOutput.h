// The mended copy written to a file, through the file-system interface
// extraction uses: under a name of its own beside the target, given the
// target's name only once it is complete, never over the input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "analysis/ByteSource.h"
#include "extraction/FileSystem.h"
#include "repair/RepairPlan.h"
#include "repair/RepairWriter.h"

namespace zindrel {

struct RepairFileResult {
  // What went wrong, with the step it went wrong at: "input" (the input
  // cannot be opened to be told apart), "target" (the target is the input,
  // or no name), "create", "write", "rename". Empty error: the file is there.
  std::error_code error;
  std::string_view step;
  WriteEnd end = WriteEnd::Written;
  std::uint64_t size = 0;
  bool Written() const { return !error && end == WriteEnd::Written; }
};

// inputPath names the file `input` reads; outputPath the file to write, as
// the user gave it. Nothing is left under either name when writing fails.
RepairFileResult WriteRepairedFile(ExtractionFileSystem& fs, const std::string& inputPath, const ByteSource& input,
                                   const RepairPlan& plan, const std::string& outputPath,
                                   const RepairProgress& progress = {});

}  // namespace zindrel
