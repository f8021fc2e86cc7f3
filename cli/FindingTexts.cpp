#include "cli/FindingTexts.h"
#include "cli/Language.h"

#include "text/Text.h"

namespace zindrel::cli {

std::string FindingMessage(const Finding& finding) {
  return text::FindingMessage(OutputLanguage(), finding);
}

std::string VerdictMessage(const Finding& verdict) { return text::VerdictSentence(OutputLanguage(), verdict); }

}  // namespace zindrel::cli
