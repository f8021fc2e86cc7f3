#include "ui/WindowText.h"

#include <atomic>
#include <utility>

#include "text/ScanText.h"

namespace zindrel {
namespace {
// Workers render findings on their own threads, so the choice is read
// atomically; it is set before any of them starts.
std::atomic<text::Language> g_language{text::Language::Zh};
}  // namespace

text::Language WindowTextLanguage() { return g_language.load(std::memory_order_relaxed); }
void SetWindowTextLanguage(text::Language language) { g_language.store(language, std::memory_order_relaxed); }

QString Utf8Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString WindowText(std::string_view key) {
  const auto found = text::Lookup(WindowTextLanguage(), key);
  return Utf8Text(found ? *found : key);
}

QString WindowText(std::string_view key, std::vector<FindingValue> values) {
  Finding finding;
  finding.code = key;
  finding.values = std::move(values);
  return Utf8Text(text::Render(WindowTextLanguage(), key, finding));
}

FindingValue TextValue(std::string_view key, const QString& value) { return {key, value.toStdString()}; }
QString WindowMessageText(const Message& message) {
  return Utf8Text(text::MessageText(WindowTextLanguage(), message));
}

QString WindowMessageCaption(MessageCode code) { return Utf8Text(text::MessageCaption(WindowTextLanguage(), code)); }

}  // namespace zindrel
