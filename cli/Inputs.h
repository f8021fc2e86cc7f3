// The files a command line names: each file as it is, each folder as the
// ZIP files in it (beneath it too with -r), and what was left out said on
// stderr in English, one line each.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/FolderWalk.h"

namespace zindrel::cli {

struct Inputs {
  std::vector<std::string> files;  // in the order to analyse and report them
  // Per file: its path below the folder it was found in ("sub/a.docx"), or
  // empty for a file named on the command line.
  std::vector<std::string> relative;
  bool anyFolder = false;   // a folder was among the paths given
  bool listedAll = true;    // false when a folder could not be listed
};

Inputs CollectInputs(const std::vector<std::string>& given, const WalkOptions& options, std::FILE* err);

}  // namespace zindrel::cli
