// The parts layer: what an Office (OPC) or OpenDocument package says about
// its parts, compared part by part rather than byte by byte.

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "compare/LibXml.h"
#include "compare/Layers.h"

namespace zindrel::layers {

namespace {

using libxml::Str;

constexpr std::string_view kContentTypesName = "[Content_Types].xml";
constexpr std::string_view kManifestName = "META-INF/manifest.xml";
constexpr std::string_view kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

std::optional<std::size_t> FindEntry(const SideEntries& s, std::string_view name, bool ignoreCase) {
  const std::string want = ignoreCase ? Lower(name) : std::string(name);
  for (std::size_t e = 0; e < s.entries.size(); ++e) {
    const std::string& n = s.Central(e).name();
    if ((ignoreCase ? Lower(n) : n) == want) return e;
  }
  return std::nullopt;
}

std::string Attribute(xmlTextReaderPtr r, const char* name, const char* ns = nullptr) {
  xmlChar* v = ns == nullptr ? xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar*>(name))
                             : xmlTextReaderGetAttributeNs(r, reinterpret_cast<const xmlChar*>(name),
                                                           reinterpret_cast<const xmlChar*>(ns));
  std::string s(Str(v));
  xmlFree(v);
  return s;
}

struct ReadError {
  std::string message;
  std::uint64_t line = 0;
};

// Calls each with the reader on every element of entry e's XML, in order.
// Returns the reason when the part cannot be read to its end.
std::optional<ReadError> EachElement(const SideEntries& s, std::size_t e,
                                     const std::function<void(xmlTextReaderPtr, std::uint64_t line)>& each) {
  const EntryData where = LocateData(s.archive(), s.Central(e), s.Local(e));
  EntryReader data(s.archive(), where);
  libxml::QuietErrors quiet;
  libxml::Reader reader(data);
  int rc = 0;
  while ((rc = reader.Read()) == 1) {
    if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT) continue;
    const long line = xmlGetLineNo(xmlTextReaderCurrentNode(reader.get()));
    each(reader.get(), line > 0 ? static_cast<std::uint64_t>(line) : 0);
  }
  if (rc == 0) return std::nullopt;
  if (data.failed()) return ReadError{std::string(EntryReader::StatusCode(data.status())), 0};
  return ReadError{reader.error().empty() ? "not well-formed" : reader.error(),
                   reader.errorLine() > 0 ? static_cast<std::uint64_t>(reader.errorLine()) : 0};
}

bool IsFolder(const std::string& name) { return !name.empty() && name.back() == '/'; }

class PartsLayer {
 public:
  explicit PartsLayer(Context& c) : c_(c) {}

  void Run() {
    const bool ooxml = FindEntry(c_.a, kContentTypesName, true) || FindEntry(c_.b, kContentTypesName, true);
    const bool odf = FindEntry(c_.a, "mimetype", false) || FindEntry(c_.b, "mimetype", false) ||
                     FindEntry(c_.a, kManifestName, false) || FindEntry(c_.b, kManifestName, false);
    if (!ooxml && !odf) return;
    // Part names are case-insensitive in Office packages, not in OpenDocument.
    PartsOnOneSide(ooxml);
    if (ooxml) {
      ContentTypesOfParts();
      Relationships();
    }
    if (odf) Manifests();
  }

 private:
  bool SamePart(const EntryPair& p, bool ignoreCase) const {
    return p.match == MatchKind::Exact || (ignoreCase && p.match == MatchKind::IgnoringCase);
  }

  void PartsOnOneSide(bool ignoreCase) {
    // A side whose scan could not list all its entries may hold the part;
    // the records layer says the entry was not listed.
    const bool completeA = c_.a.Complete(), completeB = c_.b.Complete();
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) {
      const EntryPair& pair = c_.out.entries[p];
      if (SamePart(pair, ignoreCase)) continue;
      const auto one = [&](bool inA) {
        const std::string& name = inA ? c_.NameA(p) : c_.NameB(p);
        if (IsFolder(name) || Lower(name) == Lower(kContentTypesName)) return;
        Difference d;
        d.kind = inA ? DiffKind::PartOnlyInA : DiffKind::PartOnlyInB;
        d.entry = p;
        DiffSide& side = inA ? d.a : d.b;
        side.value = name;
        side.row = inA ? pair.a : pair.b;
        c_.Add(std::move(d));
      };
      if (pair.a && completeB) one(true);
      if (pair.b && completeA) one(false);
    }
  }

  // Both sides failing the same way is no difference of the parts: the
  // content layer says whether their bytes differ.
  void Unreadable(std::optional<std::size_t> pair, const ReadError* a, const ReadError* b) {
    if (a != nullptr && b != nullptr && a->message == b->message && a->line == b->line) return;
    Difference d;
    d.kind = DiffKind::PackageXmlUnreadable;
    d.entry = pair;
    if (a != nullptr) {
      d.a.value = a->message;
      if (a->line > 0) d.a.line = a->line;
    }
    if (b != nullptr) {
      d.b.value = b->message;
      if (b->line > 0) d.b.line = b->line;
    }
    c_.Add(std::move(d));
  }

  void ContentTypesOfParts() {
    const ContentTypes& ta = c_.Types(true);
    const ContentTypes& tb = c_.Types(false);
    if (!ta.error.empty() || !tb.error.empty()) {
      const std::optional<std::size_t> ea = FindEntry(c_.a, kContentTypesName, true);
      const std::optional<std::size_t> eb = FindEntry(c_.b, kContentTypesName, true);
      const ReadError ra{ta.error, ta.errorLine}, rb{tb.error, tb.errorLine};
      Unreadable(ea ? c_.PairOfA(*ea) : eb ? c_.PairOfB(*eb) : std::nullopt, ta.error.empty() ? nullptr : &ra,
                 tb.error.empty() ? nullptr : &rb);
    }
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) {
      const EntryPair& pair = c_.out.entries[p];
      const std::string& name = c_.NameA(p);
      if (!SamePart(pair, true) || IsFolder(name) || Lower(name) == Lower(kContentTypesName)) continue;
      const std::string x = ta.TypeOf(name), y = tb.TypeOf(c_.NameB(p));
      if (x == y) continue;
      Difference d;
      d.kind = DiffKind::ContentType;
      d.entry = p;
      d.a.value = x;
      d.a.row = pair.a;
      d.b.value = y;
      d.b.row = pair.b;
      c_.Add(std::move(d));
    }
  }

  struct Relationship {
    std::string id, type, target, line;
    std::uint64_t at = 0;
  };

  // A part's relationships by what they say (type, target, mode); the Id
  // only names them within the part.
  std::optional<ReadError> RelationshipsOf(const SideEntries& s, std::size_t e,
                                           std::map<std::string, std::vector<Relationship>>& out) {
    return EachElement(s, e, [&](xmlTextReaderPtr r, std::uint64_t line) {
      if (Str(xmlTextReaderConstLocalName(r)) != "Relationship") return;
      Relationship rel;
      rel.id = Attribute(r, "Id");
      rel.type = Attribute(r, "Type");
      rel.target = Attribute(r, "Target");
      if (Attribute(r, "TargetMode") == "External") rel.target += " [External]";
      rel.at = line;
      out[rel.type + '\x1f' + rel.target].push_back(std::move(rel));
    });
  }

  void Relationships() {
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) {
      const EntryPair& pair = c_.out.entries[p];
      if (!SamePart(pair, true) || !Lower(c_.NameA(p)).ends_with(".rels")) continue;
      std::map<std::string, std::vector<Relationship>> ra, rb;
      const std::optional<ReadError> ea = RelationshipsOf(c_.a, *c_.entryA[p], ra);
      const std::optional<ReadError> eb = RelationshipsOf(c_.b, *c_.entryB[p], rb);
      if (ea || eb) {
        Unreadable(p, ea ? &*ea : nullptr, eb ? &*eb : nullptr);
        continue;
      }
      std::map<std::string, std::pair<std::vector<Relationship>*, std::vector<Relationship>*>> keys;
      for (auto& [k, v] : ra) keys[k].first = &v;
      for (auto& [k, v] : rb) keys[k].second = &v;
      for (const auto& [k, both] : keys) {
        const std::size_t na = both.first ? both.first->size() : 0, nb = both.second ? both.second->size() : 0;
        for (std::size_t i = nb; i < na; ++i) OneRelationship(p, (*both.first)[i], true);
        for (std::size_t i = na; i < nb; ++i) OneRelationship(p, (*both.second)[i], false);
      }
    }
  }

  void OneRelationship(std::size_t pair, const Relationship& rel, bool inA) {
    Difference d;
    d.kind = inA ? DiffKind::RelationshipOnlyInA : DiffKind::RelationshipOnlyInB;
    d.entry = pair;
    d.field = rel.type;
    DiffSide& side = inA ? d.a : d.b;
    side.value = rel.target;
    side.path = rel.id;
    if (rel.at > 0) side.line = rel.at;
    side.row = inA ? c_.out.entries[pair].a : c_.out.entries[pair].b;
    c_.Add(std::move(d));
  }

  struct ManifestEntry {
    std::string mediaType;
    std::uint64_t line = 0;
  };

  void Manifests() {
    const std::optional<std::size_t> ea = FindEntry(c_.a, kManifestName, false);
    const std::optional<std::size_t> eb = FindEntry(c_.b, kManifestName, false);
    const std::optional<std::size_t> manifestPair = ea ? c_.PairOfA(*ea) : eb ? c_.PairOfB(*eb) : std::nullopt;
    std::map<std::string, ManifestEntry> ma, mb;
    const auto read = [&](const SideEntries& s, std::size_t e, std::map<std::string, ManifestEntry>& out) {
      return EachElement(s, e, [&](xmlTextReaderPtr r, std::uint64_t line) {
        if (Str(xmlTextReaderConstLocalName(r)) != "file-entry" || Str(xmlTextReaderConstNamespaceUri(r)) != kManifestNs) return;
        out[Attribute(r, "full-path", kManifestNs.data())] = {Attribute(r, "media-type", kManifestNs.data()), line};
      });
    };
    std::optional<ReadError> errA, errB;
    if (ea) errA = read(c_.a, *ea, ma);
    if (eb) errB = read(c_.b, *eb, mb);
    if (errA || errB) {
      Unreadable(manifestPair, errA ? &*errA : nullptr, errB ? &*errB : nullptr);
      return;
    }
    // The parts the manifest describes, to file each difference under.
    std::unordered_map<std::string, std::size_t> byName;
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) {
      const EntryPair& pair = c_.out.entries[p];
      if (pair.a) byName.emplace(c_.NameA(p), p);
      if (pair.b) byName.emplace(c_.NameB(p), p);
    }
    const auto pairOf = [&](const std::string& path) -> std::optional<std::size_t> {
      const auto it = byName.find(path);
      return it != byName.end() ? std::optional<std::size_t>(it->second) : manifestPair;
    };
    std::map<std::string, std::pair<const ManifestEntry*, const ManifestEntry*>> paths;
    for (const auto& [path, m] : ma) paths[path].first = &m;
    for (const auto& [path, m] : mb) paths[path].second = &m;
    for (const auto& [path, both] : paths) {
      const auto [x, y] = both;
      if (x != nullptr && y != nullptr && x->mediaType == y->mediaType) continue;
      Difference d;
      d.kind = x == nullptr ? DiffKind::ManifestEntryOnlyInB : y == nullptr ? DiffKind::ManifestEntryOnlyInA
                                                                             : DiffKind::ManifestMediaType;
      d.entry = pairOf(path);
      if (x != nullptr) {
        d.a.value = x->mediaType;
        d.a.path = path;
        if (x->line > 0) d.a.line = x->line;
      }
      if (y != nullptr) {
        d.b.value = y->mediaType;
        d.b.path = path;
        if (y->line > 0) d.b.line = y->line;
      }
      c_.Add(std::move(d));
    }
  }

  Context& c_;
};

}  // namespace

std::string ContentTypes::TypeOf(std::string_view partName) const {
  const std::string name = Lower(partName);
  if (const auto it = overrides.find(name); it != overrides.end()) return it->second;
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  if (const auto it = defaults.find(name.substr(dot + 1)); it != defaults.end()) return it->second;
  return {};
}

ContentTypes LoadContentTypes(const SideEntries& side) {
  ContentTypes types;
  const std::optional<std::size_t> e = FindEntry(side, kContentTypesName, true);
  if (!e) return types;
  types.present = true;
  const std::optional<ReadError> error = EachElement(side, *e, [&](xmlTextReaderPtr r, std::uint64_t) {
    const std::string_view local = Str(xmlTextReaderConstLocalName(r));
    if (local == "Default") {
      types.defaults[Lower(Attribute(r, "Extension"))] = Attribute(r, "ContentType");
    } else if (local == "Override") {
      std::string name = Attribute(r, "PartName");
      if (name.starts_with('/')) name.erase(0, 1);
      types.overrides[Lower(name)] = Attribute(r, "ContentType");
    }
  });
  if (error) {
    types.error = error->message;
    types.errorLine = error->line;
  }
  return types;
}

void CompareParts(Context& c) { PartsLayer(c).Run(); }

}  // namespace zindrel::layers
