#include "cli/CatCommand.h"

#include <memory>
#include <optional>
#include <string>

#include "analysis/ArchiveLayout.h"
#include "analysis/DataVerify.h"
#include "compare/XmlIndent.h"
#include "cli/FindingTexts.h"
#include "cli/KeptFile.h"
#include "cli/Arguments.h"
#include "cli/OutputSinks.h"
#include "platform/BulkMemory.h"
#include "platform/TextCodec.h"

namespace zindrel::cli {

namespace {

constexpr const char* kCatUsage =
    "usage: zindrel-cli cat FILE ENTRY [--pretty]\n"
    "\n"
    "cat writes the content of the entry named ENTRY in FILE to stdout, decoded,\n"
    "and verifies it on the way as check --verify-data does. ENTRY is the name\n"
    "as scan shows it (UTF-8, a byte that does not decode as \\xNN); when\n"
    "several entries have that name, the first in the directory is written.\n"
    "\n"
    "  --pretty   indent XML, one element a line; other content is written as\n"
    "             it is. The parser reads nothing outside the entry and expands\n"
    "             no entity.\n"
    "\n"
    "What is wrong goes to stderr after the bytes: data that does not agree\n"
    "with its headers (a CRC-32 or a size), data that cannot be decoded, XML\n"
    "that is not well-formed (with --pretty, with its line and column).\n"
    "Exit status: 0 when the content was written whole and agrees with its\n"
    "headers; 1 when not, or when FILE has no such entry; 2 for a usage error.\n";

// Keeps every row of the one file.
class RowsSink final : public OutputSink {
 public:
  using OutputSink::OutputSink;
  void MemoLine(const SummaryLine&) override {}
  void AddRow(ResultRow&& row) override { rows_.push_back(std::move(row)); }
  void FileFinished(std::size_t, FileOutcome outcome) override { NoteOutcome(outcome); }
  const std::pmr::vector<ResultRow>& rows() const { return rows_; }

 private:
  std::pmr::vector<ResultRow> rows_{&BulkMemory()};
};

std::string DisplayName(std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); }

}  // namespace

int RunCat(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
  bool pretty = false;
  std::vector<std::string> operands;
  Arguments reader;
  reader.Flag("--pretty", {}, pretty).Operands(operands);
  if (const std::optional<int> status = reader.Read(args, kCatUsage, out, err)) return *status;
  if (operands.empty()) return UsageError(err, "no file given");
  if (operands.size() == 1) return UsageError(err, "cat needs the name of an entry");
  if (operands.size() > 2) return UsageError(err, "cat takes one file and one entry");
  const std::string& path = operands[0];
  const std::string& wanted = operands[1];
  const std::string shownPath = Utf8ForDisplay(path, EscapeMode::Terminal);
  const std::string shownEntry = Utf8ForDisplay(wanted, EscapeMode::Terminal);

  KeepingOpener opener;
  RowsSink rows(out, err);
  RunScan({path}, opener, rows);
  rows.Flush();
  const ByteSource* bytes = opener.kept();
  if (bytes == nullptr) return 1;
  const ArchiveLayout layout = LayOutArchive(*bytes, rows.rows(), &BulkMemory());

  const LayoutEntry* entry = nullptr;
  std::size_t same = 0;
  for (const LayoutEntry& le : layout.entries) {
    const bool utf8 = (le.central->flags() & kFlagUtf8) != 0;
    if (le.central->name() != wanted && NameForDisplay(le.central->name(), utf8) != wanted) continue;
    if (entry == nullptr) entry = &le;
    ++same;
  }
  if (entry == nullptr) {
    std::fprintf(err, "zindrel-cli: %s: no entry is named '%s'\n", shownPath.c_str(), shownEntry.c_str());
    return 1;
  }
  if (same > 1) {
    std::fprintf(err, "zindrel-cli: %s: %zu entries are named '%s'; the first is written\n", shownPath.c_str(), same,
                 shownEntry.c_str());
  }

  bool written = true;
  auto write = [&](std::string_view s) {
    if (written && !s.empty() && std::fwrite(s.data(), 1, s.size(), out) != s.size()) written = false;
  };
  std::unique_ptr<XmlIndenter> indenter;
  bool decided = !pretty;  // whether the content is XML is known from its first bytes
  std::string head;        // those bytes, until then
  // The start is looked at once: XML goes through the indenter, the rest as it is.
  auto decide = [&] {
    decided = true;
    const auto headBytes = std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    if (LooksLikeXml(headBytes)) {
      indenter = std::make_unique<XmlIndenter>(write);
      indenter->Feed(headBytes);
    } else {
      write(head);
    }
    head.clear();
  };
  auto output = [&](std::span<const std::uint8_t> piece) {
    if (!decided) {
      head.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      if (head.size() < 64) return true;
      decide();
      return written;
    }
    if (indenter) {
      indenter->Feed(piece);
    } else {
      write(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
    }
    return written;
  };
  const VerifyResult verified = ReadEntryData(*bytes, *entry, output, {}, DisplayName);
  // Content shorter than the look at its start.
  if (!decided && verified.entriesChecked == 1) decide();
  if (indenter) indenter->Finish();
  if (std::fflush(out) != 0 || std::ferror(out)) written = false;

  int status = 0;
  if (!written) {
    std::fprintf(err, "zindrel-cli: %s: '%s': the content could not be written out\n", shownPath.c_str(),
                 shownEntry.c_str());
    status = 1;
  }
  for (const Finding& f : verified.findings) {
    // An entry that could not be read at all gets a note; for cat that means
    // there is no content to give.
    if (f.severity != Severity::Error && verified.entriesChecked == 1) continue;
    std::fprintf(err, "zindrel-cli: %s: '%s': %s\n", shownPath.c_str(), shownEntry.c_str(),
                 Utf8ForDisplay(FindingMessage(f), EscapeMode::Terminal).c_str());
    status = 1;
  }
  if (indenter && indenter->problem()) {
    const XmlProblem& p = *indenter->problem();
    std::fprintf(err, "zindrel-cli: %s: '%s': not well-formed XML at line %llu, column %llu (%s); the indented text stops there\n",
                 shownPath.c_str(), shownEntry.c_str(), static_cast<unsigned long long>(p.line),
                 static_cast<unsigned long long>(p.column), Utf8ForDisplay(p.reason, EscapeMode::Terminal).c_str());
    status = 1;
  }
  return status;
}

}  // namespace zindrel::cli
