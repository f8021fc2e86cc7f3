#include "package/rules/Verdict.h"

#include <array>

namespace zindrel::package::rules {

namespace {

// Worse first: a refusal, then a damaged container (whatever a rule then
// finds in its parts may be the damage's echo: a corrupt entry reads as
// a part with no content type), then a repair prompt, then silently
// dropped content.
int Weight(Verdict::Kind kind) {
  switch (kind) {
    case Verdict::Kind::Refuses: return 5;
    case Verdict::Kind::Broken: return 4;
    case Verdict::Kind::Repair: return 3;
    case Verdict::Kind::DropsContent: return 2;
    default: return 0;
  }
}

Verdict::Kind KindOfRule(const Rule& rule) {
  switch (rule.consequence) {
    case Consequence::Refuses: return Verdict::Kind::Refuses;
    case Consequence::OffersRepair: return Verdict::Kind::Repair;
    case Consequence::DropsContent: return Verdict::Kind::DropsContent;
    case Consequence::Opens: break;
  }
  return Verdict::Kind::Sound;
}

std::uint64_t Places(const Finding& f) {
  if (const FindingValue* v = f.Value("count")) {
    if (const auto* n = std::get_if<std::uint64_t>(&v->value); n != nullptr && f.Value("part") != nullptr) return *n;
  }
  return 1;
}

// The application a file's extension is made for.
std::optional<Application> ApplicationOfPath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) return std::nullopt;
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext.size() == 4 && (ext.starts_with("doc") || ext.starts_with("dot"))) return Application::Word;
  if (ext.size() == 4 && ext.starts_with("xl")) return Application::Excel;
  if (ext.size() == 4 && (ext.starts_with("pp") || ext.starts_with("po"))) return Application::PowerPoint;
  if (ext.size() == 3 && ext.starts_with("od")) return Application::LibreOffice;
  return std::nullopt;
}

}  // namespace

Verdict VerdictOf(std::span<const Finding> findings, bool analysed, std::string_view path) {
  Verdict v;
  for (const Finding& f : findings) {
    if (f.severity == Severity::Error) ++v.errors;
    if (f.severity == Severity::Warning) ++v.warnings;
  }
  if (!analysed) {
    v.kind = Verdict::Kind::NotAnalysed;
    return v;
  }
  int best = 0;
  for (const Finding& f : findings) {
    if (f.severity == Severity::Note) continue;
    const Rule* rule = RuleOf(f.code);
    Verdict::Kind kind = Verdict::Kind::Sound;
    if (rule != nullptr) {
      kind = KindOfRule(*rule);
    } else if (f.severity == Severity::Error) {
      kind = Verdict::Kind::Broken;
    }
    // A warning whose evidence says the application refuses is still no
    // refusal: the severity says how sure the evidence is.
    if (f.severity == Severity::Warning && (kind == Verdict::Kind::Refuses || kind == Verdict::Kind::Repair)) {
      kind = Verdict::Kind::DropsContent;
    }
    const int weight = Weight(kind);
    if (weight == 0) continue;
    const FindingValue* part = f.Value("part");
    const std::string partName = part != nullptr && std::holds_alternative<std::string>(part->value)
                                     ? std::get<std::string>(part->value)
                                     : std::string();
    if (weight > best) {
      best = weight;
      v.kind = kind;
      v.application = rule != nullptr ? rule->application : Application::Office;
      v.code = std::string(f.code);
      v.count = Places(f);
      v.part = partName;
    } else if (weight == best && f.code == v.code && partName == v.part) {
      v.count += Places(f);
    }
  }
  if (best == 0) v.kind = v.warnings > 0 ? Verdict::Kind::Warnings : Verdict::Kind::Sound;
  if (v.application == Application::Office) {
    if (const std::optional<Application> app = ApplicationOfPath(path)) v.application = *app;
  }
  return v;
}

std::string_view VerdictKindName(Verdict::Kind kind) {
  switch (kind) {
    case Verdict::Kind::Sound: return "sound";
    case Verdict::Kind::Warnings: return "warnings";
    case Verdict::Kind::Refuses: return "refuses";
    case Verdict::Kind::Repair: return "repair";
    case Verdict::Kind::DropsContent: return "drops";
    case Verdict::Kind::Broken: return "broken";
    case Verdict::Kind::NotAnalysed: return "not-analysed";
  }
  return "sound";
}

std::optional<Verdict::Kind> VerdictKindNamed(std::string_view name) {
  for (int k = 0; k <= static_cast<int>(Verdict::Kind::NotAnalysed); ++k) {
    if (VerdictKindName(static_cast<Verdict::Kind>(k)) == name) return static_cast<Verdict::Kind>(k);
  }
  return std::nullopt;
}

std::optional<Application> ApplicationNamed(std::string_view name) {
  for (int a = 0; a <= static_cast<int>(Application::LibreOffice); ++a) {
    if (ApplicationName(static_cast<Application>(a)) == name) return static_cast<Application>(a);
  }
  return std::nullopt;
}

Finding VerdictFinding(const Verdict& v) {
  static constexpr std::array<std::string_view, 7> kCodes = {
      "verdict/sound", "verdict/warnings", "verdict/refuses",     "verdict/repair",
      "verdict/drops", "verdict/broken",   "verdict/not-analysed"};
  Finding f;
  f.code = kCodes[static_cast<std::size_t>(v.kind)];
  f.severity = v.errors > 0 ? Severity::Error : v.warnings > 0 ? Severity::Warning : Severity::Note;
  f.values.push_back({"application", std::string(ApplicationName(v.application))});
  if (!v.code.empty()) f.values.push_back({"code", std::string(v.code)});
  f.values.push_back({"count", v.count});
  if (!v.part.empty()) f.values.push_back({"part", v.part});
  f.values.push_back({"errors", v.errors});
  f.values.push_back({"warnings", v.warnings});
  return f;
}

}  // namespace zindrel::package::rules
