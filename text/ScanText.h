// The words of loading, scanning, extraction and export: a file's summary
// lines, the boxes that say something failed, and where a scan stopped. The
// core hands over codes and values (SummaryLine, Message, ScanError); both
// edges take the words from here, each in its own language.
//
// Keys. "summary/" and the summary code's name ("summary/this-disk"), with
// {value} for the number and {path} for the file; "summary/past-end" stands
// in for a number whose bytes lie past the end of the file. A box's text
// is "message/" and the message code's name, its caption
// "message-caption/" and the same, with {reason} for the system's words.
// Where a scan stopped: "scan-where/" and the failure's name, with {entry}
// and {offset}. A column's caption: "list-column/" and its name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "analysis/Messages.h"
#include "analysis/ScanRun.h"
#include "text/Text.h"

namespace zindrel::text {

// One line of a file's summary: "当前磁盘编号:513" / "This disk: 513".
std::string SummaryLineText(Language language, const SummaryLine& line);

// A box's text and its caption.
std::string MessageText(Language language, const Message& message);
std::string MessageCaption(Language language, MessageCode code);

// The caption of the result list's column (0 for "SN", as kColumnNames).
std::string_view ColumnCaption(Language language, std::size_t column);

// Where a scan stopped and why, for a decode failure ("central header of
// entry 2 at offset 120 runs past the end of the file"); for a load failure
// the opener's reason, else the system's.
std::string ScanErrorWhere(Language language, const ScanError& error);

}  // namespace zindrel::text
