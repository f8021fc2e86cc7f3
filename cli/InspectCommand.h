// `zindrel-cli inspect`: every field of one line of the list, with its
// offset, width, bytes, value and meaning.
#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

namespace zindrel::cli {

// args as main has them, args[0] being "inspect". Returns the exit status:
// 0 when the line exists and was decoded, 1 when it does not exist or the
// file could not be read, 2 for a usage error.
int Inspect(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err);

}  // namespace zindrel::cli
