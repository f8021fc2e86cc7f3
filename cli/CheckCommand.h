// `zindrel-cli check`: each file scanned as `scan` does, then checked for
// how its records lie, one file at a time; a file's rows are dropped as soon
// as its findings are printed.
#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

namespace zindrel::cli {

// args[0] is "check". Returns the exit status: 0 when every file was read to
// its end and none has an error finding, 1 when not, 2 for a usage error.
int RunCheck(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err);

}  // namespace zindrel::cli
