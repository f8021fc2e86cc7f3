#include "cli/RunSummary.h"

#include <algorithm>
#include <map>
#include <optional>

#include "analysis/Json.h"
#include "cli/FindingTexts.h"
#include "package/rules/Verdict.h"
#include "analysis/Render.h"
#include "analysis/TextDecode.h"
#include "platform/TextCodec.h"

namespace zindrel::cli {

namespace {

constexpr std::string_view kSeverities[3] = {"error", "warning", "note"};

int SeverityRank(std::string_view name) {
  for (int s = 0; s < 3; ++s) {
    if (kSeverities[s] == name) return s;
  }
  return -1;
}

std::string Plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return Decimal(n) + " " + std::string(n == 1 ? one : many);
}

// Left-aligned in a column of `width`, two blanks after.
void Cell(std::string& out, std::string_view text, std::size_t width) {
  out += text;
  out.append(width > text.size() ? width - text.size() : 0, ' ');
  out += "  ";
}

}  // namespace

void RunSummary::AddFile(std::string path, std::string_view outcome, const std::vector<Counted>& findings,
                         std::string verdict) {
  ++files_;
  if (!verdict.empty()) verdicts_.emplace_back(path, std::move(verdict));
  ++outcomes_[std::string(outcome)];
  if (outcome != "ok") trouble_ = true;
  std::map<std::pair<int, std::string>, std::uint64_t> here;
  for (const Counted& f : findings) {
    const int rank = SeverityRank(f.severity);
    if (rank < 0) continue;
    ++here[{rank, f.code}];
    ++findingCounts_[rank];
  }
  std::uint64_t errors = 0;
  for (const auto& [key, n] : here) {
    Code& code = codes_[key];
    ++code.files;
    code.occurrences += n;
    if (key.first == 0) errors += n;
  }
  if (errors != 0) {
    trouble_ = true;
    errors_.push_back({std::move(path), errors});
  }
}

std::vector<std::pair<const std::pair<int, std::string>*, const RunSummary::Code*>> RunSummary::Findings() const {
  std::vector<std::pair<const std::pair<int, std::string>*, const Code*>> all;
  for (const auto& [key, code] : codes_) all.emplace_back(&key, &code);
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    if (a.first->first != b.first->first) return a.first->first < b.first->first;
    return a.second->occurrences > b.second->occurrences;
  });
  return all;
}

std::vector<std::pair<std::string, std::string>> RunSummary::Verdicts() const {
  std::vector<std::pair<std::string, std::string>> all = verdicts_;
  std::sort(all.begin(), all.end());
  return all;
}

std::vector<RunSummary::Worst> RunSummary::MostErrors() const {
  std::vector<Worst> worst = errors_;
  // By the path too, so that the same files give the same list whatever
  // order they were counted in.
  std::sort(worst.begin(), worst.end(), [](const Worst& a, const Worst& b) {
    return a.errors != b.errors ? a.errors > b.errors : a.path < b.path;
  });
  if (worst.size() > kMostErrors) worst.resize(kMostErrors);
  return worst;
}

std::string RunSummary::Text() const {
  std::string out = "summary: " + Plural(files_, "file", "files");
  for (int s = 0; s < 3; ++s) {
    out += ", " + Plural(findingCounts_[s], kSeverities[s], std::string(kSeverities[s]) + "s");
  }
  out += "\n\n";

  std::size_t width = 7;
  for (const auto& [name, n] : outcomes_) width = std::max(width, name.size());
  Cell(out, "outcome", width);
  out += "files\n";
  for (const auto& [name, n] : outcomes_) {
    Cell(out, name, width);
    out += Decimal(n) + "\n";
  }

  const auto findings = Findings();
  if (!findings.empty()) {
    std::size_t codeWidth = 4;
    for (const auto& [key, code] : findings) codeWidth = std::max(codeWidth, key->second.size());
    out += '\n';
    Cell(out, "severity", 8);
    Cell(out, "code", codeWidth);
    Cell(out, "files", 5);
    out += "occurrences\n";
    for (const auto& [key, code] : findings) {
      Cell(out, kSeverities[key->first], 8);
      Cell(out, key->second, codeWidth);
      Cell(out, Decimal(code->files), 5);
      out += Decimal(code->occurrences) + "\n";
    }
  }

  const std::vector<Worst> worst = MostErrors();
  if (!worst.empty()) {
    out += "\nmost errors\n";
    for (const Worst& w : worst) {
      Cell(out, Decimal(w.errors), 6);
      out += Utf8ForDisplay(w.path, EscapeMode::Terminal) + "\n";
    }
  }

  const auto verdicts = Verdicts();
  if (!verdicts.empty()) {
    out += "\nverdicts\n";
    for (const auto& [path, verdict] : verdicts) {
      out += Utf8ForDisplay(path, EscapeMode::Terminal) + ": " + Utf8ForDisplay(verdict, EscapeMode::Terminal) + "\n";
    }
  }
  return out;
}

std::string RunSummary::Json() const {
  std::string out = "{\"summary\":{\"files\":" + Decimal(files_) + ",\"outcomes\":{";
  bool first = true;
  for (const auto& [name, n] : outcomes_) {
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, name);
    out += ':' + Decimal(n);
  }
  out += "},\"findings\":[";
  first = true;
  for (const auto& [key, code] : Findings()) {
    if (!first) out += ',';
    first = false;
    out += "{\"code\":";
    AppendJsonString(out, key->second);
    out += ",\"severity\":\"" + std::string(kSeverities[key->first]) + "\",\"files\":" + Decimal(code->files) +
           ",\"occurrences\":" + Decimal(code->occurrences) + "}";
  }
  out += "],\"most_errors\":[";
  first = true;
  for (const Worst& w : MostErrors()) {
    if (!first) out += ',';
    first = false;
    out += "{\"path\":";
    AppendJsonString(out, w.path);
    out += ",\"errors\":" + Decimal(w.errors) + "}";
  }
  out += "],\"verdicts\":[";
  first = true;
  for (const auto& [path, verdict] : Verdicts()) {
    if (!first) out += ',';
    first = false;
    out += "{\"path\":";
    AppendJsonString(out, path);
    out += ",\"verdict\":";
    AppendJsonString(out, verdict);
    out += "}";
  }
  out += "]}}\n";
  return out;
}

namespace {

// Enough of JSON to read the lines check and scan write: the few values a
// summary needs are taken, everything else is stepped over.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : s_(text) {}

  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }

  void Blanks() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\r' || s_[p_] == '\n')) ++p_;
  }
  bool Take(char c) {
    Blanks();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    Blanks();
    return p_ == s_.size();
  }
  char Peek() {
    Blanks();
    return p_ < s_.size() ? s_[p_] : '\0';
  }

  std::optional<std::string> String() {
    if (!Take('"')) return Failed();
    std::string out;
    while (p_ < s_.size()) {
      const char c = s_[p_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return Failed();
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (p_ == s_.size()) return Failed();
      const char e = s_[p_++];
      switch (e) {
        case '"': case '\\': case '/': out.push_back(e); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::optional<std::uint32_t> cp = Hex4();
          if (!cp) return Failed();
          if (*cp >= 0xD800 && *cp < 0xDC00 && s_.substr(p_, 2) == "\\u") {
            p_ += 2;
            const std::optional<std::uint32_t> low = Hex4();
            if (!low || *low < 0xDC00 || *low >= 0xE000) return Failed();
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          AppendUtf8(out, static_cast<char32_t>(*cp));
          break;
        }
        default: return Failed();
      }
    }
    return Failed();
  }

  // An unsigned decimal, else nothing read.
  std::optional<std::uint64_t> Number() {
    Blanks();
    const std::size_t begin = p_;
    std::uint64_t v = 0;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9' && p_ - begin < 19) {
      v = v * 10 + static_cast<std::uint64_t>(s_[p_] - '0');
      ++p_;
    }
    if (p_ == begin) return std::nullopt;
    if (p_ < s_.size() && std::string_view("+-.eE0123456789").find(s_[p_]) != std::string_view::npos) {
      p_ = begin;
      return std::nullopt;
    }
    return v;
  }

  // Steps over one value of any kind.
  void Skip(int depth = 0) {
    if (depth > 64) return Fail();
    const char c = Peek();
    if (c == '"') {
      if (!String()) Fail();
    } else if (c == '{') {
      Take('{');
      if (Take('}')) return;
      do {
        if (!String() || !Take(':')) return Fail();
        Skip(depth + 1);
      } while (ok_ && Take(','));
      if (!Take('}')) Fail();
    } else if (c == '[') {
      Take('[');
      if (Take(']')) return;
      do {
        Skip(depth + 1);
      } while (ok_ && Take(','));
      if (!Take(']')) Fail();
    } else {
      const std::size_t begin = p_;
      while (p_ < s_.size() && std::string_view("+-.0123456789eEtruefalsn").find(s_[p_]) != std::string_view::npos) {
        ++p_;
      }
      if (p_ == begin) Fail();
    }
  }

 private:
  std::nullopt_t Failed() {
    ok_ = false;
    return std::nullopt;
  }
  std::optional<std::uint32_t> Hex4() {
    if (s_.size() - p_ < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[p_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }
  std::string_view s_;
  std::size_t p_ = 0;
  bool ok_ = true;
};

// The words of a verdict read back as values; empty for a file that opens
// as it is, and for a kind this version does not know.
std::string VerdictText(const std::map<std::string, std::string>& texts,
                        const std::map<std::string, std::uint64_t>& numbers, std::string_view outcome) {
  using package::rules::Verdict;
  const auto text = [&](const char* key) {
    const auto it = texts.find(key);
    return it == texts.end() ? std::string() : it->second;
  };
  const auto number = [&](const char* key) {
    const auto it = numbers.find(key);
    return it == numbers.end() ? std::uint64_t{0} : it->second;
  };
  const std::optional<Verdict::Kind> kind = package::rules::VerdictKindNamed(text("kind"));
  if (!kind || *kind == Verdict::Kind::Sound) return {};
  Verdict v;
  v.kind = *kind;
  v.application = package::rules::ApplicationNamed(text("application")).value_or(package::rules::Application::Office);
  v.code = text("code");
  v.count = number("count");
  v.part = text("part");
  v.errors = number("errors");
  v.warnings = number("warnings");
  Finding f = package::rules::VerdictFinding(v);
  f.values.push_back({"outcome", std::string(outcome)});
  return VerdictMessage(f);
}

}  // namespace

bool ReadRunLine(std::string_view line, RunSummary& summary, std::string& problem) {
  LineReader in(line);
  std::optional<std::string> path;
  std::optional<std::string> outcome;
  std::vector<RunSummary::Counted> findings;
  std::string verdict;
  bool isSummary = false;
  if (!in.Take('{')) {
    problem = "not a JSON object";
    return false;
  }
  if (!in.Take('}')) {
    do {
      const std::optional<std::string> key = in.String();
      if (!key || !in.Take(':')) break;
      if (*key == "path" && in.Peek() == '"') {
        path = in.String();
      } else if (*key == "outcome" && in.Peek() == '"') {
        outcome = in.String();
      } else if (*key == "summary") {
        isSummary = true;
        in.Skip();
      } else if (*key == "verdict" && in.Take('{')) {
        // What the summary lists: the words, for a file that would not
        // simply open.
        std::map<std::string, std::string> texts;
        std::map<std::string, std::uint64_t> numbers;
        if (!in.Take('}')) {
          do {
            const std::optional<std::string> field = in.String();
            if (!field || !in.Take(':')) {
              in.Fail();
              break;
            }
            if (in.Peek() == '"') {
              texts[*field] = in.String().value_or("");
            } else if (const std::optional<std::uint64_t> n = in.Number()) {
              numbers[*field] = *n;
            } else {
              in.Skip();
            }
          } while (in.ok() && in.Take(','));
          if (!in.Take('}')) in.Fail();
        }
        verdict = VerdictText(texts, numbers, outcome.value_or(""));
      } else if (*key == "findings" && in.Take('[')) {
        if (in.Take(']')) continue;
        do {
          RunSummary::Counted counted;
          if (!in.Take('{')) {
            in.Fail();
            break;
          }
          if (in.Take('}')) continue;
          do {
            const std::optional<std::string> field = in.String();
            if (!field || !in.Take(':')) {
              in.Fail();
              break;
            }
            if (*field == "code" && in.Peek() == '"') {
              counted.code = in.String().value_or("");
            } else if (*field == "severity" && in.Peek() == '"') {
              counted.severity = in.String().value_or("");
            } else {
              in.Skip();
            }
          } while (in.ok() && in.Take(','));
          if (!in.Take('}')) in.Fail();
          if (SeverityRank(counted.severity) < 0 || counted.code.empty()) {
            problem = "a finding without a code or a known severity";
            return false;
          }
          findings.push_back(std::move(counted));
        } while (in.ok() && in.Take(','));
        if (!in.Take(']')) in.Fail();
      } else {
        in.Skip();
      }
    } while (in.ok() && in.Take(','));
    if (!in.Take('}')) in.Fail();
  }
  if (!in.ok() || !in.AtEnd()) {
    problem = "not a JSON object";
    return false;
  }
  if (isSummary) return true;
  if (!path || !outcome) {
    problem = "no \"path\" and \"outcome\": not a line of check or scan --format json";
    return false;
  }
  summary.AddFile(std::move(*path), *outcome, findings, std::move(verdict));
  return true;
}

}  // namespace zindrel::cli
