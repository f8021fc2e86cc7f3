#include "package/rules/RuleRun.h"

#include <algorithm>
#include <array>

#include "package/PackageCheck.h"
#include "package/rules/Ooxml.h"

namespace zindrel::package::rules {

namespace {

constexpr std::string_view kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

struct KindByType {
  std::string_view type;  // lower case, no parameters
  PartKind kind;
};

constexpr std::array kKinds = {
    KindByType{"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", PartKind::WordStory},
    KindByType{"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml", PartKind::WordStory},
    KindByType{"application/vnd.ms-word.document.macroenabled.main+xml", PartKind::WordStory},
    KindByType{"application/vnd.ms-word.template.macroenabledtemplate.main+xml", PartKind::WordStory},
    KindByType{"application/vnd.openxmlformats-officedocument.wordprocessingml.document.glossary+xml",
               PartKind::WordStory},
    KindByType{"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml", PartKind::WordStory},
    KindByType{"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml", PartKind::WordStory},
    KindByType{"application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml", PartKind::WordStory},
    KindByType{"application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml", PartKind::WordStory},
    KindByType{"application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml", PartKind::WordStory},
    KindByType{"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", PartKind::ExcelWorkbook},
    KindByType{"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
               PartKind::ExcelWorkbook},
    KindByType{"application/vnd.ms-excel.sheet.macroenabled.main+xml", PartKind::ExcelWorkbook},
    KindByType{"application/vnd.ms-excel.template.macroenabled.main+xml", PartKind::ExcelWorkbook},
    KindByType{"application/vnd.ms-excel.addin.macroenabled.main+xml", PartKind::ExcelWorkbook},
    KindByType{"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml", PartKind::ExcelWorksheet},
    KindByType{"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml", PartKind::ExcelStyles},
    KindByType{"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedstrings+xml",
               PartKind::ExcelSharedStrings},
    KindByType{"application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml", PartKind::ExcelTable},
    KindByType{"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
               PartKind::PowerPointPresentation},
    KindByType{"application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
               PartKind::PowerPointPresentation},
    KindByType{"application/vnd.openxmlformats-officedocument.presentationml.template.main+xml",
               PartKind::PowerPointPresentation},
    KindByType{"application/vnd.ms-powerpoint.presentation.macroenabled.main+xml", PartKind::PowerPointPresentation},
    KindByType{"application/vnd.ms-powerpoint.slideshow.macroenabled.main+xml", PartKind::PowerPointPresentation},
    KindByType{"application/vnd.ms-powerpoint.template.macroenabled.main+xml", PartKind::PowerPointPresentation},
    KindByType{"application/vnd.openxmlformats-officedocument.presentationml.slide+xml", PartKind::PowerPointSlide},
};

bool Early(PartKind kind) {
  return kind == PartKind::ExcelWorkbook || kind == PartKind::ExcelStyles || kind == PartKind::ExcelSharedStrings ||
         kind == PartKind::PowerPointPresentation;
}

std::vector<const Rule*> Collect() {
  std::vector<const Rule*> all;
  for (std::span<const Rule> group : {PackageRules(), WordRules(), ExcelRules(), PowerPointRules()}) {
    for (const Rule& r : group) all.push_back(&r);
  }
  return all;
}

}  // namespace

std::span<const Rule* const> AllRules() {
  static const std::vector<const Rule*> all = Collect();
  return all;
}

const Rule* RuleOf(std::string_view code) {
  for (const Rule* r : AllRules()) {
    if (r->code == code) return r;
  }
  return nullptr;
}

std::string_view ApplicationName(Application application) {
  switch (application) {
    case Application::Word: return "Word";
    case Application::Excel: return "Excel";
    case Application::PowerPoint: return "PowerPoint";
    case Application::Office: return "Office";
    case Application::LibreOffice: return "LibreOffice";
  }
  return "Office";
}

std::string_view ConsequenceName(Consequence consequence) {
  switch (consequence) {
    case Consequence::Refuses: return "refuses";
    case Consequence::OffersRepair: return "repair-prompt";
    case Consequence::DropsContent: return "drops-content";
    case Consequence::Opens: return "opens";
  }
  return "opens";
}

PartKind KindOf(std::string_view contentType) {
  const std::string type = Lower(contentType.substr(0, contentType.find(';')));
  std::string_view t = type;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  for (const KindByType& k : kKinds) {
    if (k.type == t) return k.kind;
  }
  return PartKind::None;
}

void RuleContext::Push(const xml::Element& element) {
  if (!frames_.empty()) {
    Frame& parent = frames_.back();
    ++parent.children;
    parent.lastLocalName = element.localName;
    parent.lastUri = element.uri;
  }
  frames_.push_back(Frame{element.localName, element.uri, 0, {}, {}});
  if (Named(element.localName, "Fallback") && element.uri == kMarkupCompatibility) ++fallbacks_;
}

void RuleContext::Pop() {
  if (frames_.empty()) return;
  const Frame& f = frames_.back();
  if (f.localName == "Fallback" && f.uri == kMarkupCompatibility && fallbacks_ > 0) --fallbacks_;
  frames_.pop_back();
}

// One part's checks behind one listener.
class RuleRun::PartRun final : public xml::Listener {
 public:
  PartRun(const Package& package, std::size_t part, Facts& facts, Reporter& reporter,
          std::vector<std::unique_ptr<PartCheck>> checks)
      : context_(package, part, facts, reporter), checks_(std::move(checks)) {
    for (const auto& c : checks_) {
      text_ = text_ || c->WantsText();
      open_ = open_ || c->WantsOpenElements();
      if (c->WantsEnd()) enders_.push_back(c.get());
    }
  }

  void Start(const xml::Element& element) override {
    for (const auto& c : checks_) c->Start(element, context_);
    if (open_) context_.Push(element);
  }
  void End(std::string_view localName, std::string_view uri) override {
    for (PartCheck* c : enders_) c->End(localName, uri, context_);
    if (open_) context_.Pop();
  }
  bool WantsEnd() const override { return open_ || !enders_.empty(); }
  void Text(std::string_view text) override {
    for (const auto& c : checks_) c->Text(text, context_);
  }
  bool WantsText() const override { return text_; }

  void Finish() {
    for (const auto& c : checks_) c->Finish(context_);
  }

 private:
  RuleContext context_;
  std::vector<std::unique_ptr<PartCheck>> checks_;
  std::vector<PartCheck*> enders_;
  bool text_ = false;
  bool open_ = false;  // some check asks about the open elements
};

RuleRun::RuleRun(std::span<const Rule* const> rules) : rules_(rules.begin(), rules.end()) {}
RuleRun::~RuleRun() = default;

bool RuleRun::ReadEarly(const Package& package, std::size_t part) {
  return package.ooxml && Early(KindOf(package.types.TypeOf(package.parts[part].name)));
}

xml::Listener* RuleRun::Begin(const Package& package, std::size_t part) {
  current_.reset();
  ForgetNamespaces();
  partFirst_ = found_.size();
  if (!package.ooxml) return nullptr;
  const PartKind kind = KindOf(package.types.TypeOf(package.parts[part].name));
  // Read early, before any worksheet: a table that then does not parse
  // still exists, and its indexes are not held against nothing.
  if (kind == PartKind::ExcelSharedStrings) facts_.sharedStringsPart = true;
  std::vector<std::unique_ptr<PartCheck>> checks = FactChecks(kind);
  for (const Rule* r : rules_) {
    if (r->check == nullptr || (r->reads & (KindBit(kind) | KindBit(PartKind::AnyXml))) == 0) continue;
    if (std::unique_ptr<PartCheck> check = r->check(kind)) checks.push_back(std::move(check));
  }
  if (checks.empty()) return nullptr;
  current_ = std::make_unique<PartRun>(package, part, facts_, *this, std::move(checks));
  return current_.get();
}

void RuleRun::End(const Package&, std::size_t part, bool sound) {
  if (current_ && sound) current_->Finish();
  current_.reset();
  if (!sound) {
    // A part that is not well-formed: the parser's finding says so, and
    // what its rules saw of it so far proves nothing.
    for (std::size_t i = partFirst_; i < found_.size(); ++i) index_.erase({found_[i].rule, part});
    found_.resize(partFirst_);
    facts_.relationshipIds.erase(part);
  }
}

void RuleRun::Report(const Rule& rule, std::size_t part, Place place, std::vector<FindingValue> values) {
  const auto [it, fresh] = index_.emplace(std::make_pair(&rule, part), found_.size());
  if (!fresh) {
    ++found_[it->second].count;
    return;
  }
  found_.push_back(Found{&rule, part, place, std::move(values), 1});
}

std::vector<Finding> RuleRun::Findings(const Package& package) {
  if (package.ooxml) {
    for (const Rule* r : rules_) {
      if (r->afterwards != nullptr) r->afterwards(package, facts_, *this);
    }
  }
  std::vector<std::size_t> order(found_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::size_t> rank(found_.size());
  {
    std::map<const Rule*, std::size_t> ruleRank;
    for (std::size_t i = 0; i < rules_.size(); ++i) ruleRank.emplace(rules_[i], i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const Found& x = found_[a];
      const Found& y = found_[b];
      const std::size_t rx = ruleRank[x.rule];
      const std::size_t ry = ruleRank[y.rule];
      return rx != ry ? rx < ry : x.part < y.part;
    });
  }
  std::vector<Finding> out;
  out.reserve(found_.size());
  for (std::size_t i : order) {
    Found& f = found_[i];
    Finding finding = PartFinding(package, f.part, f.rule->code, f.rule->severity);
    if (f.place.line > 0) finding.values.push_back({"xml_line", f.place.line});
    if (f.place.column > 0) finding.values.push_back({"xml_column", f.place.column});
    for (FindingValue& v : f.values) finding.values.push_back(std::move(v));
    if (f.count > 1) finding.values.push_back({"count", f.count});
    out.push_back(std::move(finding));
  }
  found_.clear();
  index_.clear();
  return out;
}

}  // namespace zindrel::package::rules
