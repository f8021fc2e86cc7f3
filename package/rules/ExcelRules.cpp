// Excel's rules: what makes Excel say "We found a problem with some
// content" in a workbook whose XML is well-formed, and offer to recover it.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "package/rules/Checks.h"

namespace zindrel::package::rules {

namespace {

constexpr std::string_view kSheetNameTooLong = "xlsx-sheet-name-too-long";
constexpr std::string_view kSheetNameCharacter = "xlsx-sheet-name-character";
constexpr std::string_view kSheetNameDuplicate = "xlsx-sheet-name-duplicate";
constexpr std::string_view kSheetIdDuplicate = "xlsx-sheet-id-duplicate";
constexpr std::string_view kDefinedNameSheet = "xlsx-defined-name-sheet";
constexpr std::string_view kElementOrder = "xlsx-element-order";
constexpr std::string_view kRowOrder = "xlsx-row-order";
constexpr std::string_view kCellOrder = "xlsx-cell-order";
constexpr std::string_view kCellOutOfGrid = "xlsx-cell-out-of-grid";
constexpr std::string_view kNumberNotNumeric = "xlsx-number-not-numeric";
constexpr std::string_view kStyleIndex = "xlsx-style-index";
constexpr std::string_view kSharedStringIndex = "xlsx-shared-string-index";
constexpr std::string_view kStringTooLong = "xlsx-string-too-long";
constexpr std::string_view kMergeOverlap = "xlsx-merge-overlap";
constexpr std::string_view kValidationListTooLong = "xlsx-validation-list-too-long";
constexpr std::string_view kHyperlinkTooLong = "xlsx-hyperlink-too-long";
constexpr std::string_view kTableColumnDuplicate = "xlsx-table-column-duplicate";

// Excel's own limits on sheet names, cell texts, lists and links.
constexpr std::uint64_t kSheetNameMost = 31;
constexpr std::uint64_t kCellTextMost = 32767;
constexpr std::uint64_t kListMost = 255;
constexpr std::uint64_t kHyperlinkMost = 2079;
constexpr std::uint64_t kRowsMost = 1048576;
constexpr std::uint64_t kColumnsMost = 16384;  // XFD

constexpr std::string_view kHyperlinkType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

std::string Str(std::string_view s) { return std::string(s); }

std::string CellName(const CellRef& r) {
  std::string letters;
  for (std::uint64_t c = r.column; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(r.row);
}

// The workbook's <sheet> elements.
class SheetNames final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  void Start(const xml::Element& e, RuleContext& c) override {
    if (!Is(e, Ns::Spreadsheet, "sheet") || !TopIs(c, Ns::Spreadsheet, "sheets")) return;
    const std::string_view name = e.Value("name").value_or("");
    if (Utf16Length(name) > kSheetNameMost) {
      c.Report(The(kSheetNameTooLong), At(e), {{"name", Str(name)}, {"length", Utf16Length(name)}});
    }
    if (const std::optional<std::string> bad = Forbidden(name)) {
      c.Report(The(kSheetNameCharacter), At(e), {{"name", Str(name)}, {"character", *bad}});
    }
    const auto [it, fresh] = names_.emplace(FoldCase(name), Seen{Str(name), At(e)});
    if (!fresh) {
      c.Report(The(kSheetNameDuplicate), At(e),
               {{"name", Str(name)}, {"other_name", it->second.name}, {"other_line", it->second.place.line}});
    }
    if (const std::optional<std::string_view> id = e.Value("sheetId")) {
      const auto [at, first] = ids_.emplace(Str(*id), Seen{Str(name), At(e)});
      if (!first) {
        c.Report(The(kSheetIdDuplicate), At(e),
                 {{"sheet_id", Str(*id)}, {"name", Str(name)}, {"other_name", at->second.name}});
      }
    }
  }

 private:
  // What Excel will not take in a sheet's name: empty, one of : \ / ? * [ ],
  // or an apostrophe first or last.
  static std::optional<std::string> Forbidden(std::string_view name) {
    if (name.empty()) return std::string("(empty)");
    for (char ch : name) {
      if (std::string_view(":\\/?*[]").find(ch) != std::string_view::npos) return std::string(1, ch);
    }
    if (name.front() == '\'' || name.back() == '\'') return std::string("'");
    return std::nullopt;
  }

  struct Seen {
    std::string name;
    Place place;
  };
  std::unordered_map<std::string, Seen> names_;
  std::unordered_map<std::string, Seen> ids_;
};

// A defined name kept to one sheet names a sheet the workbook has.
class DefinedNameSheets final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  void Start(const xml::Element& e, RuleContext& c) override {
    if (Is(e, Ns::Spreadsheet, "sheet") && TopIs(c, Ns::Spreadsheet, "sheets")) ++sheets_;
    if (!Is(e, Ns::Spreadsheet, "definedName")) return;
    const std::optional<std::uint64_t> local = ParseIndex(e.Value("localSheetId").value_or("x"));
    if (local && *local >= sheets_) {
      c.Report(The(kDefinedNameSheet), At(e),
               {{"name", Str(e.Value("name").value_or(""))}, {"local_sheet_id", *local}, {"sheets", sheets_}});
    }
  }

 private:
  std::uint64_t sheets_ = 0;
};

// The order of a worksheet's top-level elements, as its schema gives it.
// clang-format off
constexpr std::array<std::string_view, 38> kWorksheetOrder = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
    "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews", "mergeCells",
    "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins",
    "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches", "ignoredErrors",
    "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls",
    "webPublishItems", "tableParts"};
// clang-format on

class WorksheetOrder final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  void Start(const xml::Element& e, RuleContext& c) override {
    if (c.Depth() != 1 || !TopIs(c, Ns::Spreadsheet, "worksheet") || !InNs(e.uri, Ns::Spreadsheet)) return;
    std::size_t rank = kWorksheetOrder.size();  // extLst, and the last
    if (e.localName != "extLst") {
      const auto it = std::find(kWorksheetOrder.begin(), kWorksheetOrder.end(), e.localName);
      if (it == kWorksheetOrder.end()) return;  // not this schema's: leave it to others
      rank = static_cast<std::size_t>(it - kWorksheetOrder.begin());
    }
    if (rank < highest_) {
      c.Report(The(kElementOrder), At(e), {{"element", Str(e.localName)}, {"after", Str(highestName_)}});
      return;
    }
    highest_ = rank;
    highestName_ = e.localName;
  }

 private:
  std::size_t highest_ = 0;
  std::string_view highestName_;
};

// Rows ascending in sheetData, each row's cells ascending and in that row.
class CellOrder final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  void Start(const xml::Element& e, RuleContext& c) override {
    if (Is(e, Ns::Spreadsheet, "row") && TopIs(c, Ns::Spreadsheet, "sheetData")) {
      std::uint64_t row = lastRow_ + 1;
      if (const std::optional<std::string_view> r = e.Value("r")) {
        const std::optional<std::uint64_t> n = ParseIndex(*r);
        if (!n) return;
        row = *n;
      }
      if (row <= lastRow_) {
        c.Report(The(kRowOrder), At(e), {{"row", row}, {"previous", lastRow_}});
      }
      if (row == 0 || row > kRowsMost) {
        c.Report(The(kCellOutOfGrid), At(e), {{"cell", std::to_string(row)}});
      }
      lastRow_ = std::max(lastRow_, row);
      row_ = row;
      lastColumn_ = 0;
      return;
    }
    if (!Is(e, Ns::Spreadsheet, "c") || !TopIs(c, Ns::Spreadsheet, "row")) return;
    CellRef ref{lastColumn_ + 1, row_};
    if (const std::optional<std::string_view> r = e.Value("r")) {
      const std::optional<CellRef> parsed = ParseCellRef(*r);
      if (!parsed) return;
      ref = *parsed;
    }
    if (ref.row > kRowsMost || ref.column > kColumnsMost) {
      c.Report(The(kCellOutOfGrid), At(e), {{"cell", CellName(ref)}});
    }
    if (ref.row != row_) {
      c.Report(The(kCellOrder), At(e), {{"cell", CellName(ref)}, {"row", row_}});
    } else if (ref.column <= lastColumn_) {
      c.Report(The(kCellOrder), At(e), {{"cell", CellName(ref)}, {"previous", CellName(CellRef{lastColumn_, row_})}});
    }
    lastColumn_ = std::max(lastColumn_, ref.column);
  }

 private:
  std::uint64_t lastRow_ = 0;
  std::uint64_t row_ = 0;
  std::uint64_t lastColumn_ = 0;
};

// What a cell holds, for the checks of its value: its reference and type,
// and the text of its <v> (or of its inline string).
class CellValues : public PartCheck {
 public:
  void Start(const xml::Element& e, RuleContext& c) override {
    if (Is(e, Ns::Spreadsheet, "c") && TopIs(c, Ns::Spreadsheet, "row")) {
      inCell_ = true;
      place_ = At(e);
      ref_ = std::string(e.Value("r").value_or(""));
      type_ = std::string(e.Value("t").value_or("n"));
      Cell(e, c);
      return;
    }
    if (!inCell_) return;
    if (Is(e, Ns::Spreadsheet, "v") && TopIs(c, Ns::Spreadsheet, "c")) value_.Begin();
    if (Is(e, Ns::Spreadsheet, "is") && TopIs(c, Ns::Spreadsheet, "c")) inline_.Begin();
  }
  void Text(std::string_view text, RuleContext&) override {
    value_.Add(text);
    inline_.Add(text);
  }
  void End(std::string_view localName, std::string_view uri, RuleContext& c) override {
    if (!inCell_ || !InNs(uri, Ns::Spreadsheet)) return;
    if (localName == "v" && value_.on()) {
      value_.Stop();
      Value(c);
    } else if (localName == "is" && inline_.on()) {
      inline_.Stop();
      Inline(c);
    } else if (localName == "c" && TopIs(c, Ns::Spreadsheet, "c")) {
      inCell_ = false;
      value_.Stop();
      inline_.Stop();
    }
  }
  bool WantsText() const override { return true; }

 protected:
  virtual void Cell(const xml::Element&, RuleContext&) {}
  virtual void Value(RuleContext&) {}
  virtual void Inline(RuleContext&) {}

  bool inCell_ = false;
  Place place_;
  std::string ref_;
  std::string type_;
  Collected value_;
  Collected inline_;
};

class NumberCells final : public CellValues {
  void Value(RuleContext& c) override {
    if (type_ != "n" || value_.length() == 0) return;
    if (value_.length() > 64 || !IsXmlNumber(value_.head())) {
      c.Report(The(kNumberNotNumeric), place_, {{"cell", ref_}, {"value", value_.head()}});
    }
  }
};

class SharedStringIndexes final : public CellValues {
  void Value(RuleContext& c) override {
    if (type_ != "s") return;
    const std::optional<std::uint64_t> index = ParseIndex(value_.head());
    std::optional<std::uint64_t> count = c.facts().sharedStrings;
    if (!count && !c.facts().sharedStringsPart) count = 0;  // no table at all
    if (count && (!index || *index >= *count)) {
      c.Report(The(kSharedStringIndex), place_, {{"cell", ref_}, {"index", value_.head()}, {"count", *count}});
    }
  }
};

class StyleIndexes final : public CellValues {
  void Cell(const xml::Element& e, RuleContext& c) override {
    const std::optional<std::string_view> s = e.Value("s");
    const std::optional<std::uint64_t> count = c.facts().cellXfs;
    if (!s || !count) return;
    const std::optional<std::uint64_t> index = ParseIndex(*s);
    if (index && *index >= *count) {
      c.Report(The(kStyleIndex), At(e), {{"cell", ref_}, {"index", *index}, {"count", *count}});
    }
  }
};

class CellTextLength final : public CellValues {
  void Value(RuleContext& c) override {
    if (type_ == "str" && value_.length() > kCellTextMost) {
      c.Report(The(kStringTooLong), place_, {{"cell", ref_}, {"length", value_.length()}});
    }
  }
  void Inline(RuleContext& c) override {
    if (inline_.length() > kCellTextMost) {
      c.Report(The(kStringTooLong), place_, {{"cell", ref_}, {"length", inline_.length()}});
    }
  }
};

// A shared string's text, its phonetic runs left out.
class SharedStringLength final : public PartCheck {
 public:
  void Start(const xml::Element& e, RuleContext& c) override {
    if (Is(e, Ns::Spreadsheet, "si") && TopIs(c, Ns::Spreadsheet, "sst")) {
      place_ = At(e);
      inString_ = true;
      return;
    }
    if (!inString_) return;
    if (Is(e, Ns::Spreadsheet, "rPh")) phonetic_ = true;
    if (Is(e, Ns::Spreadsheet, "t") && !phonetic_) counting_ = true;
  }
  void Text(std::string_view text, RuleContext&) override {
    if (counting_) length_ += Utf16Length(text);
  }
  void End(std::string_view localName, std::string_view uri, RuleContext& c) override {
    if (!inString_ || !InNs(uri, Ns::Spreadsheet)) return;
    if (localName == "t") counting_ = false;
    if (localName == "rPh") phonetic_ = false;
    if (localName == "si") {
      if (length_ > kCellTextMost) {
        c.Report(The(kStringTooLong), place_, {{"index", index_}, {"length", length_}});
      }
      ++index_;
      length_ = 0;
      inString_ = false;
    }
  }
  bool WantsText() const override { return true; }

 private:
  Place place_;
  bool inString_ = false, phonetic_ = false, counting_ = false;
  std::uint64_t length_ = 0;
  std::uint64_t index_ = 0;
};

class MergedRanges final : public PartCheck {
 public:
  void Start(const xml::Element& e, RuleContext& c) override {
    if (!Is(e, Ns::Spreadsheet, "mergeCell") || !TopIs(c, Ns::Spreadsheet, "mergeCells")) return;
    const std::string_view ref = e.Value("ref").value_or("");
    if (const std::optional<CellRange> range = ParseCellRange(ref)) ranges_.push_back({*range, At(e), Str(ref)});
  }
  void End(std::string_view localName, std::string_view uri, RuleContext& c) override {
    if (!Is(localName, uri, Ns::Spreadsheet, "mergeCells")) return;
    std::vector<std::size_t> order(ranges_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return ranges_[a].range.first.row < ranges_[b].range.first.row; });
    // Each range against those that start on a row it covers; reported at
    // whichever of the two comes later in the part.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const CellRange& a = ranges_[order[i]].range;
      for (std::size_t j = i + 1; j < order.size() && ranges_[order[j]].range.first.row <= a.last.row; ++j) {
        const CellRange& b = ranges_[order[j]].range;
        if (b.first.column <= a.last.column && a.first.column <= b.last.column) {
          pairs.emplace_back(std::min(order[i], order[j]), std::max(order[i], order[j]));
        }
      }
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
    for (const auto& [first, later] : pairs) {
      c.Report(The(kMergeOverlap), ranges_[later].place,
               {{"range", ranges_[later].ref},
                {"other_range", ranges_[first].ref},
                {"other_line", ranges_[first].place.line}});
    }
    ranges_.clear();
  }

 private:
  struct Merged {
    CellRange range;
    Place place;
    std::string ref;
  };
  std::vector<Merged> ranges_;
};

// A list validation's literal list, between its quotes.
class ValidationLists final : public PartCheck {
 public:
  void Start(const xml::Element& e, RuleContext& c) override {
    if (Is(e, Ns::Spreadsheet, "dataValidation")) {
      list_ = e.Value("type").value_or("") == "list";
      place_ = At(e);
      return;
    }
    if (list_ && Is(e, Ns::Spreadsheet, "formula1") && TopIs(c, Ns::Spreadsheet, "dataValidation")) {
      text_.Begin();
      first_ = last_ = 0;
    }
  }
  void Text(std::string_view text, RuleContext&) override {
    if (!text_.on() || text.empty()) return;
    if (text_.length() == 0) first_ = text.front();
    last_ = text.back();
    text_.Add(text);
  }
  void End(std::string_view localName, std::string_view uri, RuleContext& c) override {
    if (Is(localName, uri, Ns::Spreadsheet, "dataValidation")) list_ = false;
    if (!text_.on() || !Is(localName, uri, Ns::Spreadsheet, "formula1")) return;
    text_.Stop();
    if (first_ == '"' && last_ == '"' && text_.length() >= 2 && text_.length() - 2 > kListMost) {
      c.Report(The(kValidationListTooLong), place_, {{"length", text_.length() - 2}, {"most", kListMost}});
    }
  }
  bool WantsText() const override { return true; }

 private:
  bool list_ = false;
  Place place_;
  Collected text_;
  char first_ = 0, last_ = 0;
};

// A table's columns are named apart, ignoring case.
class TableColumns final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  void Start(const xml::Element& e, RuleContext& c) override {
    if (!Is(e, Ns::Spreadsheet, "tableColumn")) return;
    const std::string_view name = e.Value("name").value_or("");
    const auto [it, fresh] = names_.emplace(FoldCase(name), std::make_pair(Str(name), At(e)));
    if (!fresh) {
      c.Report(The(kTableColumnDuplicate), At(e),
               {{"name", Str(name)}, {"other_name", it->second.first}, {"other_line", it->second.second.line}});
    }
  }

 private:
  std::unordered_map<std::string, std::pair<std::string, Place>> names_;
};

// A text too long is one in a cell or one in the shared strings.
std::unique_ptr<PartCheck> TextLengths(PartKind kind) {
  if (kind == PartKind::ExcelSharedStrings) return std::make_unique<SharedStringLength>();
  return std::make_unique<CellTextLength>();
}

// A worksheet's hyperlink addresses are in its relationships.
void HyperlinkLengths(const Package& pkg, const Facts&, Reporter& reporter) {
  for (const RelsPart& rels : pkg.rels) {
    if (!rels.sound) continue;
    const std::optional<std::size_t> source = pkg.Find(rels.source);
    if (!source || KindOf(pkg.types.TypeOf(pkg.parts[*source].name)) != PartKind::ExcelWorksheet) continue;
    for (const Relationship& r : rels.relationships) {
      const std::uint64_t length = Utf16Length(r.target);
      if (r.type != kHyperlinkType || length <= kHyperlinkMost) continue;
      reporter.Report(The(kHyperlinkTooLong), rels.part, Place{r.xmlLine, r.xmlColumn},
                      {{"id", r.id}, {"length", length}, {"most", kHyperlinkMost}});
    }
  }
}

constexpr std::array kRules = {
    Rule{kSheetNameTooLong, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/advisr-io/excel4node/issues/84", Kinds(PartKind::ExcelWorkbook), &Make<SheetNames>},
    // Said by the same check as the name's length.
    Rule{kSheetNameCharacter, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/AlaSQL/alasql/issues/376"},
    Rule{kSheetNameDuplicate, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/ClosedXML/ClosedXML/issues/378"},
    Rule{kSheetIdDuplicate, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/ClosedXML/ClosedXML/issues/131"},
    Rule{kDefinedNameSheet, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/iOfficeAI/OfficeCLI/issues/243", Kinds(PartKind::ExcelWorkbook), &Make<DefinedNameSheets>},
    Rule{kElementOrder, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/tealeg/xlsx/pull/573", Kinds(PartKind::ExcelWorksheet), &Make<WorksheetOrder>},
    Rule{kRowOrder, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/qax-os/excelize/issues/1139", Kinds(PartKind::ExcelWorksheet), &Make<CellOrder>},
    // Said by the rows' check.
    Rule{kCellOrder, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/ahmedwalid05/FastExcel/issues/72"},
    Rule{kCellOutOfGrid, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/felipe-prenholato/openpyxl/issues/15"},
    Rule{kNumberNotNumeric, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/jmcnamara/XlsxWriter/issues/30", Kinds(PartKind::ExcelWorksheet), &Make<NumberCells>},
    Rule{kStyleIndex, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/ggreen86/XLSX-Workbook-Class/issues/19", Kinds(PartKind::ExcelWorksheet),
         &Make<StyleIndexes>},
    Rule{kSharedStringIndex, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/GDKsoftware/OfficeXML4D/issues/6", Kinds(PartKind::ExcelWorksheet),
         &Make<SharedStringIndexes>},
    Rule{kStringTooLong, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/dfinke/ImportExcel/issues/1422",
         Kinds(PartKind::ExcelWorksheet, PartKind::ExcelSharedStrings), &TextLengths},
    Rule{kMergeOverlap, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/jmcnamara/XlsxWriter/issues/687", Kinds(PartKind::ExcelWorksheet), &Make<MergedRanges>},
    Rule{kValidationListTooLong, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/jmcnamara/XlsxWriter/issues/89", Kinds(PartKind::ExcelWorksheet), &Make<ValidationLists>},
    Rule{kHyperlinkTooLong, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/EPPlusSoftware/EPPlus/issues/778", 0, nullptr, &HyperlinkLengths},
    Rule{kTableColumnDuplicate, Application::Excel, Consequence::OffersRepair, Severity::Error,
         "https://github.com/exceljs/exceljs/issues/2944", Kinds(PartKind::ExcelTable), &Make<TableColumns>},
};

}  // namespace

std::span<const Rule> ExcelRules() { return kRules; }

}  // namespace zindrel::package::rules
