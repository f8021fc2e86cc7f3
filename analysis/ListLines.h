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

}  // namespace zindrel
