#include "cli/Language.h"

#include <atomic>

namespace zindrel::cli {
namespace {
// Scan jobs render on worker threads; the choice is made before they start.
std::atomic<text::Language> g_language{text::Language::En};
}  // namespace

text::Language OutputLanguage() { return g_language.load(std::memory_order_relaxed); }
void SetOutputLanguage(text::Language language) { g_language.store(language, std::memory_order_relaxed); }

}  // namespace zindrel::cli
