// PowerPoint's rules: what makes PowerPoint say it "found a problem with
// content" in a presentation whose XML is well-formed, and offer to repair.
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "package/rules/Checks.h"

namespace zindrel::package::rules {

namespace {

constexpr std::string_view kSlideIdDuplicate = "pptx-slide-id-duplicate";
constexpr std::string_view kShapeIdDuplicate = "pptx-shape-id-duplicate";
constexpr std::string_view kSlideNotListed = "pptx-slide-not-listed";
constexpr std::string_view kColorInvalid = "pptx-color-invalid";

constexpr std::string_view kSlideType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";

// Each slide of the list has an id and a relationship of its own.
class SlideIds final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  void Start(const xml::Element& e, RuleContext& c) override {
    if (!Is(e, Ns::Presentation, "sldId") || !TopIs(c, Ns::Presentation, "sldIdLst")) return;
    if (const std::optional<std::string_view> id = e.Value("id")) {
      const auto [it, fresh] = ids_.emplace(std::string(*id), At(e));
      if (!fresh) {
        c.Report(The(kSlideIdDuplicate), At(e),
                 {{"id", std::string(*id)}, {"attribute", std::string("id")}, {"other_line", it->second.line}});
      }
    }
    for (int i = 0; i < e.attributeCount; ++i) {
      const xml::Attribute a = e.AttributeAt(i);
      if (a.localName != "id" || !InNs(a.uri, Ns::Relationships)) continue;
      const auto [it, fresh] = relationships_.emplace(std::string(a.value), At(e));
      if (!fresh) {
        c.Report(The(kSlideIdDuplicate), At(e),
                 {{"id", std::string(a.value)}, {"attribute", std::string("r:id")}, {"other_line", it->second.line}});
      }
    }
  }

 private:
  std::unordered_map<std::string, Place> ids_;
  std::unordered_map<std::string, Place> relationships_;
};

// Shapes on one slide have ids of their own. A shape an mc:Fallback
// writes again for older readers keeps its mc:Choice's id, as it should.
class ShapeIds final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  void Start(const xml::Element& e, RuleContext& c) override {
    if (!Is(e, Ns::Presentation, "cNvPr") || c.InFallback()) return;
    const std::optional<std::string_view> id = e.Value("id");
    if (!id) return;
    const auto [it, fresh] = ids_.emplace(std::string(*id), At(e));
    if (!fresh) {
      c.Report(The(kShapeIdDuplicate), At(e),
               {{"id", std::string(*id)},
                {"name", std::string(e.Value("name").value_or(""))},
                {"other_line", it->second.line},
                {"other_column", it->second.column}});
    }
  }

 private:
  std::unordered_map<std::string, Place> ids_;
};

// An sRGB colour is six hexadecimal digits; a CSS-like "RGBA(...)" or a
// colour's name is not.
class Colors final : public PartCheck {
 public:
  bool WantsEnd() const override { return false; }
  void Start(const xml::Element& e, RuleContext& c) override {
    if (!Is(e, Ns::Drawing, "srgbClr")) return;
    const std::string_view v = e.Value("val").value_or("");
    const bool hex = v.size() == 6 && v.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    if (!hex) c.Report(The(kColorInvalid), At(e), {{"value", std::string(v.substr(0, 64))}});
  }
};

// A slide the presentation relates to but does not list.
void SlidesListed(const Package& pkg, const Facts& facts, Reporter& reporter) {
  if (!facts.presentation) return;
  const std::unordered_set<std::string> listed(facts.listedSlides.begin(), facts.listedSlides.end());
  const std::string source = Lower(pkg.parts[*facts.presentation].name);
  for (const RelsPart& rels : pkg.rels) {
    if (!rels.sound || Lower(rels.source) != source) continue;
    for (const Relationship& r : rels.relationships) {
      if (r.type != kSlideType || r.external || listed.contains(r.id) || !pkg.Find(r.resolved)) continue;
      reporter.Report(The(kSlideNotListed), rels.part, Place{r.xmlLine, r.xmlColumn},
                      {{"id", r.id}, {"target", r.target}});
    }
  }
}

constexpr std::array kRules = {
    Rule{kSlideIdDuplicate, Application::PowerPoint, Consequence::OffersRepair, Severity::Error,
         "https://github.com/scanny/python-pptx/issues/89", Kinds(PartKind::PowerPointPresentation), &Make<SlideIds>},
    Rule{kShapeIdDuplicate, Application::PowerPoint, Consequence::DropsContent, Severity::Warning,
         "https://www.365seal.com/y/wWpeXQLJVG.html", Kinds(PartKind::PowerPointSlide), &Make<ShapeIds>},
    Rule{kSlideNotListed, Application::PowerPoint, Consequence::OffersRepair, Severity::Error,
         "https://github.com/scanny/python-pptx/issues/67", 0, nullptr, &SlidesListed},
    Rule{kColorInvalid, Application::PowerPoint, Consequence::OffersRepair, Severity::Error,
         "https://github.com/dream-num/dsh-univer-office/issues/44", Kinds(PartKind::PowerPointSlide), &Make<Colors>},
};

}  // namespace

std::span<const Rule> PowerPointRules() { return kRules; }

}  // namespace zindrel::package::rules
