#include "analysis/DataVerify.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "analysis/ZipRecords.h"
#include "analysis/Zip64Values.h"

namespace zindrel {

namespace {



constexpr std::string_view kCentral = "central";
constexpr std::string_view kLocal = "local";
constexpr std::string_view kDescriptor = "descriptor";

// One entry as its two headers describe it, ZIP64 followed.
struct Entry {
  std::optional<std::uint64_t> line;
  // Named only when a finding needs the name: most entries have none, and
  // rendering every name would cost as much as reading tiny entries.
  const ResultRow* central = nullptr;
  const NameText* nameText = nullptr;
  std::uint16_t flags = 0;  // central
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  bool sizesUnknown = false;  // a central size holds the ZIP64 mark and no block gives it
  bool hasLocal = false;
  std::uint16_t localFlags = 0;
  // What the local header claims, ZIP64 followed. A streaming writer does
  // not know the CRC and sizes when it writes the local header; with bit 3
  // set it leaves them zero and puts the real ones in the descriptor. Zeros
  // there are a promise, not a claim; anything else is still compared. A
  // size of 0xFFFFFFFF is no claim either unless a ZIP64 block gives the
  // value: zip writes one even for a small file when it compresses a pipe.
  std::optional<std::uint32_t> localCrc;
  std::optional<std::uint64_t> localCompressed, localUncompressed;
  bool localZip64 = false;  // the local header has a ZIP64 block, or the central sizes came from one
  std::uint64_t dataStart = 0;

  bool Encrypted() const { return ((flags | (hasLocal ? localFlags : 0)) & kFlagEncrypted) != 0; }
  bool Readable() const {
    return hasLocal && !Encrypted() && !sizesUnknown && MethodReadable(method);
  }
};

Entry DescribeEntry(const LayoutEntry& le, const NameText& nameText) {
  Entry e;
  const std::uint8_t* c = le.central->fixed().data();
  e.line = le.Line();
  e.central = le.central;
  e.nameText = &nameText;
  e.flags = Le16(c + 8);
  e.method = Le16(c + 10);
  e.crc = Le32(c + 16);
  e.compressed = le.values.compressed;
  e.uncompressed = le.values.uncompressed;
  e.sizesUnknown = (le.values.Unexplained() & (EntryValues::kCompressed | EntryValues::kUncompressed)) != 0;
  if (le.local != nullptr) {
    const std::uint8_t* l = le.local->fixed().data();
    e.hasLocal = true;
    e.localFlags = Le16(l + 6);
    const bool deferred = (e.localFlags & kFlagDataDescriptor) != 0;
    auto claim = [deferred](std::uint64_t field, std::uint64_t taken, bool fromZip64) -> std::optional<std::uint64_t> {
      if (field == kZip64Marker32 && !fromZip64) return std::nullopt;
      if (deferred && taken == 0) return std::nullopt;
      return taken;
    };
    if (const std::uint32_t crc = Le32(l + 14); !deferred || crc != 0) e.localCrc = crc;
    e.localCompressed = claim(Le32(l + 18), le.localValues.compressed, le.localValues.compressedFromZip64);
    e.localUncompressed = claim(Le32(l + 22), le.localValues.uncompressed, le.localValues.uncompressedFromZip64);
    e.localZip64 = le.localValues.zip64Block || (le.values.fromZip64 & (EntryValues::kCompressed | EntryValues::kUncompressed)) != 0;
    e.dataStart = SaturatingAdd(le.localOffset, kLocalHeaderLen + Le16(l + 26) + Le16(l + 28));
  }
  return e;
}

// A finding about entry e, with its name; more values follow.
Finding Base(std::string_view code, Severity severity, const Entry& e, std::vector<FindingValue> values) {
  Finding f;
  f.code = code;
  f.severity = severity;
  f.line = e.line;
  if (e.hasLocal && e.compressed > 0) {
    f.start = e.dataStart;
    f.end = SaturatingAdd(e.dataStart, e.compressed - 1);
  }
  f.values = std::move(values);
  f.values.push_back({"name", (*e.nameText)(e.central->name(), (e.central->flags() & kFlagUtf8) != 0)});
  return f;
}

void Disagreement(std::vector<Finding>& out, std::string_view code, const Entry& e,
                  std::string_view header, std::uint64_t expected, std::uint64_t found) {
  if (expected == found) return;
  out.push_back(
      Base(code, Severity::Error, e, {{"expected", expected}, {"found", found}, {"header", std::string(header)}}));
}

class Verifier {
 public:
  Verifier(const ByteSource& bytes, const VerifyProgress& progress, DataReader::Output output = {})
      : bytes_(bytes), progress_(progress), output_(std::move(output)), reader_(bytes) {}

  VerifyResult RunOne(const LayoutEntry& le, const NameText& nameText) {
    VerifyResult result;
    const Entry e = DescribeEntry(le, nameText);
    if (!e.Readable()) {
      result.findings.push_back(NotVerifiable(e));
      return result;
    }
    total_ = e.compressed;
    if (!Tick(0) || !Check(e, result.findings)) {
      result.stopped = true;
      return result;
    }
    result.entriesChecked = 1;
    for (Finding& f : result.findings) ClipToFile(f, bytes_.Size());
    return result;
  }

  VerifyResult Run(const ArchiveLayout& layout, const NameText& nameText) {
    VerifyResult result;
    // Describing an entry costs less than keeping its description: the
    // entries are described once for the bar's total, and again as they
    // are read.
    for (const LayoutEntry& le : layout.entries) {
      const Entry e = DescribeEntry(le, nameText);
      if (e.Readable()) total_ = SaturatingAdd(total_, e.compressed);
    }

    if (!Tick(0)) {
      result.stopped = true;
      return result;
    }
    std::vector<Finding> found;
    for (const LayoutEntry& le : layout.entries) {
      const Entry e = DescribeEntry(le, nameText);
      found.clear();
      if (!e.Readable()) {
        result.findings.push_back(NotVerifiable(e));
        continue;
      }
      if (!Check(e, found)) {
        result.stopped = true;
        return result;
      }
      ++result.entriesChecked;
      for (Finding& f : found) result.findings.push_back(std::move(f));
      base_ = SaturatingAdd(base_, e.compressed);
      if (!Tick(base_)) {
        result.stopped = true;
        return result;
      }
    }
    // The data was read where the shifted archive holds it, not where the
    // headers' offsets say: the report says so, once.
    if (layout.shift != 0 && result.entriesChecked != 0) {
      Finding f;
      f.code = verify::kShifted;
      f.severity = Severity::Note;
      f.values = {{"shift", layout.shift}, {"count", result.entriesChecked}};
      result.findings.insert(result.findings.begin(), std::move(f));
    }
    const std::uint64_t size = bytes_.Size();
    for (Finding& f : result.findings) ClipToFile(f, size);
    return result;
  }

 private:
  bool Tick(std::uint64_t done) { return !progress_ || progress_(done, total_); }

  static Finding NotVerifiable(const Entry& e) {
    if (e.Encrypted()) return Base(verify::kNotVerifiable, Severity::Note, e, {{"reason", std::string("encrypted")}});
    if (!e.hasLocal) return Base(verify::kNotVerifiable, Severity::Note, e, {{"reason", std::string("no-local-header")}});
    if (e.sizesUnknown) return Base(verify::kNotVerifiable, Severity::Note, e, {{"reason", std::string("zip64")}});
    return Base(verify::kNotVerifiable, Severity::Note, e,
                {{"reason", std::string("method")}, {"method", std::uint64_t{e.method}}});
  }

  // Reads and compares one entry; false when the callback asked to stop.
  bool Check(const Entry& e, std::vector<Finding>& out) {
    const std::uint64_t size = bytes_.Size();
    // Empty data lies nowhere, even where a local extra field runs past the end.
    const bool pastEnd = e.compressed > 0 && (e.dataStart > size || size - e.dataStart < e.compressed);
    const std::uint64_t last = SaturatingAdd(e.dataStart, e.compressed - 1);
    if (pastEnd) out.push_back(Base(verify::kPastEndOfFile, Severity::Error, e, {{"end", last}, {"available", size}}));

    const DataReading s = reader_.Read(e.dataStart, e.method, e.compressed, [&](std::uint64_t pos) {
      return Tick(base_ + std::min<std::uint64_t>(pos, e.compressed - 1));
    }, output_);
    switch (s.end) {
      case DataEnd::Stopped: return false;
      case DataEnd::Complete: break;
      case DataEnd::Failed:
        out.push_back(Base(verify::kInflateFailed, Severity::Error, e, {{"reason", s.reason}, {"consumed", s.consumed}}));
        return true;
      case DataEnd::Truncated:
        out.push_back(
            Base(verify::kTruncated, Severity::Error, e, {{"expected", e.compressed}, {"produced", s.produced}}));
        return true;
      case DataEnd::Unavailable:
        // A file that shrank after it was opened reads short inside its
        // recorded size; say where the bytes really stopped.
        if (!pastEnd) {
          out.push_back(Base(verify::kPastEndOfFile, Severity::Error, e, {{"end", last}, {"available", s.available}}));
        }
        return true;
    }

    if (e.method == kMethodDeflated) {
      Disagreement(out, verify::kCompressedSizeMismatch, e, kCentral, e.compressed, s.consumed);
    }
    if (e.localCompressed) Disagreement(out, verify::kCompressedSizeMismatch, e, kLocal, *e.localCompressed, s.consumed);
    Disagreement(out, verify::kSizeMismatch, e, kCentral, e.uncompressed, s.produced);
    if (e.localUncompressed) Disagreement(out, verify::kSizeMismatch, e, kLocal, *e.localUncompressed, s.produced);
    Disagreement(out, verify::kCrcMismatch, e, kCentral, e.crc, s.crc);
    if (e.localCrc) Disagreement(out, verify::kCrcMismatch, e, kLocal, *e.localCrc, s.crc);

    if ((e.localFlags & kFlagDataDescriptor) != 0) CheckDescriptor(e, s, out);
    return true;
  }

  // The descriptor follows the data as the stream really ended it, which is
  // where a streaming writer put it whatever the central header says. Its
  // signature is optional, and its sizes take 8 bytes each instead of 4 when
  // the local header sent them to a ZIP64 extra field (what zip writes when
  // it compresses a pipe). A descriptor without a signature may have a CRC
  // that happens to equal the signature, so every reading the bytes allow is
  // tried and one that agrees with the data settles it. When none does, the
  // findings follow the likeliest reading: the width the local header
  // implies, signed when the signature is there.
  void CheckDescriptor(const Entry& e, const DataReading& s, std::vector<Finding>& out) {
    const std::uint64_t at = SaturatingAdd(e.dataStart, s.consumed);
    std::array<std::uint8_t, 24> d{};
    const std::uint64_t size = bytes_.Size();
    const std::size_t want = at >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(d.size(), size - at));
    const std::size_t got = want == 0 ? 0 : bytes_.ReadAt(at, std::span(d.data(), want));

    struct Reading {
      bool fits = false;
      std::array<std::uint64_t, 3> values{};  // CRC-32, compressed size, uncompressed size
    };
    auto read = [&](bool withSignature, bool wide) {
      Reading r;
      const std::size_t skip = withSignature ? 4 : 0;
      if (got < skip + (wide ? 20 : 12)) return r;
      if (withSignature && Le32(d.data()) != Le32(kDescriptorSignature.data())) return r;
      const std::uint8_t* p = d.data() + skip;
      r.fits = true;
      r.values[0] = Le32(p);
      r.values[1] = wide ? Le64(p + 4) : Le32(p + 4);
      r.values[2] = wide ? Le64(p + 12) : Le32(p + 8);
      return r;
    };
    const std::array<std::uint64_t, 3> actual = {s.crc, s.consumed, s.produced};
    const bool wideFirst = e.localZip64;
    const std::array<Reading, 4> readings = {read(true, wideFirst), read(false, wideFirst),
                                             read(true, !wideFirst), read(false, !wideFirst)};
    for (const Reading& r : readings) {
      if (r.fits && r.values == actual) return;
    }
    const auto likeliest = std::find_if(readings.begin(), readings.end(), [](const Reading& r) { return r.fits; });
    if (likeliest == readings.end()) {
      out.push_back(Base(verify::kDescriptorUnreadable, Severity::Error, e, {{"at", at}}));
      return;
    }
    constexpr std::array<std::string_view, 3> kFields = {"crc-32", "compressed-size", "uncompressed-size"};
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (likeliest->values[i] == actual[i]) continue;
      out.push_back(Base(verify::kDescriptorMismatch, Severity::Error, e,
                         {{"field", std::string(kFields[i])},
                          {"expected", likeliest->values[i]},
                          {"found", actual[i]},
                          {"header", std::string(kDescriptor)},
                          {"at", at}}));
    }
  }

  const ByteSource& bytes_;
  const VerifyProgress& progress_;
  const DataReader::Output output_;
  std::uint64_t total_ = 0;
  std::uint64_t base_ = 0;  // compressed bytes of the entries finished
  DataReader reader_;
};

}  // namespace

struct DataReader::Zlib {
  z_stream z{};
  bool ready = false;
  ~Zlib() {
    if (ready) inflateEnd(&z);
  }
};

bool MethodReadable(std::uint16_t method) { return method == kMethodStored || method == kMethodDeflated; }

DataReader::DataReader(const ByteSource& bytes) : bytes_(bytes) {}
DataReader::~DataReader() = default;

std::uint8_t* DataReader::In() {
  if (!in_) in_ = std::make_unique_for_overwrite<std::uint8_t[]>(kInPiece);
  return in_.get();
}

std::uint8_t* DataReader::Out() {
  if (!out_) out_ = std::make_unique_for_overwrite<std::uint8_t[]>(kOutPiece);
  return out_.get();
}

std::size_t DataReader::NextPiece(std::uint64_t start, std::uint64_t pos, std::uint64_t limit) const {
  const std::uint64_t at = SaturatingAdd(start, pos);
  const std::uint64_t size = bytes_.Size();
  if (at >= size || pos >= limit) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>({kInPiece, limit - pos, size - at}));
}

DataReading DataReader::Read(std::uint64_t start, std::uint16_t method, std::uint64_t recorded, const Tick& tick,
                             const Output& output) {
  return method == kMethodStored ? ReadStored(start, recorded, tick, output) : Inflate(start, recorded, tick, output);
}

DataReading DataReader::ReadStored(std::uint64_t start, std::uint64_t recorded, const Tick& tick,
                                   const Output& output) {
  DataReading s;
  std::uint8_t* in = In();
  std::uint64_t pos = 0;
  while (pos < recorded) {
    const std::size_t want = NextPiece(start, pos, recorded);
    const std::size_t got = want == 0 ? 0 : bytes_.ReadAt(start + pos, std::span(in, want));
    if (got == 0) {
      s.end = DataEnd::Unavailable;
      s.available = SaturatingAdd(start, pos);
      return s;
    }
    s.crc = static_cast<std::uint32_t>(crc32(s.crc, in, static_cast<uInt>(got)));
    pos += got;
    if ((output && !output(std::span<const std::uint8_t>(in, got))) || (pos < recorded && tick && !tick(pos))) {
      s.end = DataEnd::Stopped;
      return s;
    }
  }
  s.consumed = s.produced = pos;
  return s;
}

DataReading DataReader::Inflate(std::uint64_t start, std::uint64_t recorded, const Tick& tick,
                                const Output& output) {
  DataReading s;
  // Some writers give an empty file method 8 and no bytes at all rather
  // than the two bytes of an empty deflate stream; readers take it as
  // empty, and so do we.
  if (recorded == 0) return s;

  // Raw deflate: the entry's data has no zlib header or trailer.
  if (!zlib_) zlib_ = std::make_unique<Zlib>();
  z_stream& z = zlib_->z;
  int rc = Z_OK;
  if (zlib_->ready) {
    rc = inflateReset(&z);
  } else {
    rc = inflateInit2(&z, -MAX_WBITS);
    zlib_->ready = rc == Z_OK;
  }
  if (rc != Z_OK) return Failure(s, rc, 0);

  std::uint8_t* in = In();
  std::uint8_t* out = Out();
  // Reading goes on past the recorded end while the stream has not ended:
  // when it then ends cleanly, the recorded size was wrong (a writer that
  // let a size above 4 GiB wrap, say) and the finding can say by how much.
  const std::uint64_t beyond = UINT64_MAX;
  std::uint64_t pos = 0;
  for (;;) {
    const bool pastRecord = pos >= recorded;
    const std::size_t want = NextPiece(start, pos, pastRecord ? beyond : recorded);
    const std::size_t got = want == 0 ? 0 : bytes_.ReadAt(start + pos, std::span(in, want));
    if (got == 0) {
      s.end = pastRecord ? DataEnd::Truncated : DataEnd::Unavailable;
      s.available = SaturatingAdd(start, pos);
      return s;
    }
    z.next_in = in;
    z.avail_in = static_cast<uInt>(got);
    for (;;) {
      z.next_out = out;
      z.avail_out = static_cast<uInt>(kOutPiece);
      rc = inflate(&z, Z_NO_FLUSH);
      const std::size_t n = kOutPiece - z.avail_out;
      if (n > 0) {
        s.crc = static_cast<std::uint32_t>(crc32(s.crc, out, static_cast<uInt>(n)));
        s.produced += n;
        if (output && !output(std::span<const std::uint8_t>(out, n))) {
          s.end = DataEnd::Stopped;
          return s;
        }
      }
      if (rc == Z_STREAM_END) {
        s.consumed = pos + (got - z.avail_in);
        return s;
      }
      if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;
      if (rc != Z_OK) {
        // What zlib stumbles on after the recorded end is whatever follows
        // the entry, not its data: the data itself was cut short.
        if (pastRecord) {
          s.end = DataEnd::Truncated;
          return s;
        }
        return Failure(s, rc, pos + (got - z.avail_in));
      }
    }
    pos += got;
    if (tick && !tick(pos)) {
      s.end = DataEnd::Stopped;
      return s;
    }
  }
}

DataReading& DataReader::Failure(DataReading& s, int rc, std::uint64_t consumed) {
  s.end = DataEnd::Failed;
  s.consumed = consumed;
  const char* msg = zlib_ ? zlib_->z.msg : nullptr;
  if (msg == nullptr) msg = rc == Z_NEED_DICT ? "needs a preset dictionary" : zError(rc);
  s.reason = msg;
  return s;
}

VerifyResult VerifyData(const ByteSource& bytes, const ArchiveLayout& layout, const VerifyProgress& progress,
                        const NameText& nameText) {
  Verifier v(bytes, progress);
  return v.Run(layout, nameText ? nameText : NameText(EscapedName));
}

VerifyResult VerifyData(const ByteSource& bytes, std::span<const ResultRow> rows, const VerifyProgress& progress,
                        const NameText& nameText) {
  return VerifyData(bytes, LayOutArchive(bytes, rows), progress, nameText);
}

VerifyResult ReadEntryData(const ByteSource& bytes, const LayoutEntry& entry, const DataReader::Output& output,
                           const VerifyProgress& progress, const NameText& nameText) {
  Verifier v(bytes, progress, output);
  return v.RunOne(entry, nameText ? nameText : NameText(EscapedName));
}

std::span<const CheckCode> VerifyCodes() {
  static constexpr CheckCode kCodes[] = {
      {verify::kCrcMismatch, Severity::Error},          {verify::kSizeMismatch, Severity::Error},
      {verify::kCompressedSizeMismatch, Severity::Error}, {verify::kInflateFailed, Severity::Error},
      {verify::kTruncated, Severity::Error},            {verify::kPastEndOfFile, Severity::Error},
      {verify::kDescriptorMismatch, Severity::Error},   {verify::kDescriptorUnreadable, Severity::Error},
      {verify::kNotVerifiable, Severity::Note},        {verify::kShifted, Severity::Note},
  };
  return kCodes;
}

}  // namespace zindrel
