// `zindrel-cli repair`: a mended copy of a damaged archive, with an account
// of every entry, then what `check` still finds in the copy.
#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

namespace zindrel::cli {

// args[0] is "repair". Returns the exit status: 0 when the copy was written,
// no entry was dropped and check finds no error in it; 1 when it was written
// with losses or errors left; 2 for a usage error; 3 when nothing was written.
int RunRepair(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err);

}  // namespace zindrel::cli
