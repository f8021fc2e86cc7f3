// The repair report's words, as the window shows them: the text layer's
// Chinese, converted to QString.
#pragma once

#include <QString>

#include "repair/RepairPlan.h"

namespace zindrel {

// The account's first column: what became of an entry ("保留", "重建",
// "丢弃"), or for a line about the whole copy its severity.
QString RepairActionText(const RepairAccountLine& line);
// The sentence of one line of the account, its changed values after it and,
// on the copy's own line, the first ranges of bytes lost; a finding that is
// no repair's own as the report window says it.
QString RepairText(const RepairAccountLine& line);

}  // namespace zindrel
