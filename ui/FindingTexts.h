// The report window's words: each finding of the structural check and of
// data verification as one Chinese sentence, from the text layer's Chinese
// catalog, as QStrings.
#pragma once

#include <QString>

#include "analysis/Findings.h"

namespace zindrel {

// "错误", "警告", "提示".
QString SeverityText(Severity severity);
QString FindingText(const Finding& finding);
// A file's verdict (package/rules/Verdict.h's VerdictFinding, with
// "outcome" when it was not analysed) as one sentence.
QString VerdictText(const Finding& verdict);
// A sentence with {key} standing for the finding's value of key, filled in
// as every finding's sentence is: names quoted, fields and record kinds in
// the list's words, CRC-32 values with their bytes as listed.
QString FillFindingText(QString sentence, const Finding& finding);
// The fields findings name by key ("crc-32", "central-offset", ...), in the
// words of the list and the memo; an unknown key as it is.
QString FindingFieldName(const QString& key);

}  // namespace zindrel
