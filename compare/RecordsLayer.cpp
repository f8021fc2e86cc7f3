// The records layer: headers field by field, where records lie, the end
// records and the structural findings.
//
// Offsets are not compared as numbers. A record that moved because
// something before it grew is no difference of its own: what made it move
// is one, and so is the gap it may leave. A pointer (a local header's
// offset, the directory's offset and size) that points somewhere other than
// its record is a structural finding, and findings are compared.

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/EndRecord.h"
#include "analysis/RecordFields.h"
#include "analysis/ZipRecords.h"
#include "analysis/Zip64Values.h"
#include "compare/Layers.h"

namespace zindrel::layers {

namespace {

constexpr std::uint16_t kTimestampBlock = 0x5455;
constexpr std::uint16_t kNtfsBlock = 0x000A;
// Flag bits 1 and 2: the compression level the writer records.
constexpr std::uint16_t kLevelBits = 0x0006;

using Bytes = std::vector<std::uint8_t>;

ProfileSet ProfilesOfField(FieldId id) {
  switch (id) {
    case FieldId::ModTime:
    case FieldId::ModDate: return ProfileBit(Profile::Timestamps);
    case FieldId::Method:
    case FieldId::CompressedSize:
    case FieldId::DescriptorCompressedSize: return ProfileBit(Profile::Compression);
    default: return kNoProfiles;
  }
}

ProfileSet ProfilesOfBlock(std::uint16_t id) {
  if (id == kZip64ExtraId) return kNoProfiles;
  if (id == kTimestampBlock || id == kNtfsBlock) return ProfileBit(Profile::Timestamps) | ProfileBit(Profile::Extra);
  return ProfileBit(Profile::Extra);
}

ProfileSet ProfilesOfBlockField(std::uint16_t id, FieldId field) {
  if (id == kZip64ExtraId) return field == FieldId::Zip64CompressedSize ? ProfileBit(Profile::Compression) : kNoProfiles;
  return ProfilesOfBlock(id);
}

// Fields that follow from others (lengths, block sizes) or point elsewhere.
bool Derived(FieldId id) {
  switch (id) {
    case FieldId::NameLength:
    case FieldId::ExtraLength:
    case FieldId::CommentLength:
    case FieldId::LocalHeaderOffset:
    case FieldId::Zip64LocalHeaderOffset:
    case FieldId::ExtraBlockId:
    case FieldId::ExtraBlockSize:
    case FieldId::Data: return true;
    default: return false;
  }
}

bool InExtraBlock(FieldId id) { return id >= FieldId::ExtraBlockId && id <= FieldId::AesMethod && id != FieldId::ExtraTail; }
bool InDescriptor(FieldId id) { return id >= FieldId::DescriptorSignature; }

struct Block {
  std::uint16_t id = 0;
  const RecordField* head = nullptr;  // its id field
  std::vector<const RecordField*> fields;
};

struct SplitFields {
  std::vector<const RecordField*> main;  // the fixed part, name, comment, extra tail
  std::vector<Block> blocks;
  std::vector<const RecordField*> descriptor;
};

SplitFields Split(const RecordDecode& d) {
  SplitFields s;
  for (const RecordField& f : d.fields) {
    if (f.id == FieldId::ExtraBlockId) {
      s.blocks.push_back({static_cast<std::uint16_t>(f.value.value_or(0xFFFF)), &f, {}});
    } else if (InExtraBlock(f.id) && !s.blocks.empty()) {
      s.blocks.back().fields.push_back(&f);
    } else if (InDescriptor(f.id)) {
      s.descriptor.push_back(&f);
    } else {
      s.main.push_back(&f);
    }
  }
  return s;
}

// Pairs fields by id and by how many of that id came before.
template <typename Emit>
void PairFields(const std::vector<const RecordField*>& xs, const std::vector<const RecordField*>& ys, const Emit& emit) {
  std::map<std::pair<FieldId, int>, std::pair<const RecordField*, const RecordField*>> byKey;
  std::map<FieldId, int> seen;
  for (const RecordField* f : xs) byKey[{f->id, seen[f->id]++}].first = f;
  seen.clear();
  for (const RecordField* f : ys) byKey[{f->id, seen[f->id]++}].second = f;
  // In the order of side A's fields, then side B's own.
  std::vector<std::pair<const RecordField*, const RecordField*>> ordered;
  seen.clear();
  for (const RecordField* f : xs) ordered.push_back(byKey[{f->id, seen[f->id]++}]);
  for (const auto& [key, pair] : byKey) {
    if (pair.first == nullptr) ordered.push_back(pair);
  }
  for (const auto& [x, y] : ordered) emit(x, y);
}

bool SameBytes(const RecordField* x, const RecordField* y) {
  return x != nullptr && y != nullptr && x->width == y->width && x->raw == y->raw;
}

class RecordsLayer {
 public:
  explicit RecordsLayer(Context& c) : c_(c), completeA_(c.a.Complete()), completeB_(c.b.Complete()) {}

  void Run() {
    Outcomes();
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) Entry(p);
    Order();
    CompareGaps();
    EndRecords();
    Findings();
  }

 private:
  // --- Whole-file facts -------------------------------------------------------

  void Outcomes() {
    if (c_.out.outcomeA == c_.out.outcomeB) return;
    Difference d;
    d.kind = DiffKind::ScanOutcome;
    d.a.value = std::string(OutcomeName(c_.out.outcomeA));
    d.b.value = std::string(OutcomeName(c_.out.outcomeB));
    c_.Add(std::move(d));
  }

  // --- One entry --------------------------------------------------------------

  void Entry(std::size_t pair) {
    const std::optional<std::size_t> ea = c_.entryA[pair], eb = c_.entryB[pair];
    if (!ea || !eb) {
      const bool inA = ea.has_value();
      const SideEntries& s = inA ? c_.a : c_.b;
      const std::size_t e = inA ? *ea : *eb;
      // The other side may hold the entry beyond where its scan ended.
      const bool otherComplete = inA ? completeB_ : completeA_;
      Difference d;
      d.entry = pair;
      if (otherComplete) {
        d.kind = inA ? DiffKind::EntryOnlyInA : DiffKind::EntryOnlyInB;
      } else {
        d.kind = inA ? DiffKind::EntryUnlistedInB : DiffKind::EntryUnlistedInA;
      }
      DiffSide& side = inA ? d.a : d.b;
      side.value = s.Central(e).name();
      side.offset = s.InFile(s.Central(e).start());
      side.row = s.entries[e].central;
      c_.Add(std::move(d));
      return;
    }

    const ResultRow& ca = c_.a.Central(*ea);
    const ResultRow& cb = c_.b.Central(*eb);
    Rows rows{c_.a.entries[*ea].central, c_.b.entries[*eb].central};
    if (!SameHeader(ca, cb)) {
      Decodes(pair, RecordPart::Central, DecodeRecordFields(c_.a.archive(), ca), DecodeRecordFields(c_.b.archive(), cb), rows);
    }

    const ResultRow* la = c_.a.Local(*ea);
    const ResultRow* lb = c_.b.Local(*eb);
    if (la == nullptr || lb == nullptr) {
      if (la == lb) return;
      // Where the missing one should have been is the pointer's business.
      const bool inA = la != nullptr;
      Difference d;
      d.kind = inA ? DiffKind::RecordOnlyInA : DiffKind::RecordOnlyInB;
      d.entry = pair;
      d.record = RecordPart::Local;
      DiffSide& side = inA ? d.a : d.b;
      const SideEntries& s = inA ? c_.a : c_.b;
      side.offset = s.InFile((inA ? la : lb)->start());
      side.row = *s.entries[inA ? *ea : *eb].local;
      c_.Add(std::move(d));
      return;
    }
    const bool deferred = ((la->flags() | lb->flags()) & kFlagDataDescriptor) != 0;
    if (!deferred && SameHeader(*la, *lb)) return;
    Rows localRows{*c_.a.entries[*ea].local, *c_.b.entries[*eb].local};
    Decodes(pair, RecordPart::Local, DecodeRecordFields(c_.a.archive(), *la, &ca),
            DecodeRecordFields(c_.b.archive(), *lb, &cb), localRows);
  }

  // Whether two headers have the same bytes (the local header's offset
  // aside), the quick way: the fixed parts and names the rows hold, then
  // the extra field and comment, read only when there are any.
  bool SameHeader(const ResultRow& x, const ResultRow& y) const {
    const bool central = x.kind() == ResultRow::Kind::Central;
    const std::size_t fixedLen = central ? kCentralHeaderLen : kLocalHeaderLen;
    const std::size_t compared = central ? 42 : fixedLen;  // +42 is the local header's offset
    const std::uint8_t* fx = x.fixed().data();
    const std::uint8_t* fy = y.fixed().data();
    if (!std::equal(fx, fx + compared, fy) || x.name() != y.name()) return false;
    const std::uint64_t nameLen = Le16(fx + (central ? 28 : 26));
    const std::uint64_t rest = Le16(fx + (central ? 30 : 28)) + (central ? std::uint64_t{Le16(fx + 32)} : 0);
    if (rest == 0) return true;
    const std::uint64_t at = fixedLen + nameLen;
    return ReadUpTo(c_.a.archive(), x.start() + at, rest) == ReadUpTo(c_.b.archive(), y.start() + at, rest);
  }

  struct Rows {
    std::size_t a, b;
  };

  void FieldDifference(std::size_t pair, RecordPart part, const RecordField* x, const RecordField* y,
                       ProfileSet profiles, std::optional<std::uint16_t> block, const Rows& rows,
                       std::string field = {}) {
    Difference d;
    d.kind = DiffKind::Field;
    d.entry = pair;
    d.record = part;
    d.fieldId = (x != nullptr ? x : y)->id;
    d.blockId = block;
    d.field = std::move(field);
    d.profiles = profiles;
    const auto put = [](DiffSide& side, const RecordField* f, const SideEntries& s, std::size_t row) {
      side.row = row;
      if (f == nullptr) return;
      RecordField copy = *f;
      copy.offset = s.InFile(copy.offset);
      // A field a cut-off file does not reach keeps its value (no bytes, and
      // the meaning says why) but has no place in the file to point to.
      const std::uint64_t size = s.side.file->Size();
      if (copy.offset < size || (copy.width == 0 && copy.offset == size)) side.offset = copy.offset;
      side.value = std::move(copy);
    };
    put(d.a, x, c_.a, rows.a);
    put(d.b, y, c_.b, rows.b);
    c_.Add(std::move(d));
  }

  void Decodes(std::size_t pair, RecordPart part, const RecordDecode& da, const RecordDecode& db, const Rows& rows) {
    const SplitFields sa = Split(da), sb = Split(db);
    PairFields(sa.main, sb.main, [&](const RecordField* x, const RecordField* y) {
      const FieldId id = (x != nullptr ? x : y)->id;
      if (Derived(id) || SameBytes(x, y)) return;
      if (id == FieldId::Flags && x != nullptr && y != nullptr && x->value && y->value) {
        const std::uint64_t changed = *x->value ^ *y->value;
        if ((changed & kLevelBits) != 0) {
          FieldDifference(pair, part, x, y, ProfileBit(Profile::Compression), std::nullopt, rows, "level-bits");
        }
        if ((changed & ~std::uint64_t{kLevelBits}) != 0) {
          FieldDifference(pair, part, x, y, kNoProfiles, std::nullopt, rows, "other-bits");
        }
        return;
      }
      const ProfileSet p = id == FieldId::ExtraTail ? ProfileBit(Profile::Extra) : ProfilesOfField(id);
      FieldDifference(pair, part, x, y, p, std::nullopt, rows);
    });
    Blocks(pair, part, sa.blocks, sb.blocks, rows);

    if (sa.descriptor.empty() != sb.descriptor.empty()) {
      const bool inA = !sa.descriptor.empty();
      Difference d;
      d.kind = inA ? DiffKind::RecordOnlyInA : DiffKind::RecordOnlyInB;
      d.entry = pair;
      d.record = RecordPart::Descriptor;
      DiffSide& side = inA ? d.a : d.b;
      side.offset = (inA ? c_.a : c_.b).InFile((inA ? sa : sb).descriptor.front()->offset);
      side.row = inA ? rows.a : rows.b;
      c_.Add(std::move(d));
    } else {
      PairFields(sa.descriptor, sb.descriptor, [&](const RecordField* x, const RecordField* y) {
        if (SameBytes(x, y)) return;
        FieldDifference(pair, RecordPart::Descriptor, x, y, ProfilesOfField((x != nullptr ? x : y)->id), std::nullopt, rows);
      });
    }
  }

  // Blocks pair by id and by how many of that id came before.
  void Blocks(std::size_t pair, RecordPart part, const std::vector<Block>& xs, const std::vector<Block>& ys,
              const Rows& rows) {
    std::map<std::pair<std::uint16_t, int>, std::pair<const Block*, const Block*>> byKey;
    std::map<std::uint16_t, int> seen;
    for (const Block& b : xs) byKey[{b.id, seen[b.id]++}].first = &b;
    seen.clear();
    for (const Block& b : ys) byKey[{b.id, seen[b.id]++}].second = &b;
    for (const auto& entry : byKey) {
      const Block* x = entry.second.first;
      const Block* y = entry.second.second;
      if (x == nullptr || y == nullptr) {
        const bool inA = x != nullptr;
        const Block& only = inA ? *x : *y;
        Difference d;
        d.kind = inA ? DiffKind::ExtraBlockOnlyInA : DiffKind::ExtraBlockOnlyInB;
        d.entry = pair;
        d.record = part;
        d.blockId = only.id;
        d.profiles = ProfilesOfBlock(only.id);
        DiffSide& side = inA ? d.a : d.b;
        side.value = std::uint64_t{only.id};
        side.offset = (inA ? c_.a : c_.b).InFile(only.head->offset);
        side.row = inA ? rows.a : rows.b;
        c_.Add(std::move(d));
        continue;
      }
      PairFields(x->fields, y->fields, [&](const RecordField* fx, const RecordField* fy) {
        const FieldId id = (fx != nullptr ? fx : fy)->id;
        if (Derived(id) || SameBytes(fx, fy)) return;
        FieldDifference(pair, part, fx, fy, ProfilesOfBlockField(x->id, id), x->id, rows);
      });
    }
  }

  // --- Order --------------------------------------------------------------------

  // Marks the members of one longest strictly increasing subsequence: the
  // entries that kept their relative order. The others moved.
  static std::vector<bool> Kept(const std::vector<std::uint64_t>& seq) {
    std::vector<std::size_t> tails, prev(seq.size(), SIZE_MAX);
    for (std::size_t i = 0; i < seq.size(); ++i) {
      const auto it = std::lower_bound(tails.begin(), tails.end(), seq[i],
                                       [&](std::size_t t, std::uint64_t v) { return seq[t] < v; });
      if (it != tails.begin()) prev[i] = *(it - 1);
      if (it == tails.end()) {
        tails.push_back(i);
      } else {
        *it = i;
      }
    }
    std::vector<bool> kept(seq.size(), false);
    for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = prev[i]) kept[i] = true;
    return kept;
  }

  void Order() {
    // The directory's order.
    std::vector<std::size_t> pairs;
    std::vector<std::uint64_t> seq;
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) {
      if (c_.entryA[p] && c_.entryB[p]) {
        pairs.push_back(p);
        seq.push_back(*c_.entryB[p]);
      }
    }
    std::vector<bool> kept = Kept(seq);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      if (kept[k]) continue;
      const std::size_t p = pairs[k];
      Moved(p, "central", *c_.entryA[p] + 1, *c_.entryB[p] + 1, c_.a.Central(*c_.entryA[p]).start(),
            c_.b.Central(*c_.entryB[p]).start(), c_.a.entries[*c_.entryA[p]].central, c_.b.entries[*c_.entryB[p]].central);
    }

    // The order of the local headers in the file.
    struct Placed {
      std::size_t pair;
      std::uint64_t a, b;
    };
    std::vector<Placed> locals;
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) {
      if (!c_.entryA[p] || !c_.entryB[p]) continue;
      const ResultRow* la = c_.a.Local(*c_.entryA[p]);
      const ResultRow* lb = c_.b.Local(*c_.entryB[p]);
      if (la != nullptr && lb != nullptr) locals.push_back({p, la->start(), lb->start()});
    }
    std::vector<std::size_t> byB(locals.size());
    for (std::size_t i = 0; i < byB.size(); ++i) byB[i] = i;
    std::stable_sort(byB.begin(), byB.end(), [&](std::size_t x, std::size_t y) { return locals[x].b < locals[y].b; });
    std::vector<std::uint64_t> rankB(locals.size());
    for (std::size_t r = 0; r < byB.size(); ++r) rankB[byB[r]] = r;
    std::vector<std::size_t> byA(locals.size());
    for (std::size_t i = 0; i < byA.size(); ++i) byA[i] = i;
    std::stable_sort(byA.begin(), byA.end(), [&](std::size_t x, std::size_t y) { return locals[x].a < locals[y].a; });
    seq.clear();
    for (std::size_t i : byA) seq.push_back(rankB[i]);
    kept = Kept(seq);
    for (std::size_t r = 0; r < byA.size(); ++r) {
      if (kept[r]) continue;
      const Placed& l = locals[byA[r]];
      Moved(l.pair, "local", r + 1, rankB[byA[r]] + 1, l.a, l.b, *c_.a.entries[*c_.entryA[l.pair]].local,
            *c_.b.entries[*c_.entryB[l.pair]].local);
    }
  }

  void Moved(std::size_t pair, std::string_view which, std::uint64_t posA, std::uint64_t posB, std::uint64_t atA,
             std::uint64_t atB, std::size_t rowA, std::size_t rowB) {
    Difference d;
    d.kind = DiffKind::EntryOrder;
    d.entry = pair;
    d.record = which == "central" ? RecordPart::Central : RecordPart::Local;
    d.field = std::string(which);
    d.profiles = ProfileBit(Profile::Order);
    d.a.value = posA;
    d.a.offset = c_.a.InFile(atA);
    d.a.row = rowA;
    d.b.value = posB;
    d.b.offset = c_.b.InFile(atB);
    d.b.row = rowB;
    c_.Add(std::move(d));
  }

  // --- Where records lie ------------------------------------------------------

  // Records, and the stretches of bytes before them, sit in slots alike on
  // both sides: an entry's central and local header by its pair, then the
  // end records, then the stretch before the first record and the one
  // after the last. Kept small: there are two of each per entry.
  std::size_t SlotCount() const { return 2 * c_.out.entries.size() + 5; }
  static std::size_t EntrySlot(std::size_t pair, RecordPart part) {
    return 2 * pair + (part == RecordPart::Local ? 1 : 0);
  }
  std::size_t Zip64EndSlot() const { return SlotCount() - 5; }
  std::size_t LocatorSlot() const { return SlotCount() - 4; }
  std::size_t EndSlot() const { return SlotCount() - 3; }
  std::size_t TrailingSlot() const { return SlotCount() - 2; }
  std::size_t PrefixSlot() const { return SlotCount() - 1; }

  struct Record {
    std::uint64_t start = 0, end = 0;  // in the file, end inclusive
    std::size_t slot = 0;
  };

  struct Gap {
    std::uint64_t offset = 0, size = 0;
    bool present = false;
  };

  // A local record with its data and any data descriptor.
  static std::uint64_t LocalEnd(const SideEntries& s, std::size_t e) {
    const ResultRow& local = *s.Local(e);
    const bool deferred = (local.flags() & kFlagDataDescriptor) != 0;
    if (!deferred && Le32(local.fixed().data() + 18) != kZip64Marker32) return local.end();
    const RecordDecode d = DecodeRecordFields(s.archive(), local, &s.Central(e));
    std::uint64_t end = d.header.offset + std::max<std::uint64_t>(d.header.size, 1) - 1;
    if (d.data && d.data->size > 0) end = std::max(end, d.data->offset + d.data->size - 1);
    if (d.descriptor && d.descriptor->size > 0) end = std::max(end, d.descriptor->offset + d.descriptor->size - 1);
    return end;
  }

  // The end record and the ZIP64 records before it, on one side, as read
  // from its archive.
  struct Ends {
    std::optional<std::uint64_t> end;  // archive offsets
    EndOfCentralDirectory record;
    Bytes comment;
    std::optional<std::uint64_t> locator;
    std::optional<std::uint64_t> zip64;
    Bytes zip64Bytes;  // its fixed part
  };

  // The records as the scan and the check find them.
  static Ends FindEnds(const SideEntries& s) {
    Ends e;
    e.end = FindEndRecord(s.archive());
    if (!e.end) return e;
    const DirectoryValues d = ReadDirectoryValues(s.archive(), *e.end);
    e.record = d.record;
    e.comment = ReadUpTo(s.archive(), *e.end + kEndRecordLen, e.record.commentLength);
    if (d.zip64Lookup == Zip64Lookup::None) return e;
    e.locator = d.locatorAt;
    if (d.zip64Lookup != Zip64Lookup::Followed) return e;
    e.zip64 = d.zip64At;
    e.zip64Bytes = ReadUpTo(s.archive(), d.zip64At, kZip64EndLen);
    return e;
  }

  std::vector<Record> Layout(const SideEntries& s, bool sideA) {
    std::vector<Record> out;
    out.reserve(2 * s.entries.size() + 3);
    for (std::size_t e = 0; e < s.entries.size(); ++e) {
      // MatchEntries gives every entry a pair.
      const std::size_t pair = *(sideA ? c_.PairOfA(e) : c_.PairOfB(e));
      const ResultRow& central = s.Central(e);
      out.push_back({s.InFile(central.start()), s.InFile(central.end()), EntrySlot(pair, RecordPart::Central)});
      if (s.Local(e) != nullptr) {
        out.push_back({s.InFile(s.Local(e)->start()), s.InFile(LocalEnd(s, e)), EntrySlot(pair, RecordPart::Local)});
      }
    }
    const Ends ends = FindEnds(s);
    if (ends.end) {
      out.push_back({s.InFile(*ends.end), s.InFile(*ends.end + kEndRecordLen + ends.record.commentLength - 1), EndSlot()});
    }
    if (ends.locator) {
      out.push_back({s.InFile(*ends.locator), s.InFile(*ends.locator + kZip64LocatorLen - 1), LocatorSlot()});
    }
    if (ends.zip64) {
      const std::uint64_t size = Le64(ends.zip64Bytes.data() + 4);
      const std::uint64_t len = size > UINT64_MAX - 12 ? kZip64EndLen : 12 + size;
      out.push_back({s.InFile(*ends.zip64), s.InFile(*ends.zip64 + len - 1), Zip64EndSlot()});
    }
    std::sort(out.begin(), out.end(), [](const Record& x, const Record& y) { return x.start < y.start; });
    return out;
  }

  // Every stretch of bytes that belongs to no record, by the slot of what
  // follows it, in slot order. Slots with no bytes before them are left
  // out: usually all of them. present[slot] says whether the side has the
  // record at all.
  struct Gaps {
    std::vector<std::pair<std::size_t, Gap>> some;
    std::vector<bool> present;
  };

  Gaps GapsOf(const SideEntries& s, bool sideA) {
    Gaps gaps;
    gaps.present.assign(SlotCount(), false);
    const std::vector<Record> records = Layout(s, sideA);
    std::uint64_t cursor = 0;
    const auto put = [&](std::size_t slot, Gap g) {
      gaps.present[slot] = true;
      if (g.size != 0) gaps.some.emplace_back(slot, g);
    };
    for (const Record& r : records) {
      const std::uint64_t size = r.start > cursor ? r.start - cursor : 0;
      gaps.present[r.slot] = true;
      put(&r == &records.front() ? PrefixSlot() : r.slot, {r.start - size, size, true});
      cursor = std::max(cursor, r.end == UINT64_MAX ? r.end : r.end + 1);
    }
    put(PrefixSlot(), {0, 0, true});
    const std::uint64_t size = s.side.file->Size();
    put(TrailingSlot(), {std::min(cursor, size), size > cursor ? size - cursor : 0, true});
    std::sort(gaps.some.begin(), gaps.some.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return gaps;
  }

  void CompareGaps() {
    const Gaps ga = GapsOf(c_.a, true), gb = GapsOf(c_.b, false);
    // Slots where either side has bytes and both have the record.
    std::vector<std::pair<Gap, Gap>> both;
    std::vector<std::size_t> slots;
    const auto gapAt = [](const Gaps& g, std::size_t slot) {
      const auto it = std::lower_bound(g.some.begin(), g.some.end(), slot,
                                       [](const auto& x, std::size_t k) { return x.first < k; });
      return it != g.some.end() && it->first == slot ? it->second : Gap{0, 0, true};
    };
    for (const auto* side : {&ga, &gb}) {
      for (const auto& [slot, gap] : side->some) {
        if (ga.present[slot] && gb.present[slot]) slots.push_back(slot);
      }
    }
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    // In the order of side A's file, so the report reads from its start.
    std::vector<std::tuple<std::uint64_t, std::size_t, Gap, Gap>> ordered;
    for (const std::size_t slot : slots) {
      const Gap x = gapAt(ga, slot), y = gapAt(gb, slot);
      ordered.emplace_back(x.offset, slot, x, y);
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& p, const auto& q) { return std::get<0>(p) < std::get<0>(q); });
    for (const auto& [at, slot, x, y] : ordered) {
      std::optional<std::uint64_t> first;
      if (x.size == y.size) {
        first = FirstDifferingByte(*c_.a.side.file, x.offset, *c_.b.side.file, y.offset, x.size);
        if (!first) continue;
      }
      Difference d;
      d.kind = DiffKind::Gap;
      if (slot == PrefixSlot()) {
        d.field = "prefix";
      } else if (slot == TrailingSlot()) {
        d.field = "trailing";
      } else {
        d.field = "before";
        if (slot < EntrySlot(c_.out.entries.size(), RecordPart::Central)) {
          d.entry = slot / 2;
          d.record = slot % 2 == 1 ? RecordPart::Local : RecordPart::Central;
        } else {
          d.record = slot == EndSlot() ? RecordPart::EndRecord : RecordPart::Zip64EndRecord;
        }
      }
      d.firstDifference = first;
      d.a.value = x.size;
      d.a.offset = x.offset;
      d.b.value = y.size;
      d.b.offset = y.offset;
      c_.Add(std::move(d));
    }
  }

  // --- End records ------------------------------------------------------------

  template <typename Value>
  void EndField(RecordPart part, std::string_view name, Value va, std::uint64_t atA, Value vb, std::uint64_t atB) {
    if (va == vb) return;
    Difference d;
    d.kind = DiffKind::EndRecordField;
    d.record = part;
    d.field = std::string(name);
    d.a.value = std::move(va);
    d.a.offset = c_.a.InFile(atA);
    d.b.value = std::move(vb);
    d.b.offset = c_.b.InFile(atB);
    c_.Add(std::move(d));
  }

  // A field of the classic end record, which a file cut off inside it does
  // not hold whole. A side without the field's bytes has neither value nor
  // offset, never the zero the decoder stands in with; absent on both sides
  // is alike.
  template <typename Value>
  void ClassicEndField(std::string_view name, Value va, std::uint64_t atA, std::uint64_t widthA, Value vb,
                       std::uint64_t atB, std::uint64_t widthB) {
    const auto holds = [](const ByteSource& s, std::uint64_t at, std::uint64_t width) {
      return at <= s.Size() && width <= s.Size() - at;
    };
    const bool inA = holds(c_.a.archive(), atA, widthA), inB = holds(c_.b.archive(), atB, widthB);
    if (inA && inB) return EndField(RecordPart::EndRecord, name, std::move(va), atA, std::move(vb), atB);
    if (!inA && !inB) return;
    Difference d;
    d.kind = DiffKind::EndRecordField;
    d.record = RecordPart::EndRecord;
    d.field = std::string(name);
    if (inA) {
      d.a.value = std::move(va);
      d.a.offset = c_.a.InFile(atA);
    } else {
      d.b.value = std::move(vb);
      d.b.offset = c_.b.InFile(atB);
    }
    c_.Add(std::move(d));
  }

  void OnlyOneSide(RecordPart part, bool inA, std::uint64_t at) {
    Difference d;
    d.kind = inA ? DiffKind::RecordOnlyInA : DiffKind::RecordOnlyInB;
    d.record = part;
    (inA ? d.a : d.b).offset = (inA ? c_.a : c_.b).InFile(at);
    c_.Add(std::move(d));
  }

  void EndRecords() {
    const Ends x = FindEnds(c_.a), y = FindEnds(c_.b);
    if (x.end && y.end) {
      const std::uint64_t a = *x.end, b = *y.end;
      ClassicEndField("this-disk", std::uint64_t{x.record.thisDisk}, a + 4, 2, std::uint64_t{y.record.thisDisk}, b + 4, 2);
      ClassicEndField("central-start-disk", std::uint64_t{x.record.centralStartDisk}, a + 6, 2,
                      std::uint64_t{y.record.centralStartDisk}, b + 6, 2);
      ClassicEndField("entries-on-disk", std::uint64_t{x.record.entriesOnThisDisk}, a + 8, 2,
                      std::uint64_t{y.record.entriesOnThisDisk}, b + 8, 2);
      ClassicEndField("total-entries", std::uint64_t{x.record.totalEntries}, a + 10, 2,
                      std::uint64_t{y.record.totalEntries}, b + 10, 2);
      ClassicEndField("comment", std::string(x.comment.begin(), x.comment.end()), a + kEndRecordLen, x.comment.size(),
                      std::string(y.comment.begin(), y.comment.end()), b + kEndRecordLen, y.comment.size());
    } else if (x.end || y.end) {
      OnlyOneSide(RecordPart::EndRecord, x.end.has_value(), x.end ? *x.end : *y.end);
    }

    if (x.zip64 && y.zip64) {
      const std::uint8_t* p = x.zip64Bytes.data();
      const std::uint8_t* q = y.zip64Bytes.data();
      const std::uint64_t a = *x.zip64, b = *y.zip64;
      EndField(RecordPart::Zip64EndRecord, "version-made-by", std::uint64_t{Le16(p + 12)}, a + 12, std::uint64_t{Le16(q + 12)}, b + 12);
      EndField(RecordPart::Zip64EndRecord, "version-needed", std::uint64_t{Le16(p + 14)}, a + 14, std::uint64_t{Le16(q + 14)}, b + 14);
      EndField(RecordPart::Zip64EndRecord, "this-disk", std::uint64_t{Le32(p + 16)}, a + 16, std::uint64_t{Le32(q + 16)}, b + 16);
      EndField(RecordPart::Zip64EndRecord, "central-start-disk", std::uint64_t{Le32(p + 20)}, a + 20,
               std::uint64_t{Le32(q + 20)}, b + 20);
      EndField(RecordPart::Zip64EndRecord, "entries-on-disk", Le64(p + 24), a + 24, Le64(q + 24), b + 24);
      EndField(RecordPart::Zip64EndRecord, "total-entries", Le64(p + 32), a + 32, Le64(q + 32), b + 32);
    } else if (x.zip64 || y.zip64) {
      OnlyOneSide(RecordPart::Zip64EndRecord, x.zip64.has_value(), x.zip64 ? *x.zip64 : *y.zip64);
    }
  }

  // --- Structural findings ------------------------------------------------------

  // A finding is the same on both sides when it has the same code and
  // concerns the same entry; its offsets may differ.
  static std::string FindingKey(const Finding& f, const CompareSide& s) {
    std::string key(f.code);
    key += '\x1f';
    if (f.line && s.base == 0 && *f.line < s.rows.size()) {
      key += s.rows[*f.line].name();
    } else if (const FindingValue* v = f.Value("name")) {
      if (const auto* t = std::get_if<std::string>(&v->value)) key += *t;
    }
    return key;
  }

  void Findings() {
    std::map<std::string, std::pair<std::vector<const Finding*>, std::vector<const Finding*>>> byKey;
    for (const Finding& f : c_.a.side.findings) byKey[FindingKey(f, c_.a.side)].first.push_back(&f);
    for (const Finding& f : c_.b.side.findings) byKey[FindingKey(f, c_.b.side)].second.push_back(&f);
    for (const auto& [key, found] : byKey) {
      const auto& [xs, ys] = found;
      for (std::size_t i = ys.size(); i < xs.size(); ++i) OneSided(*xs[i], true);
      for (std::size_t i = xs.size(); i < ys.size(); ++i) OneSided(*ys[i], false);
    }
  }

  void OneSided(const Finding& f, bool inA) {
    const SideEntries& s = inA ? c_.a : c_.b;
    Difference d;
    d.kind = inA ? DiffKind::FindingOnlyInA : DiffKind::FindingOnlyInB;
    DiffSide& side = inA ? d.a : d.b;
    side.value = f;
    side.offset = f.start;
    // Lines of a shifted side's findings are of the scan before the shift.
    if (f.line && s.side.base == 0 && *f.line < s.side.rows.size()) {
      side.row = *f.line;
      // Entries are in the order of their central rows; a local row follows its own.
      const auto it = std::upper_bound(s.entries.begin(), s.entries.end(), *f.line,
                                       [](std::size_t row, const SideEntries::Entry& e) { return row < e.central; });
      if (it != s.entries.begin()) {
        const auto e = static_cast<std::size_t>(it - s.entries.begin()) - 1;
        d.entry = inA ? c_.PairOfA(e) : c_.PairOfB(e);
      }
    }
    c_.Add(std::move(d));
  }

  Context& c_;
  const bool completeA_, completeB_;
};

}  // namespace

void CompareRecords(Context& c) { RecordsLayer(c).Run(); }

}  // namespace zindrel::layers
