#include "analysis/Findings.h"

namespace zindrel {

std::string_view SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
  }
  return "note";
}

bool IsCrcValue(const Finding& f, std::string_view key) {
  if (key != "found" && key != "expected") return false;
  if (f.code == "data-crc-mismatch") return true;
  const FindingValue* field = f.code == "data-descriptor-mismatch" ? f.Value("field") : nullptr;
  const auto* name = field != nullptr ? std::get_if<std::string>(&field->value) : nullptr;
  return name != nullptr && *name == "crc-32";
}

}  // namespace zindrel
