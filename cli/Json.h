// The command line's JSON string writer is the program's one (analysis/Json.h).
#pragma once

#include "analysis/Json.h"

namespace zindrel::cli {

using zindrel::AppendJsonString;

}  // namespace zindrel::cli
