#include "package/PackageCheck.h"

#include "package/rules/RuleRun.h"

#include <array>
#include <map>
#include <unordered_set>

namespace zindrel::package {

namespace {

Severity SeverityOf(std::string_view code) {
  const rules::Rule* rule = rules::RuleOf(code);
  return rule != nullptr ? rule->severity : Severity::Error;
}

// The main part's content type for each Office extension.
struct MainType {
  std::string_view extension;
  std::string_view type;
};
constexpr std::array kMainTypes = {
    MainType{".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
    MainType{".docm", "application/vnd.ms-word.document.macroenabled.main+xml"},
    MainType{".dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"},
    MainType{".dotm", "application/vnd.ms-word.template.macroenabledtemplate.main+xml"},
    MainType{".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
    MainType{".xlsm", "application/vnd.ms-excel.sheet.macroenabled.main+xml"},
    MainType{".xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"},
    MainType{".xltm", "application/vnd.ms-excel.template.macroenabled.main+xml"},
    MainType{".xlam", "application/vnd.ms-excel.addin.macroenabled.main+xml"},
    MainType{".xlsb", "application/vnd.ms-excel.sheet.binary.macroenabled.main"},
    MainType{".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
    MainType{".pptm", "application/vnd.ms-powerpoint.presentation.macroenabled.main+xml"},
    MainType{".ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml"},
    MainType{".ppsm", "application/vnd.ms-powerpoint.slideshow.macroenabled.main+xml"},
    MainType{".potx", "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml"},
    MainType{".potm", "application/vnd.ms-powerpoint.template.macroenabled.main+xml"},
    MainType{".ppam", "application/vnd.ms-powerpoint.addin.macroenabled.main+xml"},
};

// The finding's words are written as the parts name them; a document
// written by hand may say "macroEnabled" in any case.
std::string_view Media(std::string_view type) {
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return type;
}

class Checker {
 public:
  Checker(const Package& pkg, std::vector<Finding>& out) : pkg_(pkg), out_(out) {}

  Finding& About(std::string_view code, std::size_t part) {
    out_.push_back(PartFinding(pkg_, part, code, SeverityOf(code)));
    return out_.back();
  }

  void At(Finding& f, std::uint64_t xmlLine, std::uint64_t xmlColumn = 0) {
    if (xmlLine > 0) f.values.push_back({"xml_line", xmlLine});
    if (xmlColumn > 0) f.values.push_back({"xml_column", xmlColumn});
  }

  void Failures() {
    for (const PartFailure& failure : pkg_.failures) {
      switch (failure.kind) {
        case PartFailure::Kind::Malformed: {
          Finding& f = About(codes::kXmlMalformed, failure.part);
          At(f, failure.xml.line, failure.xml.column);
          f.values.push_back({"reason", failure.xml.reason});
          break;
        }
        case PartFailure::Kind::Dtd: {
          Finding& f = About(codes::kXmlDtd, failure.part);
          At(f, failure.xml.line, failure.xml.column);
          break;
        }
        case PartFailure::Kind::Unreadable:
          About(codes::kPartNotRead, failure.part).values.push_back({"reason", failure.reason});
          break;
      }
    }
  }

  void Relationships() {
    for (const RelsPart& rels : pkg_.rels) {
      if (!rels.sound) continue;
      std::map<std::string, std::uint64_t> ids;
      const std::string self = Lower(pkg_.parts[rels.part].name);
      for (const Relationship& r : rels.relationships) {
        const auto [it, fresh] = ids.emplace(r.id, r.xmlLine);
        if (!fresh) {
          Finding& f = About(codes::kRelsDuplicateId, rels.part);
          f.values.push_back({"id", r.id});
          At(f, r.xmlLine, r.xmlColumn);
          f.values.push_back({"other_line", it->second});
        }
        if (r.external) continue;
        if (!r.resolved.empty() && Lower(r.resolved) == self) {
          Finding& f = About(codes::kRelsSelfTarget, rels.part);
          f.values.push_back({"id", r.id});
          f.values.push_back({"target", r.target});
          At(f, r.xmlLine, r.xmlColumn);
        } else if (r.resolved.empty() || !pkg_.Find(r.resolved)) {
          Finding& f = About(codes::kRelsTargetMissing, rels.part);
          f.values.push_back({"id", r.id});
          f.values.push_back({"target", r.target});
          f.values.push_back({"resolved", r.resolved.empty() ? std::string("(outside the package)") : r.resolved});
          At(f, r.xmlLine, r.xmlColumn);
        }
      }
      if (rels.source.empty()) {
        std::uint64_t count = 0;
        for (const Relationship& r : rels.relationships) {
          if (r.type == kOfficeDocumentType || r.type == kStrictOfficeDocumentType) ++count;
        }
        if (count != 1) About(codes::kMainRelationship, rels.part).values.push_back({"count", count});
      }
    }
  }

  void ContentTypes(std::string_view extension) {
    const package::ContentTypes& t = pkg_.types;
    if (!t.part || !t.sound) return;
    for (std::size_t i = 0; i < pkg_.parts.size(); ++i) {
      const Part& p = pkg_.parts[i];
      if (p.Folder() || i == *t.part) continue;
      if (t.TypeOf(p.name).empty()) About(codes::kContentTypeMissing, i);
    }
    for (const ContentTypes::Override& o : t.overrides) {
      if (pkg_.Find(o.key)) continue;
      Finding& f = About(codes::kOverridePartMissing, *t.part);
      f.values.push_back({"target", o.partName});
      At(f, o.xmlLine, o.xmlColumn);
    }
    if (!pkg_.mainPart) return;
    const std::string ext = Lower(extension);
    for (const MainType& m : kMainTypes) {
      if (m.extension != ext) continue;
      const std::string type = t.TypeOf(pkg_.parts[*pkg_.mainPart].name);
      if (type.empty() || Lower(Media(type)) == m.type) return;
      // Which extension the type would fit, when it fits one.
      std::string fits;
      for (const MainType& other : kMainTypes) {
        if (other.type == Lower(Media(type))) fits = std::string(other.extension);
      }
      Finding& f = About(codes::kMainTypeMismatch, *pkg_.mainPart);
      f.values.push_back({"content_type", type});
      f.values.push_back({"extension", ext});
      f.values.push_back({"expected", std::string(m.type)});
      if (!fits.empty()) f.values.push_back({"fits", fits});
      return;
    }
  }

  void Manifest() {
    const package::Manifest& m = pkg_.manifest;
    if (!m.part || !m.sound) return;
    std::unordered_set<std::string> listed;
    for (const ManifestEntry& e : m.entries) {
      listed.insert(e.path);
      if (e.path == "/") {
        if (pkg_.mimetype && Media(*pkg_.mimetype) != Media(e.mediaType)) {
          Finding& f = About(codes::kMimetypeMismatch, *m.part);
          f.values.push_back({"manifest", e.mediaType});
          f.values.push_back({"mimetype", *pkg_.mimetype});
          At(f, e.xmlLine, e.xmlColumn);
        }
        continue;
      }
      // A folder (a sub-document's, or Pictures/) need not be an entry.
      if (e.path.empty() || e.path.back() == '/') continue;
      if (pkg_.Find(e.path)) continue;
      Finding& f = About(codes::kManifestFileMissing, *m.part);
      f.values.push_back({"path", e.path});
      At(f, e.xmlLine, e.xmlColumn);
    }
    for (std::size_t i = 0; i < pkg_.parts.size(); ++i) {
      const Part& p = pkg_.parts[i];
      // META-INF/ holds the manifest and the signatures, which no manifest
      // lists; mimetype is the package's own.
      if (p.Folder() || p.name == kMimetypeName || p.name.starts_with("META-INF/")) continue;
      if (!listed.contains(p.name)) About(codes::kManifestUnlisted, i);
    }
  }

 private:
  const Package& pkg_;
  std::vector<Finding>& out_;
};

}  // namespace

std::span<const CheckCode> PackageCheckCodes() {
  static const std::vector<CheckCode> codes = [] {
    std::vector<CheckCode> out;
    for (const rules::Rule* r : rules::AllRules()) out.push_back({r->code, r->severity});
    return out;
  }();
  return codes;
}

Finding PartFinding(const Package& package, std::size_t part, std::string_view code, Severity severity) {
  const Part& p = package.parts[part];
  Finding f;
  f.code = code;
  f.severity = severity;
  f.line = p.line;
  if (p.data.located && p.data.compressed > 0) {
    f.start = p.data.start;
    f.end = p.data.start + (p.data.compressed - 1 <= UINT64_MAX - p.data.start ? p.data.compressed - 1
                                                                                : UINT64_MAX - p.data.start);
  }
  f.values.push_back({"part", p.shown});
  return f;
}

std::string_view ExtensionOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::vector<Finding> CheckPackage(const Package& package, std::string_view extension) {
  std::vector<Finding> out;
  if (!package.ooxml && !package.odf) return out;
  Checker c(package, out);
  c.Failures();
  if (package.ooxml) {
    c.Relationships();
    c.ContentTypes(extension);
  }
  if (package.odf) c.Manifest();
  return out;
}

std::vector<Finding> CheckPackageOf(const ByteSource& bytes, const ArchiveLayout& layout, std::string_view path,
                                    const NameText& nameText, const std::function<bool()>& keepGoing, bool* stopped,
                                    KnownReadings* readings, bool rules) {
  if (stopped != nullptr) *stopped = false;
  if (!NamesAPackage(layout)) return {};
  rules::RuleRun ruleRun;
  ReadOptions options;
  options.keepGoing = keepGoing;
  options.readings = readings;
  if (rules) options.watcher = &ruleRun;
  const Package pkg = ReadPackage(bytes, PartsOf(layout, nameText), options, stopped);
  std::vector<Finding> out = CheckPackage(pkg, ExtensionOf(path));
  std::vector<Finding> ruled = ruleRun.Findings(pkg);
  out.insert(out.end(), std::make_move_iterator(ruled.begin()), std::make_move_iterator(ruled.end()));
  const std::uint64_t size = bytes.Size();
  for (Finding& f : out) ClipToFile(f, size);
  return out;
}

}  // namespace zindrel::package
