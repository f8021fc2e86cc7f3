// Pairs of archives for the comparison tests: entries described once,
// written byte by byte (stored or deflated with zlib), with any header
// field of side B changed on the way, and compared from memory.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "compare/Compare.h"
#include "support/ScanResults.h"
#include "support/ZipWriter.h"

namespace zindrel::test {

struct PackageEntry {
  std::string name{};
  std::string data{};
  bool deflate = false;
  std::uint16_t time = 0x6000;  // 12:00:00
  std::uint16_t date = 0x5021;  // 2020-01-01
  Bytes extra{};                // both headers
};

// Changes entry i's headers before they are written.
using Tweak = std::function<void(std::size_t i, LocalHeader& local, CentralHeader& central)>;

inline std::uint32_t Crc(const std::string& data) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline Bytes Deflated(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Local headers with their data, then the directory, then the end record.
inline ZipWriter Build(const std::vector<PackageEntry>& entries, const Tweak& tweak = {}) {
  ZipWriter w;
  std::vector<CentralHeader> centrals;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PackageEntry& e = entries[i];
    LocalHeader l;
    l.name = e.name;
    l.method = e.deflate ? 8 : 0;
    l.data = e.deflate ? Deflated(e.data) : BytesOf(e.data);
    l.crc = Crc(e.data);
    l.uncompressedSize = static_cast<std::uint32_t>(e.data.size());
    l.time = e.time;
    l.date = e.date;
    l.extra = e.extra;
    CentralHeader c = ZipWriter::CentralFor(l, 0);
    c.extra = e.extra;
    if (tweak) tweak(i, l, c);
    c.localHeaderOffset = static_cast<std::uint32_t>(w.Local(l));
    centrals.push_back(c);
  }
  for (const CentralHeader& c : centrals) w.Central(c);
  w.End();
  return w;
}

// Two archives compared as files a.zip and b.zip.
class Pair {
 public:
  Pair(Bytes a, Bytes b) {
    opener_.Add("a.zip", std::move(a));
    opener_.Add("b.zip", std::move(b));
    a_ = OpenSide("a.zip", opener_).side;
    b_ = OpenSide("b.zip", opener_).side;
  }
  Comparison Run(LayerSet layers = kAllLayers) const {
    CompareOptions o;
    o.layers = layers;
    return Compare(*a_, *b_, o);
  }
  const CompareSide& a() const { return *a_; }
  const CompareSide& b() const { return *b_; }

 private:
  FakeOpener opener_;
  std::optional<CompareSide> a_, b_;
};

// A side's value as a number or a text; unset when it is something else.
inline std::optional<std::uint64_t> Number(const DiffSide& s) {
  if (const auto* n = std::get_if<std::uint64_t>(&s.value)) return *n;
  return std::nullopt;
}
inline std::optional<std::string> Text(const DiffSide& s) {
  if (const auto* t = std::get_if<std::string>(&s.value)) return *t;
  return std::nullopt;
}

// A table case's description as a test name: letters and digits kept,
// everything else an underscore.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    std::string n = info.param.what;
    for (char& ch : n) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return n;
  }
};

inline std::vector<DiffKind> Kinds(const Comparison& c) {
  std::vector<DiffKind> k;
  for (const Difference& d : c.differences) k.push_back(d.kind);
  return k;
}

inline std::string Describe(const Comparison& c) {
  std::string s;
  for (const Difference& d : c.differences) {
    s += std::string(DiffKindCode(d.kind)) + " " + std::string(RecordPartName(d.record)) + " ";
    if (d.fieldId) s += std::string(FieldKey(*d.fieldId)) + " ";
    for (const DiffSide* side : {&d.a, &d.b}) {
      if (const auto* f = std::get_if<Finding>(&side->value)) s += std::string(f->code) + " ";
    }
    s += d.field + " [" + d.a.path + " | " + d.b.path + "]\n";
  }
  return s;
}

}  // namespace zindrel::test
