// Lines of the result list as the workers that read it back get them: in
// chunks, each line with its row, its file and what the user did to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/ResultRow.h"

namespace zindrel {

struct ListLine {
  std::uint64_t index = 0;  // counted from 0
  ResultRow row;
  std::string source;       // the exact path bytes of the row's file; empty when it has none
  bool checked = true;
  std::string caption;      // the SN text as shown: the serial, or what the user typed there
};

struct ListChunk {
  std::uint64_t present = 0;    // how many of the lines asked for still exist
  std::vector<ListLine> lines;  // those of them asked for (all, or the checked ones), in order
};

// The list as a worker reads it back. Every call runs on the user-interface
// thread, which owns the list: the worker sees the list as it stands at
// each call.
class ListReader {
 public:
  virtual ~ListReader() = default;
  virtual std::uint64_t LineCount() = 0;
  // Goes through every line: how many are checked now.
  virtual std::uint64_t CountChecked() = 0;
  // The checked lines among those asked for.
  virtual ListChunk ReadLines(std::uint64_t first, std::uint64_t count) = 0;
  // Every line that still exists of those asked for, checked or not.
  virtual ListChunk ReadEveryLine(std::uint64_t first, std::uint64_t count) = 0;
  // The analysis's files, in order: a row's source() indexes them.
  virtual std::vector<std::string> Sources() = 0;
};

}  // namespace zindrel
