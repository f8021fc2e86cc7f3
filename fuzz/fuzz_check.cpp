// Any bytes as a whole file, through what explains and mends it: the
// structural check, data verification, the package checks (every XML part
// through the parser), the field decoder of every listed line, the words of
// both edges for all of it, and the repair.
//
// Beyond surviving, each input is held to what the tool promises:
//   - every finding's bytes lie inside the file;
//   - every decoded field lies inside its record's bytes (its header, its
//     data or its descriptor), and the bytes it shows are the file's;
//   - nothing the scan, the check, verification or the decoder does reads
//     past the end of the file;
//   - the command line and the window each render every finding in words of
//     their own: a code they know, and no value missing from the sentence;
//   - the repair of the file accounts for every entry, and its copy is an
//     archive whose every entry verifies, in whose records the check finds
//     no error (names and package parts it keeps as they were), and that a
//     second repair leaves byte for byte as it is.
#include <cstdint>
#include <cstring>
#include <variant>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ArchiveLayout.h"
#include "analysis/ByteSource.h"
#include "analysis/DataVerify.h"
#include "analysis/RecordFields.h"
#include "analysis/ResultRow.h"
#include "analysis/ScanRun.h"
#include "analysis/StructureCheck.h"
#include "analysis/TextDecode.h"
#include "analysis/ZipRecords.h"
#include "fuzz/FuzzCheck.h"
#include "package/PackageCheck.h"
#include "repair/RepairPlan.h"
#include "repair/RepairWriter.h"
#include "text/FieldText.h"
#include "text/Text.h"

namespace {

using namespace zindrel;

using fuzz::BoundedSource;

class Opener final : public FileOpener {
 public:
  explicit Opener(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  OpenResult Open(const std::string&) override { return {std::make_unique<BoundedSource>(bytes_), "", {}}; }

 private:
  std::span<const std::uint8_t> bytes_;
};

class Rows final : public RowsOnlySink {
 public:
  void AddRow(ResultRow&& row) override { rows.push_back(std::move(row)); }
  std::vector<ResultRow> rows;
};

// Names render as a fixed word, so that a '?' in a sentence can only be a
// value the sentence wanted and the finding lacked.
std::string Named(std::string_view, bool) { return "N"; }

void CheckRange(const Finding& f, std::uint64_t size) {
  FUZZ_CHECK(f.start.has_value() == f.end.has_value());
  if (f.start) FUZZ_CHECK(*f.start <= *f.end && *f.end < size);
}

// A sentence less the texts the finding carries (a name from the file may
// hold a '?'): what is left is the sentence's own words, where '?' stands
// for a value it wanted and did not find.
std::string OwnWords(std::string text, const Finding& f) {
  for (const FindingValue& v : f.values) {
    const auto* s = std::get_if<std::string>(&v.value);
    if (s == nullptr || s->empty()) continue;
    for (std::size_t at = text.find(*s); at != std::string::npos; at = text.find(*s, at)) text.erase(at, s->size());
  }
  return text;
}

void CheckWords(const Finding& f) {
  for (const text::Language language : {text::Language::En, text::Language::Zh}) {
    FUZZ_CHECK(text::SentenceKey(language, f).has_value());
    const std::string words = OwnWords(text::FindingMessage(language, f), f);
    FUZZ_CHECK(!words.empty() && words.find('?') == std::string::npos && words.find('{') == std::string::npos);
  }
}

bool Inside(std::uint64_t offset, std::uint64_t width, const ByteSpan& span) {
  return offset >= span.offset && width <= span.size && offset - span.offset <= span.size - width;
}

void CheckDecode(const RecordDecode& d, const ResultRow& row, std::span<const std::uint8_t> b) {
  FUZZ_CHECK(d.start == row.start() && d.header.offset == row.start());
  for (const RecordField& f : d.fields) {
    FUZZ_CHECK(f.raw.size() <= f.width);
    if (f.id == FieldId::Data) {
      FUZZ_CHECK(d.data && f.offset == d.data->offset && f.width == d.data->size && f.raw.empty());
    } else if (f.id >= FieldId::DescriptorSignature) {
      FUZZ_CHECK(d.descriptor && Inside(f.offset, f.width, *d.descriptor));
    } else {
      FUZZ_CHECK(Inside(f.offset, f.width, d.header));
    }
    if (!f.raw.empty()) {
      FUZZ_CHECK(f.offset < b.size() && f.raw.size() <= b.size() - f.offset);
      FUZZ_CHECK(std::memcmp(f.raw.data(), b.data() + f.offset, f.raw.size()) == 0);
    }
    // Both languages name and describe every field without failing.
    for (const text::Language language : {text::Language::En, text::Language::Zh}) {
      FUZZ_CHECK(text::Lookup(language, text::FieldNameKey(f.id)).has_value());
      (void)text::MeaningText(language, f, row.kind());
    }
    (void)text::FieldValue(f);
  }
  for (const Finding& f : d.findings) {
    CheckRange(f, b.size());
    FUZZ_CHECK(RecordFindingOf(f.code).has_value());
    for (const text::Language language : {text::Language::En, text::Language::Zh}) {
      const std::string words = OwnWords(text::RecordFindingSentence(language, f), f);
      FUZZ_CHECK(words != f.code && words.find('?') == std::string::npos && words.find('{') == std::string::npos);
    }
  }
}

class VectorSink final : public ByteSink {
 public:
  bool Write(std::span<const std::uint8_t> b) override {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return true;
  }
  std::vector<std::uint8_t> bytes;
};

std::vector<ResultRow> Scan(std::span<const std::uint8_t> bytes) {
  Opener opener(bytes);
  Rows sink;
  RunScan({"f.zip"}, opener, sink);
  return std::move(sink.rows);
}

// The mended copy of bytes; `plan` gets the plan it was written from.
std::vector<std::uint8_t> Repaired(std::span<const std::uint8_t> bytes, RepairPlan& plan) {
  const BoundedSource source(bytes);
  const std::vector<ResultRow> rows = Scan(bytes);
  plan = PlanRepair(source, LayOutArchive(source, rows));
  VectorSink sink;
  FUZZ_CHECK(WriteRepaired(source, plan, sink).end == WriteEnd::Written);
  return std::move(sink.bytes);
}

// An extra field that is whole blocks, each within it: strict readers
// refuse one whose last block runs past its end.
bool WholeBlocks(std::span<const std::uint8_t> extra) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::size_t length = Le16(extra.data() + at + 2);
    if (length > extra.size() - at - 4) return false;
    at += 4 + length;
  }
  return at == extra.size();
}

bool Utf8(std::span<const std::uint8_t> b) {
  for (std::size_t at = 0; at < b.size();) {
    const CodePoint c = Utf8At(b.data() + at, b.size() - at);
    if (c.cp == kNoCharacter) return false;
    at += c.length;
  }
  return true;
}

// What a strict reader asks of a copy before it reads any data, whatever
// the input was: the end record is the last one a search back from the end
// meets, no version needed past 6.3 (the highest any common reader
// implements), the UTF-8 flag only over UTF-8, extra fields of whole
// blocks, and each local header where its central header says, under the
// same name.
void CheckStrictReader(std::span<const std::uint8_t> copy, const ArchiveLayout& layout) {
  FUZZ_CHECK(layout.endAt.has_value());
  if (!layout.endAt) return;
  // Its comment holds no signature a search back from the end stops at.
  for (std::size_t at = *layout.endAt + kEndRecordLen; at + 4 <= copy.size(); ++at) {
    const bool endSignature = copy[at] == 0x50 && copy[at + 1] == 0x4B &&
                              ((copy[at + 2] == 5 && copy[at + 3] == 6) ||
                               (copy[at + 2] == 6 && (copy[at + 3] == 6 || copy[at + 3] == 7)));
    FUZZ_CHECK(!endSignature);
  }
  for (const LayoutEntry& e : layout.entries) {
    FUZZ_CHECK(e.local != nullptr);
    if (e.local == nullptr) continue;
    const std::uint8_t* c = e.central->fixed().data();
    const std::uint8_t* l = e.local->fixed().data();
    FUZZ_CHECK((Le16(c + 6) & 0xFF) <= 63 && (Le16(l + 4) & 0xFF) <= 63);
    const std::uint64_t centralEnd = e.central->start() + kCentralHeaderLen + Le16(c + 28) + Le16(c + 30);
    const std::uint64_t localEnd = e.local->start() + kLocalHeaderLen + Le16(l + 26) + Le16(l + 28);
    FUZZ_CHECK(centralEnd <= copy.size() && localEnd <= copy.size());
    if (centralEnd > copy.size() || localEnd > copy.size()) continue;
    const auto name = std::span(copy).subspan(e.central->start() + kCentralHeaderLen, Le16(c + 28));
    if ((Le16(c + 8) & kFlagUtf8) != 0 || (Le16(l + 6) & kFlagUtf8) != 0) FUZZ_CHECK(Utf8(name));
    FUZZ_CHECK(e.local->name() == e.central->name());
    FUZZ_CHECK(WholeBlocks(std::span(copy).subspan(e.central->start() + kCentralHeaderLen + Le16(c + 28), Le16(c + 30))));
    FUZZ_CHECK(WholeBlocks(std::span(copy).subspan(e.local->start() + kLocalHeaderLen + Le16(l + 26), Le16(l + 28))));
  }
}

void CheckRepair(std::span<const std::uint8_t> bytes) {
  RepairPlan plan;
  const std::vector<std::uint8_t> copy = Repaired(bytes, plan);
  for (const RepairEntry& e : plan.entries) {
    FUZZ_CHECK(e.action == ActionOf(e.reason));
    if (e.local) FUZZ_CHECK(e.local->first <= e.local->last && e.local->last < bytes.size());
    if (e.data) FUZZ_CHECK(e.data->first <= e.data->last && e.data->last < bytes.size());
  }
  const BoundedSource source(copy);
  const std::vector<ResultRow> rows = Scan(copy);
  const ArchiveLayout layout = LayOutArchive(source, rows);
  FUZZ_CHECK(layout.entries.size() == plan.Recovered());
  // Names and parts are content: the repair keeps them as they are. The
  // records' structure is what it mends.
  // A mimetype it could not decode it copies as it came, compressed or not.
  const bool mimetypeAsItCame = !plan.entries.empty() && plan.entries.front().name == "mimetype" &&
                                plan.entries.front().reason == RepairReason::KeptUnverified;
  for (const Finding& f : CheckStructure(source, layout, Named)) {
    const bool content = f.code.starts_with("name-") || f.code.starts_with("ooxml-") || f.code == "odf-manifest-missing" ||
                         (mimetypeAsItCame && f.code == "odf-mimetype-compressed");
    if (!content) FUZZ_CHECK(f.severity != Severity::Error);
  }
  CheckStrictReader(copy, layout);
  const VerifyResult verified = VerifyData(source, layout, {}, Named);
  std::uint64_t unverified = 0;
  for (const RepairEntry& e : plan.entries) unverified += e.reason == RepairReason::KeptUnverified;
  FUZZ_CHECK(verified.entriesChecked == plan.Recovered() - unverified);
  for (const Finding& f : verified.findings) FUZZ_CHECK(f.severity != Severity::Error);
  RepairPlan again;
  FUZZ_CHECK(Repaired(copy, again) == copy);
  for (const RepairEntry& e : again.entries) {
    FUZZ_CHECK(e.reason == RepairReason::Sound || e.reason == RepairReason::KeptUnverified);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Opener opener(bytes);
  Rows sink;
  RunScan({"f.zip"}, opener, sink);
  const BoundedSource source(bytes);

  const ArchiveLayout layout = LayOutArchive(source, sink.rows);
  std::vector<Finding> findings = CheckStructure(source, layout, Named);
  const VerifyResult verified = VerifyData(source, layout, {}, Named);
  FUZZ_CHECK(!verified.stopped);
  AddVerified(findings, verified.findings);
  // The package checks, every XML part of the input through the parser; as
  // a .docx, so that the main part's type is held against an extension.
  bool stopped = true;
  const std::vector<Finding> package = package::CheckPackageOf(source, layout, "f.docx", Named, {}, &stopped);
  FUZZ_CHECK(!stopped);
  for (const Finding& f : package) {
    FUZZ_CHECK(f.Value("part") != nullptr);
    for (std::string_view key : {"xml_line", "xml_column"}) {
      if (const FindingValue* v = f.Value(key)) FUZZ_CHECK(std::get<std::uint64_t>(v->value) >= 1);
    }
  }
  findings.insert(findings.end(), package.begin(), package.end());
  for (const Finding& f : findings) {
    CheckRange(f, size);
    if (f.line) FUZZ_CHECK(*f.line < sink.rows.size());
    CheckWords(f);
  }

  // Every line taken apart, a local one with the central one before it.
  const ResultRow* central = nullptr;
  for (const ResultRow& row : sink.rows) {
    const bool isCentral = row.kind() == ResultRow::Kind::Central;
    CheckDecode(DecodeRecordFields(source, row, isCentral ? nullptr : central), row, bytes);
    if (isCentral) central = &row;
  }
  CheckRepair(bytes);
  return 0;
}
