// The repair report's words: each entry of a repair's account, and the
// account's end, as one Chinese sentence.
#pragma once

#include <QString>

#include "analysis/Findings.h"

namespace zindrel {

// The account's first column: what became of an entry ("保留", "重建",
// "丢弃"), or for a finding about the whole copy its severity.
QString RepairActionText(const Finding& finding);
// The sentence of one finding of the account: an entry by its reason code,
// or the copy's own ("repair-written", "repair-not-written",
// "package-will-not-open"); any other finding as the report window says it.
QString RepairText(const Finding& finding);

}  // namespace zindrel
