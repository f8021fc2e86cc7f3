// The language the window speaks, and its words as QStrings. The language is
// chosen once, before the first window opens (from the system, through
// text::WindowLanguage()); a window test sets it before it builds a window.
// Every word the window shows comes from the text layer in this language.
#pragma once

#include <QString>
#include <string_view>
#include <vector>

#include "analysis/Messages.h"
#include "text/Text.h"

namespace zindrel {

text::Language WindowTextLanguage();
void SetWindowTextLanguage(text::Language language);

// The catalog's text under key in the window's language; the key itself when
// the catalog lacks it, so that a missing entry shows rather than a blank.
QString WindowText(std::string_view key);
// The same with values in its placeholders ({path}, {count:plural:...}),
// filled in as a finding's are. A QString value goes in as its UTF-8.
QString WindowText(std::string_view key, std::vector<FindingValue> values);
FindingValue TextValue(std::string_view key, const QString& value);

QString Utf8Text(std::string_view text);

// A box's text and caption for a message the core or a worker hands over.
QString WindowMessageText(const Message& message);
QString WindowMessageCaption(MessageCode code);

}  // namespace zindrel
