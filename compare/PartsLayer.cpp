// The parts layer: what an Office (OPC) or OpenDocument package says about
// its parts, compared part by part rather than byte by byte. Each side's
// package is read by the package layer (package/Package.h), as check reads it.

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "compare/Layers.h"
#include "package/Package.h"

namespace zindrel::layers {

namespace {

using package::kContentTypesName;
using package::kManifestName;

// Walks the central directory names in entry order and gives the index of the first match, so of
// two entries with the same name the earlier one wins. With ignoreCase both sides of the
// comparison are lowered, "[content_types].xml" finding "[Content_Types].xml". An empty result
// means no entry has the name.
std::optional<std::size_t> FindEntry(const SideEntries& s, std::string_view name, bool ignoreCase) {
  const std::string want = ignoreCase ? Lower(name) : std::string(name);
  for (std::size_t e = 0; e < s.entries.size(); ++e) {
    const std::string& n = s.Central(e).name();
    if ((ignoreCase ? Lower(n) : n) == want) return e;
  }
  return std::nullopt;
}

// A line of 0 means the place is not known; Unreadable() then leaves the side's line unset.
struct ReadError {
  std::string message;
  std::uint64_t line = 0;
};

// Why part e of a side's package did not read to a sound end, if it did not.
std::optional<ReadError> ErrorOf(const package::Package& pkg, std::size_t e) {
  // The index e counts entries and package parts alike, because ReadSidePackage makes one part per
  // entry in entry order.
  const package::PartFailure* f = pkg.FailureOf(e);
  if (f == nullptr) return std::nullopt;
  switch (f->kind) {
    case package::PartFailure::Kind::Malformed: return ReadError{f->xml.reason, f->xml.line};
    case package::PartFailure::Kind::Dtd: return ReadError{"a DTD, which no package part may have", f->xml.line};
    case package::PartFailure::Kind::Unreadable: return ReadError{f->reason, 0};
  }
  return std::nullopt;
}

// Zip archives mark a folder by a trailing slash. The empty test must come first, since back() on
// an empty string is undefined.
bool IsFolder(const std::string& name) { return !name.empty() && name.back() == '/'; }

// Holds the comparison's context by reference and keeps nothing else between steps; what it finds
// goes out through c_.Add.
class PartsLayer {
 public:
  explicit PartsLayer(Context& c) : c_(c) {}

  void Run() {
    // One side having the entry is enough, so a package compared with a plain archive still gets
    // its parts compared. The optionals are tested for presence, so a match at index 0 counts.
    const bool ooxml = FindEntry(c_.a, kContentTypesName, true) || FindEntry(c_.b, kContentTypesName, true);
    const bool odf = FindEntry(c_.a, "mimetype", false) || FindEntry(c_.b, "mimetype", false) ||
                     FindEntry(c_.a, kManifestName, false) || FindEntry(c_.b, kManifestName, false);
    // Neither side looks like a package, so this layer adds no differences.
    if (!ooxml && !odf) return;
    // Part names are case-insensitive in Office packages, not in OpenDocument.
    PartsOnOneSide(ooxml);
    if (ooxml) {
      ContentTypesOfParts();
      Relationships();
    }
    // Not an else: if one side is an Office package and the other OpenDocument, both groups of
    // comparisons run, and part names are then matched ignoring case.
    if (odf) Manifests();
  }

 private:
  // Decides whether a pair stands for one part under the package's naming rule. A pair that
  // differs only in case is one part in an Office package and two in OpenDocument.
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
        // Folder entries hold no part, and the content types stream describes parts without being
        // one.
        if (IsFolder(name) || Lower(name) == Lower(kContentTypesName)) return;
        Difference d;
        d.kind = inA ? DiffKind::PartOnlyInA : DiffKind::PartOnlyInB;
        d.entry = p;
        DiffSide& side = inA ? d.a : d.b;
        side.value = name;
        side.row = inA ? pair.a : pair.b;
        c_.Add(std::move(d));
      };
      // Both calls can run for one pair: in OpenDocument, "Content.xml" in A paired with
      // "content.xml" in B gives one difference for each side. Each call depends on the other
      // side's listing being complete, as only that can show the part is absent there.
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
    const package::ContentTypes& ta = c_.Types(true);
    const package::ContentTypes& tb = c_.Types(false);
    const std::optional<ReadError> ra = ta.part ? ErrorOf(c_.Package(true), *ta.part) : std::nullopt;
    const std::optional<ReadError> rb = tb.part ? ErrorOf(c_.Package(false), *tb.part) : std::nullopt;
    if (ra || rb) {
      // An error is looked for only where the part exists, so at least one of the two is set here.
      // The difference is filed under A's entry when A has one, even if only B failed.
      Unreadable(ta.part ? c_.PairOfA(*ta.part) : tb.part ? c_.PairOfB(*tb.part) : std::nullopt, ra ? &*ra : nullptr,
                 rb ? &*rb : nullptr);
    }
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) {
      const EntryPair& pair = c_.out.entries[p];
      const std::string& name = c_.NameA(p);
      if (!SamePart(pair, true) || IsFolder(name) || Lower(name) == Lower(kContentTypesName)) continue;
      // Each side is asked with its own spelling of the name, since the two may differ in case.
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
  std::optional<ReadError> RelationshipsOf(bool sideA, std::size_t e,
                                           std::map<std::string, std::vector<Relationship>>& out) {
    const package::Package& pkg = c_.Package(sideA);
    // On an error the map is left untouched, and the caller must not compare it.
    if (std::optional<ReadError> error = ErrorOf(pkg, e)) return error;
    for (const package::RelsPart& rels : pkg.rels) {
      if (rels.part != e) continue;
      for (const package::Relationship& r : rels.relationships) {
        Relationship rel;
        rel.id = r.id;
        rel.type = r.type;
        // The mark makes the mode part of the key below, so the same target turned from internal
        // to external shows up as one relationship gone and another added.
        rel.target = r.external ? r.target + " [External]" : r.target;
        rel.at = r.xmlLine;
        // The separator keeps type and target apart: without it "ab" with "c" and "a" with "bc"
        // would share a key. The key is built before push_back moves the contents out of rel.
        // Repeats of a key collect in document order.
        out[rel.type + '\x1f' + rel.target].push_back(std::move(rel));
      }
    }
    return std::nullopt;
  }

  void Relationships() {
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) {
      const EntryPair& pair = c_.out.entries[p];
      // A matched pair has an entry on both sides, which the dereferences below rely on. Testing
      // A's name is enough, as B's differs at most in case.
      if (!SamePart(pair, true) || !Lower(c_.NameA(p)).ends_with(".rels")) continue;
      std::map<std::string, std::vector<Relationship>> ra, rb;
      const std::optional<ReadError> ea = RelationshipsOf(true, *c_.entryA[p], ra);
      const std::optional<ReadError> eb = RelationshipsOf(false, *c_.entryB[p], rb);
      if (ea || eb) {
        Unreadable(p, ea ? &*ea : nullptr, eb ? &*eb : nullptr);
        // Comparing an unread side would report the other side's relationships as missing from it.
        continue;
      }
      // Points into ra and rb, which must stay unchanged while keys is in use.
      std::map<std::string, std::pair<std::vector<Relationship>*, std::vector<Relationship>*>> keys;
      for (auto& [k, v] : ra) keys[k].first = &v;
      for (auto& [k, v] : rb) keys[k].second = &v;
      for (const auto& [k, both] : keys) {
        const std::size_t na = both.first ? both.first->size() : 0, nb = both.second ? both.second->size() : 0;
        // Only the surplus is reported. With 3 alike in A and 1 in B, this loop gives A's second
        // and third and the next loop does not run; with equal counts neither runs, so changed Ids
        // alone make no difference.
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
    // The manifest's own pair, A's if it has one, is where read errors and paths without an entry
    // are filed.
    const std::optional<std::size_t> manifestPair = ea ? c_.PairOfA(*ea) : eb ? c_.PairOfB(*eb) : std::nullopt;
    std::map<std::string, ManifestEntry> ma, mb;
    const auto read = [&](bool sideA, std::size_t e, std::map<std::string, ManifestEntry>& out) {
      const package::Package& pkg = c_.Package(sideA);
      std::optional<ReadError> error = ErrorOf(pkg, e);
      if (!error) {
        // A path listed twice keeps its last entry, as the assignment overwrites.
        for (const package::ManifestEntry& m : pkg.manifest.entries) out[m.path] = {m.mediaType, m.xmlLine};
      }
      return error;
    };
    std::optional<ReadError> errA, errB;
    // A side without a manifest keeps an empty map and no error, so the other side's entries are
    // reported as found only there.
    if (ea) errA = read(true, *ea, ma);
    if (eb) errB = read(false, *eb, mb);
    if (errA || errB) {
      Unreadable(manifestPair, errA ? &*errA : nullptr, errB ? &*errB : nullptr);
      return;
    }
    // The parts the manifest describes, to file each difference under.
    std::unordered_map<std::string, std::size_t> byName;
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) {
      const EntryPair& pair = c_.out.entries[p];
      // emplace keeps the first pair for a name. Names of both sides go into one map, so a path
      // that only B holds still finds its pair.
      if (pair.a) byName.emplace(c_.NameA(p), p);
      if (pair.b) byName.emplace(c_.NameB(p), p);
    }
    const auto pairOf = [&](const std::string& path) -> std::optional<std::size_t> {
      const auto it = byName.find(path);
      // Some paths name no entry, such as "/" for the whole document, and fall back to the
      // manifest's pair.
      return it != byName.end() ? std::optional<std::size_t>(it->second) : manifestPair;
    };
    std::map<std::string, std::pair<const ManifestEntry*, const ManifestEntry*>> paths;
    for (const auto& [path, m] : ma) paths[path].first = &m;
    for (const auto& [path, m] : mb) paths[path].second = &m;
    for (const auto& [path, both] : paths) {
      // A path enters the map from at least one side, so x and y are not both null.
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

package::Package ReadSidePackage(const SideEntries& side) {
  std::vector<package::Part> parts;
  parts.reserve(side.entries.size());
  // One part per entry, in entry order and with none skipped: the layer uses part indexes from the
  // package as entry indexes, so filtering or sorting here would attach errors and relationships
  // to the wrong entries.
  for (std::size_t e = 0; e < side.entries.size(); ++e) {
    package::Part p;
    p.name = side.Central(e).name();
    p.shown = p.name;
    p.data = package::LocateData(side.archive(), side.Central(e), side.Local(e));
    parts.push_back(std::move(p));
  }
  package::ReadOptions options;
  options.everyXmlPart = false;
  return package::ReadPackage(side.archive(), std::move(parts), options);
}

void CompareParts(Context& c) { PartsLayer(c).Run(); }

}  // namespace zindrel::layers
