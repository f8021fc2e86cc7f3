// `zindrel-cli diff A B`: two packages compared on the records, parts and
// content layers, with named noise profiles ignored on request.
#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

namespace zindrel::cli {

// args[0] is "diff". Returns the exit status as diff(1) does: 0 when the two
// are identical under the profiles ignored, 1 when they differ, 2 for a
// usage error or a file that cannot be opened.
int RunDiff(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err);

}  // namespace zindrel::cli
