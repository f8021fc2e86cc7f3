// The content layer: each matched entry's data, XML in canonical form,
// everything else byte for byte.
//
// Cheapest first: when both headers agree on method, sizes and CRC-32 and
// the stored bytes are the same, the data is the same without inflating
// it. Otherwise both sides are inflated side by side and compared; only
// XML parts whose bytes differ are read a second time, through the parser.

#include <algorithm>
#include <vector>

#include "analysis/ZipRecords.h"
#include "compare/Layers.h"
#include "compare/XmlCompare.h"

namespace zindrel::layers {

namespace {

constexpr std::size_t kPiece = 64 * 1024;
// Progress goes out at most this often, in compressed bytes.
constexpr std::uint64_t kProgressStep = 4u << 20;

struct Streams {
  bool equal = true;
  std::optional<std::uint64_t> first;  // where they first differ
};

class ContentLayer {
 public:
  ContentLayer(Context& c, const CompareOptions& options) : c_(c), progress_(options.progress) {}

  bool Run() {
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) {
      if (!c_.entryA[p] || !c_.entryB[p]) continue;
      total_ += Where(c_.a, *c_.entryA[p]).compressed + Where(c_.b, *c_.entryB[p]).compressed;
    }
    if (!Report(0, true)) return false;
    for (std::size_t p = 0; p < c_.out.entries.size(); ++p) {
      if (!c_.entryA[p] || !c_.entryB[p]) continue;
      const EntryData da = Where(c_.a, *c_.entryA[p]);
      const EntryData db = Where(c_.b, *c_.entryB[p]);
      if (!Entry(p, da, db)) return false;
      done_ += da.compressed + db.compressed;
      if (!Report(0, true)) return false;
    }
    return true;
  }

 private:
  static EntryData Where(const SideEntries& s, std::size_t e) {
    return LocateData(s.archive(), s.Central(e), s.Local(e));
  }

  // within: compressed bytes read of the entry in hand.
  bool Report(std::uint64_t within, bool force) {
    if (!progress_) return true;
    const std::uint64_t now = std::min(total_, done_ + within);
    if (!force && now < lastReported_ + kProgressStep) return true;
    lastReported_ = now;
    return progress_(now, total_);
  }

  void Unreadable(std::size_t pair, const EntryData& da, const EntryData& db, const EntryReader& ra,
                  const EntryReader& rb) {
    Difference d;
    d.kind = DiffKind::DataUnreadable;
    d.entry = pair;
    const auto put = [](DiffSide& side, const EntryReader& r, const EntryData& data, const SideEntries& s,
                        std::optional<std::size_t> row) {
      side.row = row;
      if (data.located) side.offset = s.InFile(data.start);
      if (!r.failed()) return;
      side.value = std::string(EntryReader::StatusCode(r.status()));
      if (r.status() == EntryReader::Status::Method) side.path = std::to_string(data.method);
      if (r.status() == EntryReader::Status::Failed) side.path = r.message();
    };
    put(d.a, ra, da, c_.a, c_.out.entries[pair].a);
    put(d.b, rb, db, c_.b, c_.out.entries[pair].b);
    c_.Add(std::move(d));
  }

  bool RawEqual(const EntryData& da, const EntryData& db) const {
    return da.located && db.located && da.method == db.method && da.compressed == db.compressed &&
           !FirstDifferingByte(c_.a.archive(), da.start, c_.b.archive(), db.start, da.compressed);
  }

  // Reads both to their ends, comparing as it goes.
  std::optional<Streams> Inflated(EntryReader& ra, EntryReader& rb) {
    std::vector<std::uint8_t> ba(kPiece), bb(kPiece);
    std::size_t ha = 0, hb = 0, pa = 0, pb = 0;
    std::uint64_t at = 0;
    Streams s;
    for (;;) {
      if (!Report(ra.consumed() + rb.consumed(), false)) return std::nullopt;
      if (pa == ha) {
        ha = ra.Read(ba);
        pa = 0;
      }
      if (pb == hb) {
        hb = rb.Read(bb);
        pb = 0;
      }
      if (pa == ha && pb == hb) break;
      if (pa == ha || pb == hb) {
        // One has ended: the other is longer.
        if (s.equal) s.first = at;
        s.equal = false;
        pa = ha;
        pb = hb;
        continue;
      }
      const std::size_t n = std::min(ha - pa, hb - pb);
      if (s.equal) {
        const auto x = ba.begin() + static_cast<std::ptrdiff_t>(pa);
        const auto [ix, iy] = std::mismatch(x, x + static_cast<std::ptrdiff_t>(n), bb.begin() + static_cast<std::ptrdiff_t>(pb));
        if (ix != x + static_cast<std::ptrdiff_t>(n)) {
          s.equal = false;
          s.first = at + static_cast<std::uint64_t>(ix - x);
        }
      }
      at += n;
      pa += n;
      pb += n;
    }
    return s;
  }

  bool Entry(std::size_t pair, const EntryData& da, const EntryData& db) {
    const EntryPair& names = c_.out.entries[pair];
    {
      EntryReader ra(c_.a.archive(), da), rb(c_.b.archive(), db);
      if (ra.failed() || rb.failed()) {
        // Data neither side can read is the same when its bytes are; with no
        // local header on either side there are no bytes to tell apart.
        if (ra.status() == rb.status() &&
            (ra.status() == EntryReader::Status::NoLocalHeader || RawEqual(da, db))) {
          return true;
        }
        Unreadable(pair, da, db, ra, rb);
        return true;
      }
    }
    if (da.crc == db.crc && da.uncompressed == db.uncompressed && RawEqual(da, db)) return true;

    EntryReader ra(c_.a.archive(), da), rb(c_.b.archive(), db);
    const std::optional<Streams> bytes = Inflated(ra, rb);
    if (!bytes) return false;
    if (ra.failed() || rb.failed()) {
      Unreadable(pair, da, db, ra, rb);
      return true;
    }
    if (bytes->equal) return true;

    const std::string& nameA = c_.NameA(pair);
    const std::string type = c_.Types(true).TypeOf(nameA);
    if (IsXmlPart(nameA, type.empty() ? c_.Types(false).TypeOf(c_.NameB(pair)) : type)) {
      EntryReader xa(c_.a.archive(), da), xb(c_.b.archive(), db);
      const std::uint64_t base = ra.consumed() + rb.consumed();
      XmlComparison xml = CompareXml(xa, xb, [&] { return Report(base + xa.consumed() + xb.consumed(), false); });
      if (xml.stopped) return false;
      if (xml.wellFormed && xml.differences.empty()) return true;
      for (Difference& d : xml.differences) {
        d.entry = pair;
        d.a.row = names.a;
        d.b.row = names.b;
        c_.Add(std::move(d));
      }
      // Canonical form says what differs; where it could not be made, the
      // bytes do.
      if (xml.wellFormed) return true;
    }

    Difference d;
    d.kind = DiffKind::Data;
    d.entry = pair;
    d.firstDifference = bytes->first;
    d.a.value = ra.produced();
    d.a.crc = ra.crc();
    d.a.offset = c_.a.InFile(da.start);
    d.a.row = names.a;
    d.b.value = rb.produced();
    d.b.crc = rb.crc();
    d.b.offset = c_.b.InFile(db.start);
    d.b.row = names.b;
    c_.Add(std::move(d));
    return true;
  }

  Context& c_;
  const std::function<bool(std::uint64_t, std::uint64_t)>& progress_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t lastReported_ = 0;
};

}  // namespace

bool CompareContent(Context& c, const CompareOptions& options) { return ContentLayer(c, options).Run(); }

}  // namespace zindrel::layers
