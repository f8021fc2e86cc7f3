// The language the command line writes its sentences in: English unless the
// user's locale or ZINDREL_LANG asks for Chinese (text::CommandLineLanguage()),
// chosen once at start. Codes, field names of JSON and CSV headers are the
// same in every language; only sentences and words for people change.
#pragma once

#include "text/Text.h"

namespace zindrel::cli {

text::Language OutputLanguage();
void SetOutputLanguage(text::Language language);

}  // namespace zindrel::cli
