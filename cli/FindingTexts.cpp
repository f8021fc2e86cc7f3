#include "cli/FindingTexts.h"

#include "text/Text.h"

namespace zindrel::cli {

std::string FindingMessage(const Finding& finding) {
  return text::FindingMessage(text::Language::En, finding);
}

}  // namespace zindrel::cli
