#include "compare/Compare.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "analysis/EndRecord.h"
#include "analysis/ZipRecords.h"
#include "compare/Layers.h"

namespace zindrel {

std::string_view LayerName(Layer layer) {
  switch (layer) {
    case Layer::Records: return "records";
    case Layer::Parts: return "parts";
    case Layer::Content: return "content";
  }
  return "unknown";
}

std::string_view ProfileName(Profile profile) {
  switch (profile) {
    case Profile::Timestamps: return "timestamps";
    case Profile::Order: return "order";
    case Profile::Compression: return "compression";
    case Profile::Rsid: return "rsid";
    case Profile::Extra: return "extra";
  }
  return "unknown";
}

std::optional<Profile> ProfileNamed(std::string_view name) {
  for (int i = 0; i < kProfileCount; ++i) {
    const auto p = static_cast<Profile>(i);
    if (ProfileName(p) == name) return p;
  }
  return std::nullopt;
}

std::string_view DiffKindCode(DiffKind kind) {
  switch (kind) {
    case DiffKind::ScanOutcome: return "scan-outcome";
    case DiffKind::EntryOnlyInA: return "entry-only-in-a";
    case DiffKind::EntryOnlyInB: return "entry-only-in-b";
    case DiffKind::EntryUnlistedInA: return "entry-unlisted-in-a";
    case DiffKind::EntryUnlistedInB: return "entry-unlisted-in-b";
    case DiffKind::EntryOrder: return "entry-order";
    case DiffKind::Field: return "field";
    case DiffKind::RecordOnlyInA: return "record-only-in-a";
    case DiffKind::RecordOnlyInB: return "record-only-in-b";
    case DiffKind::ExtraBlockOnlyInA: return "extra-block-only-in-a";
    case DiffKind::ExtraBlockOnlyInB: return "extra-block-only-in-b";
    case DiffKind::EndRecordField: return "end-record-field";
    case DiffKind::Gap: return "gap";
    case DiffKind::FindingOnlyInA: return "finding-only-in-a";
    case DiffKind::FindingOnlyInB: return "finding-only-in-b";
    case DiffKind::PartOnlyInA: return "part-only-in-a";
    case DiffKind::PartOnlyInB: return "part-only-in-b";
    case DiffKind::ContentType: return "content-type";
    case DiffKind::RelationshipOnlyInA: return "relationship-only-in-a";
    case DiffKind::RelationshipOnlyInB: return "relationship-only-in-b";
    case DiffKind::ManifestEntryOnlyInA: return "manifest-entry-only-in-a";
    case DiffKind::ManifestEntryOnlyInB: return "manifest-entry-only-in-b";
    case DiffKind::ManifestMediaType: return "manifest-media-type";
    case DiffKind::PackageXmlUnreadable: return "package-xml-unreadable";
    case DiffKind::Data: return "data";
    case DiffKind::DataUnreadable: return "data-unreadable";
    case DiffKind::XmlElementOnlyInA: return "xml-element-only-in-a";
    case DiffKind::XmlElementOnlyInB: return "xml-element-only-in-b";
    case DiffKind::XmlElement: return "xml-element";
    case DiffKind::XmlAttributeOnlyInA: return "xml-attribute-only-in-a";
    case DiffKind::XmlAttributeOnlyInB: return "xml-attribute-only-in-b";
    case DiffKind::XmlAttribute: return "xml-attribute";
    case DiffKind::XmlText: return "xml-text";
    case DiffKind::XmlProcessingInstruction: return "xml-processing-instruction";
    case DiffKind::XmlNotWellFormed: return "xml-not-well-formed";
    case DiffKind::ContentLimit: return "content-limit";
  }
  return "unknown";
}

Layer LayerOf(DiffKind kind) {
  if (kind <= DiffKind::FindingOnlyInB) return Layer::Records;
  if (kind <= DiffKind::PackageXmlUnreadable) return Layer::Parts;
  return Layer::Content;
}

std::string_view RecordPartName(RecordPart part) {
  switch (part) {
    case RecordPart::None: return "";
    case RecordPart::Central: return "central";
    case RecordPart::Local: return "local";
    case RecordPart::Descriptor: return "descriptor";
    case RecordPart::EndRecord: return "end";
    case RecordPart::Zip64EndRecord: return "zip64-end";
  }
  return "";
}

std::string_view MatchName(MatchKind match) {
  switch (match) {
    case MatchKind::Exact: return "exact";
    case MatchKind::IgnoringCase: return "case";
    case MatchKind::Renamed: return "renamed";
    case MatchKind::OnlyInA: return "a-only";
    case MatchKind::OnlyInB: return "b-only";
  }
  return "unknown";
}

std::optional<Profile> CountedUnder(const Difference& d, ProfileSet ignore) {
  const ProfileSet hit = d.profiles & ignore;
  for (int i = 0; i < kProfileCount; ++i) {
    if ((hit & ProfileBit(static_cast<Profile>(i))) != 0) return static_cast<Profile>(i);
  }
  return std::nullopt;
}

CompareSummary Summarise(const Comparison& comparison, ProfileSet ignore) {
  CompareSummary s;
  for (const Difference& d : comparison.differences) {
    if (const std::optional<Profile> p = CountedUnder(d, ignore)) {
      s.hidden[static_cast<std::size_t>(*p)] += d.count;
    } else {
      s.shown += d.count;
      s.byLayer[static_cast<std::size_t>(d.layer())] += d.count;
    }
  }
  return s;
}

namespace layers {

std::string Lower(std::string_view s) { return package::Lower(s); }

std::optional<std::uint64_t> FirstDifferingByte(const ByteSource& x, std::uint64_t ax, const ByteSource& y,
                                                std::uint64_t ay, std::uint64_t n) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::uint8_t> bx(kPiece), by(kPiece);
  for (std::uint64_t done = 0; done < n;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, n - done));
    const std::size_t gx = ax > UINT64_MAX - done ? 0 : ReadAvailable(x, ax + done, std::span(bx).first(want));
    const std::size_t gy = ay > UINT64_MAX - done ? 0 : ReadAvailable(y, ay + done, std::span(by).first(want));
    const std::size_t both = std::min(gx, gy);
    const auto end = bx.begin() + static_cast<std::ptrdiff_t>(both);
    const auto at = std::mismatch(bx.begin(), end, by.begin()).first;
    if (at != end) return done + static_cast<std::uint64_t>(at - bx.begin());
    if (gx != gy) return done + both;
    // Both end here, alike: nothing after it to differ.
    if (both < want) return std::nullopt;
    done += want;
  }
  return std::nullopt;
}

SideEntries::SideEntries(const CompareSide& s) : side(s) {
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    if (s.rows[i].kind() != ResultRow::Kind::Central) continue;
    Entry e;
    e.central = i;
    if (i + 1 < s.rows.size() && s.rows[i + 1].kind() == ResultRow::Kind::Local) e.local = i + 1;
    entries.push_back(e);
  }
}

bool SideEntries::Complete() const {
  if (side.outcome != FileOutcome::Ok) return false;
  const std::optional<std::uint64_t> end = FindEndRecord(archive());
  return end && archive().Size() - *end >= kEndRecordLen;
}

Context::Context(const CompareSide& sa, const CompareSide& sb, Comparison& o)
    : a(sa), b(sb), out(o), pairOfA_(a.entries.size()), pairOfB_(b.entries.size()) {}

std::optional<std::size_t> Context::PairOfA(std::size_t e) const {
  if (e >= pairOfA_.size() || pairOfA_[e] == 0) return std::nullopt;
  return pairOfA_[e] - 1;
}
std::optional<std::size_t> Context::PairOfB(std::size_t e) const {
  if (e >= pairOfB_.size() || pairOfB_[e] == 0) return std::nullopt;
  return pairOfB_[e] - 1;
}

const std::string& Context::NameA(std::size_t pair) const {
  static const std::string kNone;
  const std::optional<std::size_t> row = out.entries[pair].a;
  return row ? a.side.rows[*row].name() : kNone;
}
const std::string& Context::NameB(std::size_t pair) const {
  static const std::string kNone;
  const std::optional<std::size_t> row = out.entries[pair].b;
  return row ? b.side.rows[*row].name() : kNone;
}

const package::Package& Context::Package(bool sideA) {
  std::optional<package::Package>& p = sideA ? packageA_ : packageB_;
  if (!p) p = ReadSidePackage(sideA ? a : b);
  return *p;
}

namespace {

std::uint32_t CrcOf(const ResultRow& central) { return Le32(central.fixed().data() + 16); }
std::uint32_t SizeOf(const ResultRow& central) { return Le32(central.fixed().data() + 24); }

}  // namespace

void MatchEntries(Context& c) {
  const std::size_t na = c.a.entries.size(), nb = c.b.entries.size();
  std::vector<std::optional<std::size_t>> partnerOfA(na);
  std::vector<MatchKind> howA(na, MatchKind::OnlyInA);
  std::vector<bool> takenB(nb, false);

  // Each pass pairs, in order, the entries of A still alone with the first
  // of B still alone under the same key: duplicates pair up one by one.
  // B's entries under one key are chained through `next`, first first.
  std::vector<std::size_t> next(nb);
  const auto pass = [&](MatchKind how, const auto& keyOf, const auto& usable) {
    using Key = std::decay_t<decltype(keyOf(c.a, 0))>;
    std::unordered_map<Key, std::size_t> first;
    first.reserve(nb);
    for (std::size_t j = nb; j-- > 0;) {
      if (takenB[j] || !usable(c.b, j)) continue;
      const auto [it, added] = first.try_emplace(keyOf(c.b, j), j);
      next[j] = added ? SIZE_MAX : it->second;
      it->second = j;
    }
    for (std::size_t i = 0; i < na; ++i) {
      if (partnerOfA[i] || !usable(c.a, i)) continue;
      const auto it = first.find(keyOf(c.a, i));
      if (it == first.end() || it->second == SIZE_MAX) continue;
      const std::size_t j = it->second;
      it->second = next[j];
      partnerOfA[i] = j;
      howA[i] = how;
      takenB[j] = true;
    }
  };
  const auto any = [](const SideEntries&, std::size_t) { return true; };
  pass(MatchKind::Exact, [](const SideEntries& s, std::size_t e) { return std::string_view(s.Central(e).name()); }, any);
  pass(MatchKind::IgnoringCase, [](const SideEntries& s, std::size_t e) { return Lower(s.Central(e).name()); }, any);
  // Empty entries all share a CRC-32 of zero: they say nothing about a rename.
  pass(MatchKind::Renamed,
       [](const SideEntries& s, std::size_t e) {
         const ResultRow& r = s.Central(e);
         return std::uint64_t{CrcOf(r)} << 32 | SizeOf(r);
       },
       [](const SideEntries& s, std::size_t e) { return SizeOf(s.Central(e)) != 0; });

  const auto add = [&](MatchKind how, std::optional<std::size_t> ea, std::optional<std::size_t> eb) {
    EntryPair p;
    p.match = how;
    if (ea) p.a = c.a.entries[*ea].central;
    if (eb) p.b = c.b.entries[*eb].central;
    const std::size_t index = c.out.entries.size();
    c.out.entries.push_back(std::move(p));
    c.entryA.push_back(ea);
    c.entryB.push_back(eb);
    if (ea) c.pairOfA_[*ea] = index + 1;
    if (eb) c.pairOfB_[*eb] = index + 1;
  };
  c.out.entries.reserve(na + nb);
  c.entryA.reserve(na + nb);
  c.entryB.reserve(na + nb);
  for (std::size_t i = 0; i < na; ++i) add(howA[i], i, partnerOfA[i]);
  for (std::size_t j = 0; j < nb; ++j) {
    if (!takenB[j]) add(MatchKind::OnlyInB, std::nullopt, j);
  }
}

}  // namespace layers

Comparison Compare(const CompareSide& a, const CompareSide& b, const CompareOptions& options) {
  Comparison out;
  out.outcomeA = a.outcome;
  out.outcomeB = b.outcome;
  out.layers = options.layers;
  layers::Context c(a, b, out);
  layers::MatchEntries(c);
  if ((options.layers & LayerBit(Layer::Records)) != 0) layers::CompareRecords(c);
  if ((options.layers & LayerBit(Layer::Parts)) != 0) layers::CompareParts(c);
  if ((options.layers & LayerBit(Layer::Content)) != 0 && !layers::CompareContent(c, options)) out.stopped = true;

  std::vector<bool> named(out.entries.size(), false);
  for (const Difference& d : out.differences) {
    if (!d.entry || named[*d.entry]) continue;
    named[*d.entry] = true;
    EntryPair& p = out.entries[*d.entry];
    if (p.a) {
      p.nameA = c.NameA(*d.entry);
      p.utf8A = (a.rows[*p.a].flags() & kFlagUtf8) != 0;
    }
    if (p.b) {
      p.nameB = c.NameB(*d.entry);
      p.utf8B = (b.rows[*p.b].flags() & kFlagUtf8) != 0;
    }
  }

  // By entry (the archive as a whole first), then by layer; within that, in
  // the order found.
  std::stable_sort(out.differences.begin(), out.differences.end(), [](const Difference& x, const Difference& y) {
    const std::size_t ex = x.entry ? *x.entry + 1 : 0, ey = y.entry ? *y.entry + 1 : 0;
    if (ex != ey) return ex < ey;
    return x.layer() < y.layer();
  });
  return out;
}

}  // namespace zindrel
