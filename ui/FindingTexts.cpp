#include "ui/FindingTexts.h"

#include <string>
#include <string_view>

#include "text/Text.h"
#include "ui/WindowText.h"

namespace zindrel {

namespace {

// The kind each key has had in the window's sentences since before they
// were typed, for the texts that still come with bare {key}s.
std::string TypedPlaceholder(const std::string& key, const Finding& f) {
  if (key == "name") return "“{name:name}”";
  if (key == "record" || key == "other_record") return "{" + key + ":word:record}";
  if (key == "header") return "{header:word:header}";
  if (key == "cells") return "{cells:words:cell}";
  if (key == "field") return "{field:word:field}";
  if (key == "reason" && f.code == "data-inflate-failed") {
    const FindingValue* library = f.Value("library");
    const auto* name = library != nullptr ? std::get_if<std::string>(&library->value) : nullptr;
    return name != nullptr && !name->empty() ? "{reason:word:inflate-reason}（{library}：{reason}）"
                                             : "{reason:word:inflate-reason}（{reason}）";
  }
  if (IsCrcValue(f, key)) return "{" + key + ":crc}（{" + key + ":crc-bytes}）";
  return "{" + key + "}";
}

}  // namespace

QString FindingFieldName(const QString& field) {
  return Utf8Text(text::Word(WindowTextLanguage(), "field", field.toStdString()));
}

QString SeverityText(Severity severity) { return Utf8Text(text::SeverityWord(WindowTextLanguage(), severity)); }

QString FindingText(const Finding& f) { return Utf8Text(text::FindingMessage(WindowTextLanguage(), f)); }

QString VerdictText(const Finding& verdict) { return Utf8Text(text::VerdictSentence(WindowTextLanguage(), verdict)); }

QString FillFindingText(QString sentence, const Finding& f) {
  const std::string bare = sentence.toStdString();
  std::string typed;
  std::size_t at = 0;
  for (std::size_t open = bare.find('{'); open != std::string::npos; open = bare.find('{', at)) {
    const std::size_t close = bare.find('}', open);
    if (close == std::string::npos) break;
    typed.append(bare, at, open - at);
    typed += TypedPlaceholder(bare.substr(open + 1, close - open - 1), f);
    at = close + 1;
  }
  typed.append(bare, at);
  return Utf8Text(text::RenderText(WindowTextLanguage(), typed, f));
}

}  // namespace zindrel
