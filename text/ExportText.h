// The exported workbook's words in one language: its sheets' names and its
// column captions, from the catalogs.
#pragma once

#include "export/ResultWorkbook.h"
#include "text/Text.h"

namespace zindrel::text {

WorkbookWords WorkbookWordsIn(Language language);

}  // namespace zindrel::text
