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

// Bytes as hex, the first 32 of them and how many more; "(none)" for none.
std::string BytesText(const std::vector<std::uint8_t>& b) {
  if (b.empty()) return "(none)";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  constexpr std::size_t kShown = 32;
  std::string s;
  for (std::size_t i = 0; i < b.size() && i < kShown; ++i) {
    s += kDigits[b[i] >> 4];
    s += kDigits[b[i] & 0xF];
  }
  if (b.size() > kShown) s += " +" + Decimal(b.size() - kShown) + " bytes";
  return s;
}

std::string ValueText(const ValueChange& c, bool after) {
  if (c.isBytes) return BytesText(after ? c.afterBytes : c.beforeBytes);
  const std::uint64_t v = after ? c.after : c.before;
  if (c.field == "crc-32") return CrcAsNumber(static_cast<std::uint32_t>(v));
  if (c.field == "flags" || c.field == "time" || c.field == "date" || c.field.ends_with("attributes")) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = c.field == "external-attributes" ? 28 : 12; shift >= 0; shift -= 4) s += kDigits[(v >> shift) & 0xF];
    return s;
  }
  return Decimal(v);
}

// "  header field: before -> after", one a line.
void ChangeLines(std::string& b, const std::vector<ValueChange>& changes) {
  for (const ValueChange& c : changes) {
    b += "  ";
    b += c.header;
    b += ' ';
    b += c.field;
    b += ": ";
    b += ValueText(c, false);
    b += " -> ";
    b += ValueText(c, true);
    b += '\n';
  }
}

// Each reason in a sentence, for the line under the entry's codes.
std::string_view ReasonSentence(RepairReason reason) {
  switch (reason) {
    case RepairReason::Sound: return "both headers and the data agree; copied as it was";
    case RepairReason::KeptUnverified:
      return "its data cannot be verified; its headers agree and its data ends where the next record begins, "
             "so it is copied as it was";
    case RepairReason::FromLocalHeader: return "no usable central header lists it; rebuilt from its local header and its data";
    case RepairReason::CentralWrong: return "the central header disagrees with the data and the local header agrees; written with the data's values";
    case RepairReason::LocalWrong: return "the local header disagrees with the data and the central header agrees; written with the data's values";
    case RepairReason::SizesWrong: return "the CRC-32 holds but a recorded size is not the data's; written with the data's sizes";
    case RepairReason::MimetypeStored: return "an OpenDocument mimetype, written first, stored and without an extra field";
    case RepairReason::LocalHeaderMoved:
      return "its local header is not where its central header says; one of its name and values was found nearby";
    case RepairReason::HeadersMended:
      return "the data verifies, but other values of its headers were changed: the headers disagreed, or strict readers refuse them";
    case RepairReason::LocalHeaderMissing: return "there is no local header where its central header points; not written";
    case RepairReason::DataCorrupt: return "its data does not inflate, or its CRC-32 is none its headers record; not written";
    case RepairReason::DataCutOff: return "the file ends inside its data; not written";
    case RepairReason::NoRecordedCrc: return "flag bit 3 and no data descriptor after the data to check it with; not written";
    case RepairReason::Encrypted:
    case RepairReason::UnsupportedMethod:
      return "its data cannot be verified, and its headers disagree on it or nothing shows where it ends; not written";
    case RepairReason::DuplicateName: return "an earlier entry has the same name and is kept; not written";
    case RepairReason::SharedData: return "its central header points to a local header an earlier entry took; not written";
    case RepairReason::NotInDirectory: return "a local header the whole, sound directory does not list; not written";
  }
  return "";
}

std::string WhyUnverified(const RepairEntry& e) {
  switch (e.unverified) {
    case Unverified::Traditional: return "encrypted with a password (traditional encryption)";
    case Unverified::Strong: return "strongly encrypted";
    case Unverified::Aes: return "AES-encrypted";
    case Unverified::Method: return "compressed with method " + Decimal(e.inputMethod) + ", which this program cannot decode";
    case Unverified::None: break;
  }
  return "";
}

// Where an entry came from: its local record, or its central header when
// that is all there was.
std::optional<SourceRange> Source(const RepairEntry& e) {
  if (e.local) return SourceRange{e.local->first, e.data ? std::max(e.data->last, e.local->last) : e.local->last};
  return e.central;
}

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
  if (drain && b.size() >= kPiece) drain(b);
}

}  // namespace

void AppendRepairText(std::string& b, const std::string& in, const std::optional<std::string>& outPath,
                      const RepairPlan& plan, bool written, const ReportDrain& drain) {
  for (const RepairEntry& e : plan.entries) {
    Drain(b, drain);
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
    b += "  ";
    b += ReasonSentence(e.reason);
    b += '\n';
    if (e.unverified != Unverified::None) b += "  it is " + WhyUnverified(e) + '\n';
    if (e.recordedLocal && e.local) {
      b += "  its local header is at " + Decimal(e.local->first) + ", its central header said " +
           Decimal(*e.recordedLocal) + '\n';
    }
    ChangeLines(b, e.changes);
  }
  if (plan.commentLeftOut) {
    b += "the archive comment at ";
    AppendRange(b, plan.commentLeftOut, std::nullopt);
    b += " holds an end record's signature, where readers would stop looking: it is left out\n";
  }
  if (!plan.endChanges.empty()) {
    b += "the end record is written anew\n";
    ChangeLines(b, plan.endChanges);
  }
  const std::vector<SourceRange> lost = plan.Lost();
  std::uint64_t lostBytes = 0;
  for (const SourceRange& r : lost) lostBytes += r.last - r.first + 1;
  b += Utf8ForDisplay(in, EscapeMode::Terminal);
  // A copy planned but not written is never reported in the words of one
  // that was.
  b += written ? ": recovered " : outPath ? ": could recover " : ": would recover ";
  AppendDecimal(b, plan.Recovered());
  b += " of ";
  AppendDecimal(b, plan.Seen());
  b += plan.Seen() == 1 ? " entry" : " entries";
  if (written && outPath) b += " into " + Utf8ForDisplay(*outPath, EscapeMode::Terminal);
  if (!written && outPath) b += ", but nothing was written";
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
