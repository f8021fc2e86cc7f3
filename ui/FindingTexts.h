// The report window's words: each finding of the structural check and of
// data verification as one Chinese sentence, from its code and values.
#pragma once

#include <QString>

#include "analysis/Findings.h"

namespace zindrel {

// "错误", "警告", "提示".
QString SeverityText(Severity severity);
QString FindingText(const Finding& finding);

}  // namespace zindrel
