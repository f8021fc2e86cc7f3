/*
 * Fills the exported workbook's words from one language's catalog; a key the catalog lacks is
 * shown itself in place of its word, while column captions come from ColumnCaption() by index.
 */
#include "text/ExportText.h"

#include "text/ScanText.h"

namespace zindrel::text {

WorkbookWords WorkbookWordsIn(Language language) {
  const auto word = [language](std::string_view key) { return std::string(Lookup(language, key).value_or(key)); };
  WorkbookWords words;
  words.linesSheet = word("workbook/lines-sheet");
  words.memoSheet = word("workbook/memo-sheet");
  for (std::size_t c = 0; c < words.columns.size(); ++c) words.columns[c] = ColumnCaption(language, c);
  words.checked = word("workbook/checked");
  words.source = word("workbook/source");
  return words;
}

}  // namespace zindrel::text
