#include "text/ScanText.h"

#include <string_view>

namespace zindrel::text {

namespace {

std::string KeyOf(std::string_view table, std::string_view code) {
  std::string key(table);
  key += '/';
  key += code;
  return key;
}

}  // namespace

std::string SummaryLineText(Language language, const SummaryLine& line) {
  Finding values;
  if (line.code == SummaryCode::Start) values.values.push_back({"path", line.path});
  if (line.value) {
    values.values.push_back({"value", *line.value});
  } else {
    // What stands in for the number reads in the line's own language.
    values.values.push_back({"value", std::string(Lookup(language, "summary/past-end").value_or("?"))});
  }
  return Render(language, KeyOf("summary", SummaryCodeName(line.code)), values);
}

std::string MessageText(Language language, const Message& message) {
  Finding values;
  values.values.push_back({"reason", message.reason});
  return Render(language, KeyOf("message", MessageCodeName(message.code)), values);
}

std::string MessageCaption(Language language, MessageCode code) {
  return Render(language, KeyOf("message-caption", MessageCodeName(code)), Finding{});
}

std::string_view ColumnCaption(Language language, std::size_t column) {
  if (column >= kColumnNames.size()) return "?";
  const std::string key = KeyOf("list-column", kColumnNames[column]);
  // The name itself where a catalog lacks the caption: a missing entry shows.
  return Lookup(language, key).value_or(kColumnNames[column]);
}

std::string ScanErrorWhere(Language language, const ScanError& error) {
  if (error.failure == ScanFailure::LoadFailed) return error.reason.empty() ? error.error.message() : error.reason;
  Finding values;
  values.values.push_back({"entry", error.entry});
  values.values.push_back({"offset", error.offset});
  return Render(language, KeyOf("scan-where", ScanFailureName(error.failure)), values);
}

}  // namespace zindrel::text
