// Checking that each entry's data is what its headers say it is.
//
// The scan reads headers only; this is where the core reads the data
// itself. Every entry stored, deflated (zlib), bzip2 (libbz2), LZMA or XZ
// (liblzma) or zstd (libzstd) is read piece by piece (never whole, so a
// multi-gigabyte entry costs a fixed few hundred KiB plus the method's
// dictionary, which is capped), decoded, and its CRC-32 and sizes are
// compared with the central header, the local header and, when the local
// header defers them (flag bit 3), the data descriptor that follows the data.
//
// Like the rest of the core it opens nothing and starts no thread: the
// caller hands it the file's bytes and the rows the scan listed, and may run
// it on a thread of its own, with a bar fed by the progress callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/ArchiveLayout.h"
#include "analysis/ByteSource.h"
#include "analysis/Findings.h"
#include "analysis/ResultRow.h"

namespace zindrel {

// The codes VerifyData reports. Every finding carries the bytes of the
// entry's data as its headers place them (unset when the data is empty or
// its start is unknown), the entry's "name", and its line: the entry's local
// row, or its central row when the local header did not decode; none for an
// entry the list does not show. Sizes are taken as ZIP64 gives them.
namespace verify {

// Errors. "expected" is what a header records, "found" what the data holds;
// "header" says which header: "central" or "local". A local header that
// leaves a value to the descriptor (zero, with flag bit 3) or to a ZIP64
// extra field (a size of 0xFFFFFFFF) claims nothing and is not compared.
inline constexpr std::string_view kCrcMismatch = "data-crc-mismatch";
inline constexpr std::string_view kSizeMismatch = "data-size-mismatch";  // uncompressed
// The compressed bytes the stream really takes, against the record.
inline constexpr std::string_view kCompressedSizeMismatch = "data-compressed-size-mismatch";
// The data decodes to more bytes than a header records: decoding stopped
// one byte past the larger recorded size, so a stream that would expand
// without end costs no more than that. "expected" is the header's size,
// "header" which one, "produced" the bytes decoded when it stopped.
inline constexpr std::string_view kLongerThanRecorded = "data-longer-than-recorded";
// The method's decoder refused the data (the code keeps the name it had
// when only deflate was decoded). "reason" is the decoder's text, "library"
// which decoder ("zlib", "libbz2", "liblzma", "libzstd"), "consumed" how
// many compressed bytes it had taken when it gave up.
inline constexpr std::string_view kInflateFailed = "data-inflate-failed";
// The recorded compressed bytes end before the stream does, and what
// follows them does not finish it. "expected" is the recorded compressed
// size, "produced" the bytes decoded up to there.
inline constexpr std::string_view kTruncated = "data-truncated";
// The data as recorded ends beyond the bytes there are. "end" is its last
// byte, inclusive; "available" where the readable bytes end.
inline constexpr std::string_view kPastEndOfFile = "data-past-end-of-file";
// The data descriptor records something else than the data holds. "field"
// is "crc-32", "compressed-size" or "uncompressed-size"; "expected" the
// descriptor's value, "found" the data's, "at" where the descriptor starts,
// "header" is "descriptor".
inline constexpr std::string_view kDescriptorMismatch = "data-descriptor-mismatch";
// Flag bit 3 promises a descriptor but the file ends first. "at" is where it
// would start.
inline constexpr std::string_view kDescriptorUnreadable = "data-descriptor-unreadable";

// A note. "reason" is "encrypted", "method" (the method is in "method"),
// "no-local-header" (the data's start is unknown) or "zip64" (a size holds
// the ZIP64 mark and no ZIP64 block gives its value).
inline constexpr std::string_view kNotVerifiable = "data-not-verifiable";
// A warning: the stream asks for more memory than the decoder grants it (an
// LZMA or XZ dictionary, a zstd window above kDecoderMemoryCap), so the data
// is not decoded. "needed" is what it asks for in bytes, "limit" the cap.
inline constexpr std::string_view kNeedsTooMuchMemory = "data-needs-too-much-memory";
// A note, first when there is one: bytes put in front of the archive moved
// it, and every entry's data was read "shift" bytes after where its header
// offset says; "count" entries were.
inline constexpr std::string_view kShifted = "data-shifted";

}  // namespace verify

// The most memory a decoder's window may take: an LZMA or XZ dictionary, a
// zstd window. The common writers' highest presets stay below it (64 MiB
// for xz -9, 128 MiB for zstd -22); a stream that asks for more is
// reported, not decoded.
inline constexpr std::uint64_t kDecoderMemoryCap = std::uint64_t{256} << 20;

// How reading one entry's data ended.
enum class DataEnd : std::uint8_t {
  Complete,     // all of it read (and for a compressed method, the stream ended)
  Failed,       // the decoder refused the recorded bytes
  Truncated,    // the recorded bytes ended mid-stream and nothing after them finished it
  Unavailable,  // the bytes ran out before the recorded end
  Stopped,      // the caller asked to stop
  TooLong,      // the stream reached the output limit before it ended
  TooMuchMemory,  // the stream asks for more than kDecoderMemoryCap
};

struct DataReading {
  DataEnd end = DataEnd::Complete;
  std::uint64_t consumed = 0;   // compressed bytes the data took
  std::uint64_t produced = 0;   // bytes it decoded to
  std::uint32_t crc = 0;        // of the bytes produced
  std::uint64_t available = 0;  // Unavailable, Truncated: where the readable bytes ended
  std::string reason;           // Failed: the decoder's word for it
  std::string_view library;     // Failed: which decoder said it
  std::uint64_t needed = 0;     // TooMuchMemory: the bytes the stream asks for
};

// Whether DataReader can decode data of this compression method, and so
// whether verification and repair can check such an entry's bytes.
bool MethodReadable(std::uint16_t method);

// What reading an entry's data needs to know of it besides where it starts.
struct DataShape {
  static constexpr std::uint64_t kUnknown = UINT64_MAX;
  std::uint16_t method = 0;
  // Its compressed length as recorded. Data of a compressed method is read
  // on past it until its stream ends, so with kUnknown it is read to
  // wherever its stream ends.
  std::uint64_t recorded = 0;
  // The general purpose flags: bit 1 of an LZMA entry says its stream ends
  // with an end marker; without it, the stream ends at `uncompressed`.
  std::uint16_t flags = 0;
  std::uint64_t uncompressed = kUnknown;  // as recorded
  // At most this many bytes are decoded; a stream that has not ended by
  // then ends the reading as TooLong. Stored data is never cut.
  std::uint64_t outputLimit = kUnknown;
};

// Reads entries' data one after another, piece by piece: stored data's
// CRC-32, every other readable method through its library's decoder. It
// keeps each decoder's state and two buffers of a few hundred KiB between
// entries, whatever their size.
class DataReader {
 public:
  explicit DataReader(const ByteSource& bytes);
  ~DataReader();
  DataReader(const DataReader&) = delete;
  DataReader& operator=(const DataReader&) = delete;

  // Called with the compressed bytes read so far, after each piece; false
  // stops the reading.
  using Tick = std::function<bool(std::uint64_t read)>;
  // Given the data's bytes as they come, stored or decoded; false stops.
  using Output = std::function<bool(std::span<const std::uint8_t> bytes)>;

  // The data at `start`, of a method MethodReadable accepts.
  DataReading Read(std::uint64_t start, const DataShape& shape, const Tick& tick = {}, const Output& output = {});

  class Decoder;

 private:
  // Large enough that a read costs little next to decoding it, small
  // enough that both buffers stay in the cache while the decoder and crc32 run.
  static constexpr std::size_t kInPiece = 256 * 1024;
  static constexpr std::size_t kOutPiece = 256 * 1024;

  std::uint8_t* In();
  std::uint8_t* Out();
  Decoder& DecoderFor(std::uint16_t method);
  std::size_t NextPiece(std::uint64_t start, std::uint64_t pos, std::uint64_t limit) const;
  DataReading ReadStored(std::uint64_t start, std::uint64_t recorded, const Tick& tick, const Output& output);
  DataReading Decode(std::uint64_t start, const DataShape& shape, const Tick& tick, const Output& output);

  const ByteSource& bytes_;
  std::unique_ptr<std::uint8_t[]> in_, out_;
  // One per method family, made when first needed and reused after.
  std::unique_ptr<Decoder> zlib_, bzip2_, lzma_, xz_, zstd_;
};

// One entry's data, read as the caller asks for it: for a reader that
// pulls (a parser comparing two entries side by side) where DataReader
// pushes. The same decoders, the same reading past the recorded length
// while a stream has not ended, the same ends; it holds one piece of input
// and the decoder's state, whatever the entry's size.
class DataPull {
 public:
  // shape.method must be one MethodReadable accepts.
  DataPull(const ByteSource& bytes, std::uint64_t start, const DataShape& shape);
  ~DataPull();
  DataPull(const DataPull&) = delete;
  DataPull& operator=(const DataPull&) = delete;

  // Fills out with the next bytes of the data and returns how many; 0 once
  // the reading has ended, however it did: ended() and reading() say.
  std::size_t Read(std::span<std::uint8_t> out);
  bool ended() const { return ended_; }
  // How it ended, once it has; before, what was consumed and produced so far.
  const DataReading& reading() const { return s_; }

 private:
  std::size_t ReadStored(std::span<std::uint8_t> out);
  std::size_t Decode(std::span<std::uint8_t> out);
  std::size_t End(DataEnd end, std::size_t n = 0);

  const ByteSource& bytes_;
  std::uint64_t start_;
  DataShape shape_;
  DataReading s_;
  bool ended_ = false;
  std::unique_ptr<DataReader::Decoder> decoder_;
  std::unique_ptr<std::uint8_t[]> in_;
  std::size_t restAt_ = 0, restEnd_ = 0;  // what of the piece in hand the decoder has not taken
  std::uint64_t read_ = 0;                // compressed bytes read from the source so far
  bool pieceBeyondRecord_ = false;        // the piece in hand lies past the recorded length
};

// Progress in compressed bytes of the entries that get read: called first
// with (0, total), then after every piece read and every entry finished, so
// keep it cheap. An entry's bytes count in full only once it is finished, so
// done == total means every entry was. Return false to stop; VerifyData then
// returns at once with the findings of the entries it finished.
// Every code VerifyData gives, each with its one severity.
std::span<const CheckCode> VerifyCodes();

using VerifyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

struct VerifyResult {
  std::vector<Finding> findings;     // entry after entry, in the rows' order
  std::uint64_t entriesChecked = 0;  // entries whose data was read, with or without findings
  bool stopped = false;              // the callback asked to stop; later entries were not read
};

// The entries of the layout, one after another, each where the layout puts
// it (ZIP64 followed, a shift added); several entries that share their
// data are each read in full. nameText renders the names findings carry.
//
// known: readings another reader already made of some entries, by their
// index in layout.entries, each at VerifyReadOf()'s place and shape through
// a DataReader and to the data's end. Those entries are judged from them and
// not decoded again: the package checks parse XML parts that verification
// would otherwise inflate a second time.
using KnownReadings = std::unordered_map<std::size_t, DataReading>;
VerifyResult VerifyData(const ByteSource& bytes, const ArchiveLayout& layout, const VerifyProgress& progress = {},
                        const NameText& nameText = {}, const KnownReadings* known = nullptr);

// Where VerifyData reads an entry's data and with what shape; none for an
// entry it does not read (encrypted, no local header, sizes it cannot tell,
// a method it cannot decode). A reader whose reading VerifyData is to take
// reads at this place with this shape.
struct EntryRead {
  std::uint64_t start = 0;
  DataShape shape;
};
std::optional<EntryRead> VerifyReadOf(const LayoutEntry& entry);
// rows: one file's rows as RunScan lists them, each central row followed by
// its local row when that decoded; lines count from rows' first element.
VerifyResult VerifyData(const ByteSource& bytes, std::span<const ResultRow> rows,
                        const VerifyProgress& progress = {}, const NameText& nameText = {});

// One entry's data, handed to output as it is decoded, and verified on the
// way exactly as VerifyData verifies it: the findings say whether the bytes
// handed over are the entry's. An entry that cannot be read gets its
// data-not-verifiable note and nothing is handed over; output returning
// false stops the reading (stopped is then set).
VerifyResult ReadEntryData(const ByteSource& bytes, const LayoutEntry& entry, const DataReader::Output& output,
                           const VerifyProgress& progress = {}, const NameText& nameText = {});

}  // namespace zindrel
