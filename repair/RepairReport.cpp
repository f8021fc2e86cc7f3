#include "repair/RepairReport.h"

#include <algorithm>

#include "analysis/Json.h"
#include "analysis/Render.h"
#include "platform/TextCodec.h"

namespace zindrel {

namespace {

std::string Shown(std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8, EscapeMode::Terminal); }

void AppendRange(std::string& b, const std::optional<SourceRange>& first, const std::optional<SourceRange>& second) {
  if (!first && !second) {
    b += '-';
    return;
  }
  const std::uint64_t from = first ? first->first : second->first;
  const std::uint64_t to = second ? std::max(second->last, first ? first->last : 0) : first->last;
  AppendDecimal(b, from);
  b += '-';
  AppendDecimal(b, to);
}

std::string ValueText(const ValueChange& c, std::uint64_t v) {
  return c.field == "crc-32" ? CrcAsNumber(static_cast<std::uint32_t>(v)) : Decimal(v);
}

// Where an entry came from: its local record, or its central header when
// that is all there was.
std::optional<SourceRange> Source(const RepairEntry& e) {
  if (e.local) return SourceRange{e.local->first, e.data ? std::max(e.data->last, e.local->last) : e.local->last};
  return e.central;
}

void AppendRangeJson(std::string& b, const std::optional<SourceRange>& r) {
  if (!r) {
    b += "null";
    return;
  }
  b += '[';
  AppendDecimal(b, r->first);
  b += ',';
  AppendDecimal(b, r->last);
  b += ']';
}

}  // namespace

void AppendRepairText(std::string& b, const std::string& in, const std::optional<std::string>& outPath,
                      const RepairPlan& plan, bool written) {
  for (const RepairEntry& e : plan.entries) {
    b += ActionName(e.action);
    b += ' ';
    b += ReasonCode(e.reason);
    b += ' ';
    const std::optional<SourceRange> from = Source(e);
    AppendRange(b, from, std::nullopt);
    b += ' ';
    if (e.Written()) {
      AppendDecimal(b, e.newOffset);
    } else {
      b += '-';
    }
    b += ' ';
    b += Shown(e.name, e.utf8);
    b += '\n';
    for (const ValueChange& c : e.changes) {
      b += "  ";
      b += c.header;
      b += ' ';
      b += c.field;
      b += ": ";
      b += ValueText(c, c.before);
      b += " -> ";
      b += ValueText(c, c.after);
      b += '\n';
    }
  }
  const std::vector<SourceRange> lost = plan.Lost();
  std::uint64_t lostBytes = 0;
  for (const SourceRange& r : lost) lostBytes += r.last - r.first + 1;
  b += Utf8ForDisplay(in, EscapeMode::Terminal);
  b += ": recovered ";
  AppendDecimal(b, plan.Recovered());
  b += " of ";
  AppendDecimal(b, plan.Seen());
  b += plan.Seen() == 1 ? " entry" : " entries";
  if (written && outPath) b += " into " + Utf8ForDisplay(*outPath, EscapeMode::Terminal);
  b += "; ";
  AppendDecimal(b, lostBytes);
  b += lostBytes == 1 ? " byte lost" : " bytes lost";
  for (std::size_t i = 0; i < lost.size(); ++i) {
    b += i == 0 ? " at " : ", ";
    AppendRange(b, lost[i], std::nullopt);
  }
  b += '\n';
  if (!plan.missingParts.empty()) {
    b += "the package will not open: it lost";
    for (const std::string& part : plan.missingParts) b += " " + part;
    b += '\n';
  }
}

void AppendRepairJson(std::string& b, const std::string& in, const std::optional<std::string>& outPath,
                      const RepairPlan& plan, bool written) {
  b += "{\"path\":";
  AppendJsonString(b, Utf8ForDisplay(in));
  b += ",\"output\":";
  if (outPath) {
    AppendJsonString(b, Utf8ForDisplay(*outPath));
  } else {
    b += "null";
  }
  b += ",\"written\":";
  b += written ? "true" : "false";
  b += ",\"entries\":[";
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const RepairEntry& e = plan.entries[i];
    if (i != 0) b += ',';
    b += "{\"action\":\"" + std::string(ActionName(e.action)) + "\",\"reason\":\"" + std::string(ReasonCode(e.reason)) +
         "\",\"name\":";
    AppendJsonString(b, NameForDisplay(e.name, e.utf8));
    b += ",\"central\":";
    AppendRangeJson(b, e.central);
    b += ",\"local\":";
    AppendRangeJson(b, e.local);
    b += ",\"data\":";
    AppendRangeJson(b, e.data);
    b += ",\"line\":";
    if (e.line) {
      AppendDecimal(b, *e.line + 1);
    } else {
      b += "null";
    }
    b += ",\"new_offset\":";
    if (e.Written()) {
      AppendDecimal(b, e.newOffset);
    } else {
      b += "null";
    }
    b += ",\"changes\":[";
    for (std::size_t k = 0; k < e.changes.size(); ++k) {
      const ValueChange& c = e.changes[k];
      if (k != 0) b += ',';
      b += "{\"header\":\"" + std::string(c.header) + "\",\"field\":\"" + std::string(c.field) + "\",\"before\":";
      AppendDecimal(b, c.before);
      b += ",\"after\":";
      AppendDecimal(b, c.after);
      b += '}';
    }
    b += "]}";
  }
  const std::vector<SourceRange> lost = plan.Lost();
  std::uint64_t lostBytes = 0;
  for (const SourceRange& r : lost) lostBytes += r.last - r.first + 1;
  b += "],\"seen\":";
  AppendDecimal(b, plan.Seen());
  b += ",\"recovered\":";
  AppendDecimal(b, plan.Recovered());
  b += ",\"lost_bytes\":";
  AppendDecimal(b, lostBytes);
  b += ",\"lost\":[";
  for (std::size_t i = 0; i < lost.size(); ++i) {
    if (i != 0) b += ',';
    AppendRangeJson(b, lost[i]);
  }
  b += "],\"missing_parts\":[";
  for (std::size_t i = 0; i < plan.missingParts.size(); ++i) {
    if (i != 0) b += ',';
    AppendJsonString(b, plan.missingParts[i]);
  }
  b += "]}\n";
}

}  // namespace zindrel
