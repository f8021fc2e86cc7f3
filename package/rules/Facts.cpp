// The facts one part gives the rules of another: how long the tables are
// that a worksheet's cells index, which relationships a part uses, which
// slides the presentation lists.
#include <unordered_set>

#include "package/rules/Checks.h"
#include "package/rules/RuleRun.h"

namespace zindrel::package::rules {

namespace {

// Counts the children named child of the element named parent.
class CountChildren final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  CountChildren(Ns ns, std::string_view parent, std::string_view child, std::optional<std::uint64_t> Facts::*into)
      : ns_(ns), parent_(parent), child_(child), into_(into) {}

  void Start(const xml::Element& e, RuleContext& c) override {
    const Frame* top = c.Top();
    if (top != nullptr && Is(top->localName, top->uri, ns_, parent_) && Is(e, ns_, child_)) {
      ++count_;
      seen_ = true;
    } else if (Is(e, ns_, parent_)) {
      seen_ = true;
    }
  }
  void Finish(RuleContext& c) override {
    if (seen_ || into_ != &Facts::cellXfs) c.facts().*into_ = count_;
  }

 private:
  Ns ns_;
  std::string_view parent_, child_;
  std::optional<std::uint64_t> Facts::*into_;
  std::uint64_t count_ = 0;
  bool seen_ = false;
};

// Every attribute in the relationships namespace names a relationship of
// the part's own: r:id, r:embed, r:link, r:pict, r:dm and the rest.
class RelationshipIds final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  bool WantsOpenElements() const override { return false; }
  void Start(const xml::Element& e, RuleContext&) override {
    for (int i = 0; i < e.attributeCount; ++i) {
      if (!InNs(e.AttributeUri(i), Ns::Relationships)) continue;
      const xml::Attribute a = e.AttributeAt(i);
      if (a.value.empty()) continue;
      if (seen_.emplace(a.value).second) ids_.emplace_back(std::string(a.value), At(e));
    }
  }
  void Finish(RuleContext& c) override {
    if (!ids_.empty()) c.facts().relationshipIds[c.part()] = std::move(ids_);
  }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::pair<std::string, Place>> ids_;
};

class SlideList final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  void Start(const xml::Element& e, RuleContext&) override {
    if (!Is(e, Ns::Presentation, "sldId")) return;
    for (int i = 0; i < e.attributeCount; ++i) {
      const xml::Attribute a = e.AttributeAt(i);
      if (a.localName == "id" && InNs(a.uri, Ns::Relationships)) listed_.emplace_back(a.value);
    }
  }
  void Finish(RuleContext& c) override {
    c.facts().presentation = c.part();
    c.facts().listedSlides = std::move(listed_);
  }

 private:
  std::vector<std::string> listed_;
};

}  // namespace

std::vector<std::unique_ptr<PartCheck>> FactChecks(PartKind kind) {
  std::vector<std::unique_ptr<PartCheck>> checks;
  switch (kind) {
    case PartKind::ExcelStyles:
      checks.push_back(std::make_unique<CountChildren>(Ns::Spreadsheet, "cellXfs", "xf", &Facts::cellXfs));
      break;
    case PartKind::ExcelSharedStrings:
      checks.push_back(std::make_unique<CountChildren>(Ns::Spreadsheet, "sst", "si", &Facts::sharedStrings));
      break;
    case PartKind::ExcelWorkbook:
      checks.push_back(std::make_unique<CountChildren>(Ns::Spreadsheet, "sheets", "sheet", &Facts::sheets));
      break;
    case PartKind::PowerPointPresentation: checks.push_back(std::make_unique<SlideList>()); break;
    default: break;
  }
  checks.push_back(std::make_unique<RelationshipIds>());
  return checks;
}

}  // namespace zindrel::package::rules
