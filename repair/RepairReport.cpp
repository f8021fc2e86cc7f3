/*
 * Renders a finished RepairPlan as readable text or as one JSON object, appended to a buffer the
 * caller owns. Both forms walk the entries in plan order and then add what concerns the archive as
 * a whole. The text form gets its sentences from the plan's account lines, while the JSON form
 * reads the plan's fields directly. Between entries the buffer may be handed to the drain, so
 * neither function relies on earlier output still being in it.
 */
#include "repair/RepairReport.h"

#include <algorithm>

#include "analysis/Json.h"
#include "analysis/Render.h"
#include "platform/TextCodec.h"
#include "text/RepairText.h"

namespace zindrel {

namespace {

std::string Shown(std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8, EscapeMode::Terminal); }

// Spans from the start of the first range to the furthest end of the two, or writes a lone "-"
// when there is neither. For example, 10 to 20 with 15 to 40 gives "10-40".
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

// Where an entry came from: its local record, or its central header when
// that is all there was.
std::optional<SourceRange> Source(const RepairEntry& e) {
  // Data normally ends after its header, so a header at 100 to 139 with data at 140 to 199 gives
  // 100 to 199. The max keeps the end from falling before the header's own last byte.
  if (e.local) return SourceRange{e.local->first, e.data ? std::max(e.data->last, e.local->last) : e.local->last};
  return e.central;
}

// High nibble first, always two digits a byte, so 0x0A becomes "0A" and the string's length is
// twice the byte count.
std::string BytesHex(const std::vector<std::uint8_t>& b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (const std::uint8_t v : b) {
    s += kDigits[v >> 4];
    s += kDigits[v & 0xF];
  }
  return s;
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

// Numbers as numbers; names, extra fields and comments as hex strings.
void ChangesJson(std::string& b, const std::vector<ValueChange>& changes) {
  b += '[';
  for (std::size_t k = 0; k < changes.size(); ++k) {
    const ValueChange& c = changes[k];
    if (k != 0) b += ',';
    // The header and field words go in unescaped, which holds only while they are plain fixed
    // words without quotes or backslashes.
    b += "{\"header\":\"" + std::string(c.header) + "\",\"field\":\"" + std::string(c.field) + "\",\"before\":";
    if (c.isBytes) {
      AppendJsonString(b, c.beforeBytes.empty() ? std::string() : BytesHex(c.beforeBytes));
      b += ",\"after\":";
      AppendJsonString(b, c.afterBytes.empty() ? std::string() : BytesHex(c.afterBytes));
    } else {
      AppendDecimal(b, c.before);
      b += ",\"after\":";
      AppendDecimal(b, c.after);
    }
    b += '}';
  }
  b += ']';
}

// A report of 65,535 entries is several MiB: it goes out a piece at a time.
void Drain(std::string& b, const ReportDrain& drain) {
  constexpr std::size_t kPiece = 64 * 1024;
  // The size is tested only between entries, so a piece can exceed 64 KiB. Whatever is appended
  // after the last test stays in the buffer for the caller to send; with no drain, that is the
  // whole report.
  if (drain && b.size() >= kPiece) drain(b);
}

}  // namespace

void AppendRepairText(std::string& b, text::Language language, const std::string& in,
                      const std::optional<std::string>& outPath, const RepairPlan& plan, bool written,
                      const ReportDrain& drain) {
  const NameText shown = [](std::string_view raw, bool utf8) { return Shown(raw, utf8); };
  const auto changeLines = [&](const std::vector<ValueChange>& changes) {
    for (const ValueChange& c : changes) b += "  " + text::ValueChangeSentence(language, c) + '\n';
  };
  for (const RepairEntry& e : plan.entries) {
    Drain(b, drain);
    // The action and the reason's code lead, as the report window's first
    // columns do, so that a line is found by either; the sentence says why.
    b += text::RepairActionWord(language, ActionName(e.action));
    b += ' ';
    b += ReasonCode(e.reason);
    b += ' ';
    AppendRange(b, Source(e), std::nullopt);
    b += ' ';
    b += text::RepairLineSentence(language, EntryAccountLine(e, shown));
    b += '\n';
    changeLines(e.changes);
  }
  // The package's line comes last, after the summary.
  for (const RepairAccountLine& line : ArchiveAccountLines(plan)) {
    // The account is walked twice, and this test and its opposite below put each line on exactly
    // one side of the summary.
    if (line.finding.code == kPackageWillNotOpen) continue;
    b += text::RepairLineSentence(language, line);
    b += '\n';
    changeLines(line.changes);
  }
  const std::string input = Utf8ForDisplay(in, EscapeMode::Terminal);
  const std::optional<std::string> output =
      outPath ? std::optional<std::string>(Utf8ForDisplay(*outPath, EscapeMode::Terminal)) : std::nullopt;
  // The pointer refers to the local string above, so it is valid only during this call; null means
  // there is no output path.
  b += text::RepairSummary(language, input, output ? &*output : nullptr, written, plan.Recovered(), plan.Seen(),
                           plan.Lost());
  b += '\n';
  for (const RepairAccountLine& line : ArchiveAccountLines(plan)) {
    if (line.finding.code != kPackageWillNotOpen) continue;
    b += text::RepairLineSentence(language, line);
    b += '\n';
  }
}

void AppendRepairJson(std::string& b, const std::string& in, const std::optional<std::string>& outPath,
                      const RepairPlan& plan, bool written, const ReportDrain& drain) {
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
    Drain(b, drain);
    const RepairEntry& e = plan.entries[i];
    // The comma depends on the index, not on the buffer's contents, which a drain may just have
    // taken.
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
      // The plan counts lines from 0 and the report from 1, so a stored 0 is printed as 1.
      AppendDecimal(b, *e.line + 1);
    } else {
      b += "null";
    }
    b += ",\"new_offset\":";
    // A dropped entry's offset field still holds a number, by default 0, which would read as a
    // real position; null keeps the two apart.
    if (e.Written()) {
      AppendDecimal(b, e.newOffset);
    } else {
      b += "null";
    }
    // This pair and the recorded offset below are left out when they do not apply, unlike the keys
    // above, which are then null.
    if (e.unverified != Unverified::None) {
      b += ",\"unverified\":\"" + std::string(UnverifiedCode(e.unverified)) + "\",\"method\":";
      AppendDecimal(b, e.inputMethod);
    }
    if (e.recordedLocal) {
      b += ",\"recorded_local_offset\":";
      AppendDecimal(b, *e.recordedLocal);
    }
    b += ",\"changes\":";
    ChangesJson(b, e.changes);
    b += "}";
  }
  const std::vector<SourceRange> lost = plan.Lost();
  std::uint64_t lostBytes = 0;
  // Ranges include their last byte, hence the 1: 10 to 19 is 10 bytes. Lost() merges them, so
  // overlapping entries are not counted twice.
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
  b += "],\"comment_left_out\":";
  AppendRangeJson(b, plan.commentLeftOut);
  b += ",\"end_changes\":";
  ChangesJson(b, plan.endChanges);
  b += ",\"missing_parts\":[";
  for (std::size_t i = 0; i < plan.missingParts.size(); ++i) {
    if (i != 0) b += ',';
    AppendJsonString(b, plan.missingParts[i]);
  }
  b += "]}\n";
}

}  // namespace zindrel
