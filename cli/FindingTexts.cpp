#include "cli/FindingTexts.h"
#include "cli/Language.h"

#include "text/Text.h"

namespace zindrel::cli {

std::string FindingMessage(const Finding& finding) {
  return text::FindingMessage(OutputLanguage(), finding);
}

}  // namespace zindrel::cli
