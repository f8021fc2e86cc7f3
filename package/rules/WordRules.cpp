// Word's rules: what makes Word say it "found unreadable content" in a
// document whose XML is well-formed.
#include <array>
#include <unordered_map>

#include "package/rules/Checks.h"

namespace zindrel::package::rules {

namespace {

constexpr std::string_view kCellWithoutParagraph = "docx-cell-without-paragraph";
constexpr std::string_view kDrawingIdDuplicate = "docx-drawing-id-duplicate";
constexpr std::string_view kElementOrder = "docx-element-order";

bool BlockLevel(std::string_view localName) {
  return localName == "p" || localName == "tbl" || localName == "sdt" || localName == "customXml" ||
         localName == "altChunk";
}

// Bookmarks, comments' and moves' ranges, and permissions may come before
// a table's properties; nothing else may.
bool RangeMarkup(std::string_view n) {
  return n == "bookmarkStart" || n == "bookmarkEnd" || n == "commentRangeStart" || n == "commentRangeEnd" ||
         n == "moveFromRangeStart" || n == "moveFromRangeEnd" || n == "moveToRangeStart" || n == "moveToRangeEnd" ||
         n == "permStart" || n == "permEnd" || n == "proofErr" || n == "customXmlInsRangeStart" ||
         n == "customXmlInsRangeEnd" || n == "customXmlDelRangeStart" || n == "customXmlDelRangeEnd" ||
         n == "customXmlMoveFromRangeStart" || n == "customXmlMoveFromRangeEnd" || n == "customXmlMoveToRangeStart" ||
         n == "customXmlMoveToRangeEnd";
}

// A table cell's last block must be a paragraph: one that ends in a table
// (or holds none) is refused, though the schema allows it.
class CellParagraph final : public PartCheck {
 public:
  void Start(const xml::Element& e, RuleContext& c) override {
    if (c.InFallback()) return;
    if (TopIs(c, Ns::Word, "tc") && !cells_.empty() && InNs(e.uri, Ns::Word) && BlockLevel(e.localName)) {
      cells_.back().last = e.localName;
    }
    if (Is(e, Ns::Word, "tc")) cells_.push_back({At(e), {}});
  }
  void End(std::string_view localName, std::string_view uri, RuleContext& c) override {
    if (cells_.empty() || !Is(localName, uri, Ns::Word, "tc") || c.InFallback()) return;
    const Cell cell = cells_.back();
    cells_.pop_back();
    if (cell.last.empty() || cell.last == "tbl") {
      c.Report(The(kCellWithoutParagraph), cell.place,
               {{"last", cell.last.empty() ? std::string("(none)") : Qualified("w", cell.last)}});
    }
  }

 private:
  struct Cell {
    Place place;
    std::string_view last;  // the last block-level child so far
  };
  std::vector<Cell> cells_;
};

// Every drawing's wp:docPr id is its own within the part.
class DrawingIds final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  void Start(const xml::Element& e, RuleContext& c) override {
    if (!Is(e, Ns::WordDrawing, "docPr") || c.InFallback()) return;
    const std::optional<std::string_view> id = e.Value("id");
    if (!id) return;
    const auto [it, fresh] = seen_.emplace(std::string(*id), At(e));
    if (!fresh) {
      c.Report(The(kDrawingIdDuplicate), At(e),
               {{"id", std::string(*id)}, {"other_line", it->second.line}, {"other_column", it->second.column}});
    }
  }

 private:
  std::unordered_map<std::string, Place> seen_;
};

// The orders Word holds to: properties first in a paragraph, a run, a
// cell and a table (after any bookmarks), the grid right after the table's
// properties, and the section's properties last in the body.
class ElementOrder final : public PartCheck {
 public:
  void Start(const xml::Element& e, RuleContext& c) override {
    if (c.InFallback()) return;
    const Frame* top = c.Top();
    if (top == nullptr || !InNs(top->uri, Ns::Word)) {
      Open(e);
      return;
    }
    const bool word = InNs(e.uri, Ns::Word);
    const auto first = [&](const auto& parent, const auto& child) {
      if (Named(top->localName, parent) && Named(e.localName, child)) {
        c.Report(The(kElementOrder), At(e),
                 {{"element", Qualified("w", child)},
                  {"parent", Qualified("w", parent)},
                  {"after", InNs(top->lastUri, Ns::Word) ? Qualified("w", top->lastLocalName)
                                                         : std::string(top->lastLocalName)}});
      }
    };
    // Properties first: only a second child or later can break that.
    if (word && top->children > 0) {
      first("p", "pPr");
      first("r", "rPr");
      first("tc", "tcPr");
    }
    if (Named(top->localName, "tbl") && !tables_.empty()) {
      Table& t = tables_.back();
      if (word && (Named(e.localName, "tblPr") || Named(e.localName, "tblGrid")) && t.content) {
        c.Report(The(kElementOrder), At(e),
                 {{"element", Qualified("w", e.localName)},
                  {"parent", std::string("w:tbl")},
                  {"after", Qualified("w", t.lastContent)}});
      }
      if (!(word && (RangeMarkup(e.localName) || Named(e.localName, "tblPr")))) {
        t.content = true;
        t.lastContent = e.localName;
      }
    }
    if (Named(top->localName, "body") && !bodies_.empty()) {
      if (bodies_.back().section && c.Depth() >= 1) {
        c.Report(The(kElementOrder), bodies_.back().sectionPlace,
                 {{"element", std::string("w:sectPr")},
                  {"parent", std::string("w:body")},
                  {"before", word ? Qualified("w", e.localName) : std::string(e.localName)}});
        bodies_.back().section = false;  // said once for it
      }
      if (word && Named(e.localName, "sectPr")) {
        bodies_.back().section = true;
        bodies_.back().sectionPlace = At(e);
      }
    }
    Open(e);
  }

  void End(std::string_view localName, std::string_view uri, RuleContext& c) override {
    if (c.InFallback() || !InNs(uri, Ns::Word)) return;
    if (Named(localName, "tbl") && !tables_.empty()) tables_.pop_back();
    if (Named(localName, "body") && !bodies_.empty()) bodies_.pop_back();
  }

 private:
  void Open(const xml::Element& e) {
    if (!InNs(e.uri, Ns::Word)) return;
    if (Named(e.localName, "tbl")) tables_.push_back({});
    if (Named(e.localName, "body")) bodies_.push_back({});
  }

  struct Table {
    bool content = false;  // something that must follow the properties
    std::string_view lastContent;
  };
  struct Body {
    bool section = false;
    Place sectionPlace;
  };
  std::vector<Table> tables_;
  std::vector<Body> bodies_;
};

constexpr std::array kRules = {
    Rule{kCellWithoutParagraph, Application::Word, Consequence::OffersRepair, Severity::Error,
         "https://github.com/open-xml-templating/docxtemplater/issues/226", Kinds(PartKind::WordStory),
         &Make<CellParagraph>},
    Rule{kDrawingIdDuplicate, Application::Word, Consequence::OffersRepair, Severity::Error,
         "https://github.com/guigrpa/docx-templates/pull/315", Kinds(PartKind::WordStory), &Make<DrawingIds>},
    Rule{kElementOrder, Application::Word, Consequence::DropsContent, Severity::Warning,
         "https://github.com/EvotecIT/OfficeIMO/pull/83", Kinds(PartKind::WordStory), &Make<ElementOrder>},
};

}  // namespace

std::span<const Rule> WordRules() { return kRules; }

}  // namespace zindrel::package::rules
