#include "analysis/DataVerify.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
// For ZSTD_getFrameHeader, to say how large a window a refused frame asks for.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <bit>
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

  // Bit 6 alone still says the data is ciphered, whatever bit 0 says:
  // decoding it would report cipher text as corrupt data.
  bool Encrypted() const {
    return ((flags | (hasLocal ? localFlags : 0)) & (kFlagEncrypted | kFlagStrongEncryption)) != 0;
  }
  bool Readable() const {
    return hasLocal && !Encrypted() && !sizesUnknown && MethodReadable(method);
  }
};

// Decoding stops one byte past the larger recorded size: that byte shows
// the record wrong, and more would show nothing new.
DataShape ShapeOf(const Entry& e) {
  const std::uint64_t recordedSize = std::max(e.uncompressed, e.localUncompressed.value_or(0));
  return {.method = e.method,
          .recorded = e.compressed,
          .flags = static_cast<std::uint16_t>(e.flags | e.localFlags),
          .uncompressed = e.uncompressed,
          .outputLimit = SaturatingAdd(recordedSize, 1)};
}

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

  VerifyResult Run(const ArchiveLayout& layout, const NameText& nameText, const KnownReadings* known) {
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
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
      const Entry e = DescribeEntry(layout.entries[i], nameText);
      found.clear();
      if (!e.Readable()) {
        result.findings.push_back(NotVerifiable(e));
        continue;
      }
      const DataReading* reading = nullptr;
      if (known != nullptr) {
        if (const auto it = known->find(i); it != known->end()) reading = &it->second;
      }
      if (!Check(e, found, reading)) {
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

  // Reads and compares one entry, or only compares when its reading is
  // known; false when the callback asked to stop.
  bool Check(const Entry& e, std::vector<Finding>& out, const DataReading* known = nullptr) {
    const std::uint64_t size = bytes_.Size();
    // Empty data lies nowhere, even where a local extra field runs past the end.
    const bool pastEnd = e.compressed > 0 && (e.dataStart > size || size - e.dataStart < e.compressed);
    const std::uint64_t last = SaturatingAdd(e.dataStart, e.compressed - 1);
    if (pastEnd) out.push_back(Base(verify::kPastEndOfFile, Severity::Error, e, {{"end", last}, {"available", size}}));

    const DataReading s = known != nullptr ? *known : reader_.Read(e.dataStart, ShapeOf(e), [&](std::uint64_t pos) {
      return Tick(base_ + std::min<std::uint64_t>(pos, e.compressed - 1));
    }, output_);
    switch (s.end) {
      case DataEnd::Stopped: return false;
      case DataEnd::Complete: break;
      case DataEnd::Failed:
        out.push_back(Base(verify::kInflateFailed, Severity::Error, e,
                           {{"reason", s.reason}, {"library", std::string(s.library)}, {"consumed", s.consumed}}));
        return true;
      case DataEnd::TooLong: {
        auto longer = [&](std::string_view header, std::uint64_t expected) {
          if (expected >= s.produced) return;
          out.push_back(Base(verify::kLongerThanRecorded, Severity::Error, e,
                             {{"expected", expected}, {"header", std::string(header)}, {"produced", s.produced}}));
        };
        longer(kCentral, e.uncompressed);
        if (e.localUncompressed) longer(kLocal, *e.localUncompressed);
        return true;
      }
      case DataEnd::TooMuchMemory:
        out.push_back(Base(verify::kNeedsTooMuchMemory, Severity::Warning, e,
                           {{"needed", s.needed}, {"limit", kDecoderMemoryCap}}));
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

    // A compressed stream says itself where it ends; stored data ends where
    // the central header says, so only the local one can disagree.
    if (e.method != kMethodStored) {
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

// One method's decoder. It is told the shape of each new stream, then fed
// the compressed bytes as they come; it takes what it uses from the front of
// `in` and writes to the front of `out`, dropping what it filled.
class DataReader::Decoder {
 public:
  enum class State : std::uint8_t { Going, End, Failed, TooMuchMemory };
  struct Step {
    State state = State::Going;
    std::string reason;        // Failed
    std::uint64_t needed = 0;  // TooMuchMemory
  };
  virtual ~Decoder() = default;
  virtual std::string_view Library() const = 0;
  virtual Step Begin(const DataShape& shape) = 0;
  virtual Step Run(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) = 0;

 protected:
  static Step Fail(std::string reason) { return {State::Failed, std::move(reason), 0}; }
  static Step Needs(std::uint64_t bytes) { return {State::TooMuchMemory, {}, bytes}; }
  static Step Ended() { return {State::End, {}, 0}; }
};

namespace {

using Decoder = DataReader::Decoder;

class ZlibDecoder final : public Decoder {
 public:
  ~ZlibDecoder() override {
    if (ready_) inflateEnd(&z_);
  }
  std::string_view Library() const override { return "zlib"; }

  Step Begin(const DataShape&) override {
    // Raw deflate: the entry's data has no zlib header or trailer.
    const int rc = ready_ ? inflateReset(&z_) : inflateInit2(&z_, -MAX_WBITS);
    if (!ready_) ready_ = rc == Z_OK;
    return rc == Z_OK ? Step{} : Failure(rc);
  }

  Step Run(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override {
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z_, Z_NO_FLUSH);
    in = in.subspan(in.size() - z_.avail_in);
    out = out.subspan(out.size() - z_.avail_out);
    if (rc == Z_STREAM_END) return Ended();
    if (rc == Z_OK || rc == Z_BUF_ERROR) return {};
    return Failure(rc);
  }

 private:
  Step Failure(int rc) const {
    const char* msg = z_.msg;
    if (msg == nullptr) msg = rc == Z_NEED_DICT ? "needs a preset dictionary" : zError(rc);
    return Fail(msg);
  }

  z_stream z_{};
  bool ready_ = false;
};

// libbz2 has no words for its errors, only codes; these are ours.
std::string Bzip2Reason(int rc) {
  switch (rc) {
    case BZ_DATA_ERROR: return "corrupt data";
    case BZ_DATA_ERROR_MAGIC: return "no bzip2 signature";
    case BZ_MEM_ERROR: return "insufficient memory";
    default: return "error " + std::to_string(rc);
  }
}

// bzip2 needs no more than about 3.6 MiB whatever its stream says: the
// block size is one digit in its header, and 9 is the largest.
class Bzip2Decoder final : public Decoder {
 public:
  ~Bzip2Decoder() override { End(); }
  std::string_view Library() const override { return "libbz2"; }

  Step Begin(const DataShape&) override {
    // libbz2 cannot restart a stream in place: each entry gets a new one.
    End();
    s_ = bz_stream{};
    const int rc = BZ2_bzDecompressInit(&s_, 0, 0);
    if (rc != BZ_OK) return Fail(Bzip2Reason(rc));
    ready_ = true;
    return {};
  }

  Step Run(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override {
    s_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    s_.avail_in = static_cast<unsigned>(in.size());
    s_.next_out = reinterpret_cast<char*>(out.data());
    s_.avail_out = static_cast<unsigned>(out.size());
    const int rc = BZ2_bzDecompress(&s_);
    in = in.subspan(in.size() - s_.avail_in);
    out = out.subspan(out.size() - s_.avail_out);
    if (rc == BZ_STREAM_END) return Ended();
    if (rc == BZ_OK) return {};
    return Fail(Bzip2Reason(rc));
  }

 private:
  void End() {
    if (ready_) BZ2_bzDecompressEnd(&s_);
    ready_ = false;
  }
  bz_stream s_{};
  bool ready_ = false;
};

// liblzma gives codes, not words; these are ours.
std::string LzmaReason(lzma_ret rc) {
  switch (rc) {
    case LZMA_DATA_ERROR: return "corrupt data";
    case LZMA_FORMAT_ERROR: return "not an xz stream";
    case LZMA_OPTIONS_ERROR: return "unsupported options";
    case LZMA_MEM_ERROR: return "insufficient memory";
    case LZMA_BUF_ERROR: return "the stream goes no further";
    default: return "error " + std::to_string(static_cast<int>(rc));
  }
}

// The shared part of the LZMA and XZ decoders: one lzma_stream, kept so
// that liblzma reuses its dictionary when the next entry's fits.
class LzmaBase : public Decoder {
 public:
  ~LzmaBase() override { lzma_end(&s_); }
  std::string_view Library() const override { return "liblzma"; }

 protected:
  Step Code(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) {
    s_.next_in = in.data();
    s_.avail_in = in.size();
    s_.next_out = out.data();
    s_.avail_out = out.size();
    const lzma_ret rc = lzma_code(&s_, LZMA_RUN);
    in = in.subspan(in.size() - s_.avail_in);
    out = out.subspan(out.size() - s_.avail_out);
    switch (rc) {
      case LZMA_STREAM_END: return Ended();
      case LZMA_OK:
      case LZMA_BUF_ERROR: return {};
      case LZMA_MEMLIMIT_ERROR: return Needs(lzma_memusage(&s_));
      default: return Fail(LzmaReason(rc));
    }
  }
  lzma_stream s_ = LZMA_STREAM_INIT;
};

// Method 14 keeps LZMA's raw stream behind a header of its own: the
// compressor's version (2 bytes), the size of the properties (2 bytes, 5),
// and the properties: lc/lp/pb in one byte and the dictionary size.
class LzmaDecoder final : public LzmaBase {
 public:
  Step Begin(const DataShape& shape) override {
    shape_ = shape;
    have_ = 0;
    started_ = false;
    return {};
  }

  Step Run(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override {
    if (!started_) {
      auto take = [&](std::size_t upTo) {
        const std::size_t n = std::min(upTo - have_, in.size());
        std::copy_n(in.begin(), n, header_.begin() + static_cast<std::ptrdiff_t>(have_));
        have_ += n;
        in = in.subspan(n);
        return have_ == upTo;
      };
      if (!take(4)) return {};
      if (const std::uint16_t props = Le16(header_.data() + 2); props != 5) {
        return Fail("LZMA properties of " + std::to_string(props) + " bytes, not 5");
      }
      if (!take(header_.size())) return {};
      if (Step st = Start(); st.state != State::Going) return st;
      started_ = true;
      if (in.empty()) return {};
    }
    return Code(in, out);
  }

 private:
  Step Start() {
    std::uint32_t p = header_[4];
    if (p >= 9 * 5 * 5) return Fail("invalid LZMA properties");
    lzma_options_lzma o{};
    o.lc = p % 9;
    p /= 9;
    o.lp = p % 5;
    o.pb = p / 5;
    const bool marker = (shape_.flags & kFlagLzmaEndMarker) != 0;
    const std::uint64_t size = marker ? DataShape::kUnknown : shape_.uncompressed;
    // No distance reaches back past the start of the data, so a dictionary
    // larger than all the data there can be is never used: a small entry
    // that declares 4 GiB costs what it holds.
    const std::uint64_t most = std::min(size, shape_.outputLimit);
    const std::uint64_t dictionary = std::max<std::uint64_t>(std::min<std::uint64_t>(Le32(header_.data() + 5), most),
                                                             LZMA_DICT_SIZE_MIN);
    if (dictionary > kDecoderMemoryCap) return Needs(dictionary);
    o.dict_size = static_cast<std::uint32_t>(dictionary);
    // Without bit 1 the stream ends at the recorded size; some writers end
    // it with a marker all the same, which is allowed right there.
    o.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(o, size);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret rc = lzma_raw_decoder(&s_, filters);
    return rc == LZMA_OK ? Step{} : Fail(LzmaReason(rc));
  }

  static constexpr std::uint16_t kFlagLzmaEndMarker = 1u << 1;
  DataShape shape_;
  std::array<std::uint8_t, 9> header_{};
  std::size_t have_ = 0;
  bool started_ = false;
};

// Method 95: a whole xz stream, with its own check of the data. The limit
// allows a dictionary of kDecoderMemoryCap and the decoder's few KiB beside it.
class XzDecoder final : public LzmaBase {
 public:
  static constexpr std::uint64_t kLimit = kDecoderMemoryCap + (std::uint64_t{1} << 20);
  Step Begin(const DataShape&) override {
    const lzma_ret rc = lzma_stream_decoder(&s_, kLimit, 0);
    return rc == LZMA_OK ? Step{} : Fail(LzmaReason(rc));
  }
  Step Run(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override { return Code(in, out); }
};

// Methods 93 and 20 (the id first given to it): one zstd frame.
class ZstdDecoder final : public Decoder {
 public:
  ~ZstdDecoder() override { ZSTD_freeDCtx(d_); }
  std::string_view Library() const override { return "libzstd"; }

  Step Begin(const DataShape&) override {
    if (d_ == nullptr) {
      d_ = ZSTD_createDCtx();
      if (d_ == nullptr) return Fail("insufficient memory");
      // The window is the memory the frame asks for; the parameter stays
      // across resets.
      const std::size_t rc = ZSTD_DCtx_setParameter(d_, ZSTD_d_windowLogMax, kWindowLog);
      if (ZSTD_isError(rc)) return Fail(ZSTD_getErrorName(rc));
    } else {
      ZSTD_DCtx_reset(d_, ZSTD_reset_session_only);
    }
    have_ = 0;
    return {};
  }

  Step Run(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override {
    // The frame header's first bytes, kept to say how large a window a
    // refused frame asked for.
    const std::size_t keep = std::min(header_.size() - have_, in.size());
    std::copy_n(in.begin(), keep, header_.begin() + static_cast<std::ptrdiff_t>(have_));
    have_ += keep;

    ZSTD_inBuffer i{in.data(), in.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    const std::size_t rc = ZSTD_decompressStream(d_, &o, &i);
    in = in.subspan(i.pos);
    out = out.subspan(o.pos);
    if (ZSTD_isError(rc)) {
      if (ZSTD_getErrorCode(rc) == ZSTD_error_frameParameter_windowTooLarge) {
        ZSTD_frameHeader h{};
        if (ZSTD_getFrameHeader(&h, header_.data(), have_) == 0) return Needs(h.windowSize);
      }
      return Fail(ZSTD_getErrorName(rc));
    }
    return rc == 0 ? Ended() : Step{};
  }

 private:
  static constexpr int kWindowLog = std::bit_width(kDecoderMemoryCap) - 1;
  static_assert(std::uint64_t{1} << kWindowLog == kDecoderMemoryCap);
  ZSTD_DCtx* d_ = nullptr;
  std::array<std::uint8_t, ZSTD_FRAMEHEADERSIZE_MAX> header_{};
  std::size_t have_ = 0;
};

}  // namespace

bool MethodReadable(std::uint16_t method) {
  switch (method) {
    case kMethodStored:
    case kMethodDeflated:
    case kMethodBzip2:
    case kMethodLzma:
    case kMethodZstdOld:
    case kMethodZstd:
    case kMethodXz: return true;
    default: return false;
  }
}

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

namespace {

std::unique_ptr<Decoder> NewDecoder(std::uint16_t method) {
  switch (method) {
    case kMethodBzip2: return std::make_unique<Bzip2Decoder>();
    case kMethodLzma: return std::make_unique<LzmaDecoder>();
    case kMethodXz: return std::make_unique<XzDecoder>();
    case kMethodZstdOld:
    case kMethodZstd: return std::make_unique<ZstdDecoder>();
    default: return std::make_unique<ZlibDecoder>();
  }
}

}  // namespace

DataReader::Decoder& DataReader::DecoderFor(std::uint16_t method) {
  std::unique_ptr<Decoder>* family = &zlib_;
  switch (method) {
    case kMethodBzip2: family = &bzip2_; break;
    case kMethodLzma: family = &lzma_; break;
    case kMethodXz: family = &xz_; break;
    case kMethodZstdOld:
    case kMethodZstd: family = &zstd_; break;
    default: break;
  }
  if (!*family) *family = NewDecoder(method);
  return **family;
}

std::size_t DataReader::NextPiece(std::uint64_t start, std::uint64_t pos, std::uint64_t limit) const {
  const std::uint64_t at = SaturatingAdd(start, pos);
  const std::uint64_t size = bytes_.Size();
  if (at >= size || pos >= limit) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>({kInPiece, limit - pos, size - at}));
}

DataReading DataReader::Read(std::uint64_t start, const DataShape& shape, const Tick& tick, const Output& output) {
  return shape.method == kMethodStored ? ReadStored(start, shape.recorded, tick, output)
                                       : Decode(start, shape, tick, output);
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

DataReading DataReader::Decode(std::uint64_t start, const DataShape& shape, const Tick& tick,
                               const Output& output) {
  DataReading s;
  // Some writers give an empty file a compressing method and no bytes at
  // all rather than an empty stream; readers take it as empty, and so do we.
  if (shape.recorded == 0) return s;

  Decoder& decoder = DecoderFor(shape.method);
  auto failed = [&](Decoder::Step& st, std::uint64_t consumed) {
    s.end = DataEnd::Failed;
    s.consumed = consumed;
    s.reason = std::move(st.reason);
    s.library = decoder.Library();
    return s;
  };
  Decoder::Step st = decoder.Begin(shape);
  if (st.state == Decoder::State::Failed) return failed(st, 0);

  std::uint8_t* in = In();
  std::uint8_t* out = Out();
  // Reading goes on past the recorded end while the stream has not ended:
  // when it then ends cleanly, the recorded size was wrong (a writer that
  // let a size above 4 GiB wrap, say) and the finding can say by how much.
  const std::uint64_t beyond = UINT64_MAX;
  std::uint64_t pos = 0;
  for (;;) {
    const bool pastRecord = pos >= shape.recorded;
    const std::size_t want = NextPiece(start, pos, pastRecord ? beyond : shape.recorded);
    const std::size_t got = want == 0 ? 0 : bytes_.ReadAt(start + pos, std::span(in, want));
    if (got == 0) {
      s.end = pastRecord ? DataEnd::Truncated : DataEnd::Unavailable;
      s.available = SaturatingAdd(start, pos);
      return s;
    }
    std::span<const std::uint8_t> rest(in, got);
    for (;;) {
      if (s.produced >= shape.outputLimit) {
        s.end = DataEnd::TooLong;
        s.consumed = pos + (got - rest.size());
        return s;
      }
      const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(kOutPiece, shape.outputLimit - s.produced));
      std::span<std::uint8_t> space(out, room);
      const std::size_t before = rest.size();
      st = decoder.Run(rest, space);
      const std::size_t n = room - space.size();
      if (n > 0) {
        s.crc = static_cast<std::uint32_t>(crc32(s.crc, out, static_cast<uInt>(n)));
        s.produced += n;
        if (output && !output(std::span<const std::uint8_t>(out, n))) {
          s.end = DataEnd::Stopped;
          return s;
        }
      }
      switch (st.state) {
        case Decoder::State::End: s.consumed = pos + (got - rest.size()); return s;
        case Decoder::State::TooMuchMemory:
          s.end = DataEnd::TooMuchMemory;
          s.needed = st.needed;
          s.consumed = pos + (got - rest.size());
          return s;
        case Decoder::State::Failed:
          // What the decoder stumbles on after the recorded end is whatever
          // follows the entry, not its data: the data itself was cut short.
          if (pastRecord) {
            s.end = DataEnd::Truncated;
            return s;
          }
          return failed(st, pos + (got - rest.size()));
        case Decoder::State::Going: break;
      }
      // The decoder wants more input once it has used all it was given and
      // still had room to write.
      if (rest.empty() && !space.empty()) break;
      if (n == 0 && rest.size() == before && !space.empty()) {
        st.reason = "the decoder takes no more input";
        return failed(st, pos + (got - rest.size()));
      }
    }
    pos += got;
    if (tick && !tick(pos)) {
      s.end = DataEnd::Stopped;
      return s;
    }
  }
}

DataPull::DataPull(const ByteSource& bytes, std::uint64_t start, const DataShape& shape)
    : bytes_(bytes), start_(start), shape_(shape) {
  if (shape_.method == kMethodStored) return;
  // As DataReader takes it: a compressing method and no bytes at all is an
  // empty file.
  if (shape_.recorded == 0) {
    End(DataEnd::Complete);
    return;
  }
  decoder_ = NewDecoder(shape_.method);
  Decoder::Step st = decoder_->Begin(shape_);
  if (st.state == Decoder::State::Failed) {
    s_.reason = std::move(st.reason);
    s_.library = decoder_->Library();
    End(DataEnd::Failed);
  }
}

DataPull::~DataPull() = default;

std::size_t DataPull::End(DataEnd end, std::size_t n) {
  s_.end = end;
  ended_ = true;
  return n;
}

std::size_t DataPull::Read(std::span<std::uint8_t> out) {
  if (ended_ || out.empty()) return 0;
  return shape_.method == kMethodStored ? ReadStored(out) : Decode(out);
}

std::size_t DataPull::ReadStored(std::span<std::uint8_t> out) {
  if (read_ >= shape_.recorded) return End(DataEnd::Complete);
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), shape_.recorded - read_));
  const std::size_t got = start_ > UINT64_MAX - read_ ? 0 : ReadAvailable(bytes_, start_ + read_, out.first(want));
  if (got == 0) {
    s_.available = SaturatingAdd(start_, read_);
    return End(DataEnd::Unavailable);
  }
  s_.crc = static_cast<std::uint32_t>(crc32(s_.crc, out.data(), static_cast<uInt>(got)));
  read_ += got;
  s_.consumed = s_.produced = read_;
  if (read_ == shape_.recorded) End(DataEnd::Complete);
  return got;
}

std::size_t DataPull::Decode(std::span<std::uint8_t> out) {
  constexpr std::size_t kPiece = 128 * 1024;
  if (!in_) in_ = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
  for (;;) {
    if (restAt_ == restEnd_) {
      // Reading goes on past the recorded end while the stream has not
      // ended, as DataReader's does.
      pieceBeyondRecord_ = read_ >= shape_.recorded;
      const std::uint64_t limit = pieceBeyondRecord_ ? UINT64_MAX : shape_.recorded;
      const std::uint64_t at = SaturatingAdd(start_, read_);
      const std::uint64_t size = bytes_.Size();
      const std::size_t want =
          at >= size || read_ >= limit ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>({kPiece, limit - read_, size - at}));
      const std::size_t got = want == 0 ? 0 : bytes_.ReadAt(at, std::span(in_.get(), want));
      if (got == 0) {
        s_.available = at;
        return End(pieceBeyondRecord_ ? DataEnd::Truncated : DataEnd::Unavailable);
      }
      read_ += got;
      restAt_ = 0;
      restEnd_ = got;
    }
    if (s_.produced >= shape_.outputLimit) {
      s_.consumed = read_ - (restEnd_ - restAt_);
      return End(DataEnd::TooLong);
    }
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), shape_.outputLimit - s_.produced));
    std::span<const std::uint8_t> rest(in_.get() + restAt_, restEnd_ - restAt_);
    std::span<std::uint8_t> space = out.first(room);
    const std::size_t before = rest.size();
    Decoder::Step st = decoder_->Run(rest, space);
    restAt_ = restEnd_ - rest.size();
    s_.consumed = read_ - rest.size();
    const std::size_t n = room - space.size();
    if (n > 0) {
      s_.crc = static_cast<std::uint32_t>(crc32(s_.crc, out.data(), static_cast<uInt>(n)));
      s_.produced += n;
    }
    switch (st.state) {
      case Decoder::State::End: return End(DataEnd::Complete, n);
      case Decoder::State::TooMuchMemory:
        s_.needed = st.needed;
        return End(DataEnd::TooMuchMemory, n);
      case Decoder::State::Failed:
        // What follows the recorded bytes is not the entry's: the data
        // itself was cut short.
        if (pieceBeyondRecord_) return End(DataEnd::Truncated, n);
        s_.reason = std::move(st.reason);
        s_.library = decoder_->Library();
        return End(DataEnd::Failed, n);
      case Decoder::State::Going: break;
    }
    if (n > 0) return n;
    if (rest.size() == before && !space.empty() && !rest.empty()) {
      s_.reason = "the decoder takes no more input";
      s_.library = decoder_->Library();
      return End(DataEnd::Failed);
    }
  }
}

VerifyResult VerifyData(const ByteSource& bytes, const ArchiveLayout& layout, const VerifyProgress& progress,
                        const NameText& nameText, const KnownReadings* known) {
  Verifier v(bytes, progress);
  return v.Run(layout, nameText ? nameText : NameText(EscapedName), known);
}

std::optional<EntryRead> VerifyReadOf(const LayoutEntry& entry) {
  static const NameText kNoNames;
  const Entry e = DescribeEntry(entry, kNoNames);
  if (!e.Readable()) return std::nullopt;
  return EntryRead{e.dataStart, ShapeOf(e)};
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
      {verify::kLongerThanRecorded, Severity::Error},   {verify::kNeedsTooMuchMemory, Severity::Warning},
      {verify::kNotVerifiable, Severity::Note},        {verify::kShifted, Severity::Note},
  };
  return kCodes;
}

}  // namespace zindrel
