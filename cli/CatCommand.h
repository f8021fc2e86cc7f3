// `zindrel-cli cat FILE ENTRY [--pretty]`: one entry's content on stdout,
// decoded and verified on the way.
#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

namespace zindrel::cli {

// args[0] is "cat". Returns the exit status: 0 when the entry was written
// whole and its data agrees with its headers, 1 when not (the reason on
// err, after what was written), 2 for a usage error.
int RunCat(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err);

}  // namespace zindrel::cli
