/*
 * Streams the mended archive front to back in one pass: the written entries with their data, the
 * central headers, then the end records. Nothing sent is revisited, so the header builders take
 * CRC, sizes and offset from the plan, and WriteRepaired checks offsets and decoded data against
 * it as they pass. The running r.size is both the result's byte count and the current output
 * offset, from which the directory's place and length are derived. The first failure ends the run
 * and leaves the sink with a partial archive.
 */
#include "repair/RepairWriter.h"

#include <algorithm>
#include <array>

#include "analysis/DataVerify.h"
#include "analysis/ZipRecords.h"

namespace zindrel {

namespace {

// In a 32-bit field this value means "look in the ZIP64 block", so a number equal to it cannot be
// stored plainly either; hence the tests with >= rather than >.
constexpr std::uint64_t kMark32 = kZip64Marker32;
constexpr std::size_t kCopyPiece = 256 * 1024;
constexpr std::uint16_t kZip64Version = 45;

class Bytes {
 public:
  // Little-endian, as ZIP requires: 0x1234 goes out as 34 12. Higher bits are dropped silently, so
  // callers must pass values that fit or have been replaced by a marker.
  void U16(std::uint64_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint64_t v) {
    U16(v & 0xFFFF);
    U16((v >> 16) & 0xFFFF);
  }
  void U64(std::uint64_t v) {
    U32(v & 0xFFFFFFFF);
    U32(v >> 32);
  }
  void Put(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void Put(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void Put(const std::array<std::uint8_t, 4>& sig) { out_.insert(out_.end(), sig.begin(), sig.end()); }
  std::vector<std::uint8_t>& bytes() { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

bool LocalZip64(const RepairEntry& e) { return e.compressed >= kMark32 || e.uncompressed >= kMark32; }
// Only the central header holds an offset. A 10-byte entry at offset 5,000,000,000 thus has a
// classic local header but a central one with a 12-byte ZIP64 block: 4 bytes of id and length, 8
// of offset.
bool CentralZip64(const RepairEntry& e) { return LocalZip64(e) || e.newOffset >= kMark32; }

}  // namespace

std::vector<std::uint8_t> LocalHeaderBytes(const RepairEntry& e) {
  const bool zip64 = LocalZip64(e);
  Bytes b;
  b.Put(kLocalSignature);
  // Raises the version to what ZIP64 needs, but keeps a higher one the entry already asks for.
  b.U16(zip64 ? std::max(e.versionNeeded, kZip64Version) : e.versionNeeded);
  b.U16(e.flags);
  b.U16(e.method);
  b.U16(e.time);
  b.U16(e.date);
  b.U32(e.crc);
  // A local ZIP64 block holds both sizes, and the header marks both.
  b.U32(zip64 ? kMark32 : e.compressed);
  b.U32(zip64 ? kMark32 : e.uncompressed);
  b.U16(e.name.size());
  // The 20 bytes are id (2), length (2) and two sizes of 8; this must match the block appended
  // below or readers lose the start of the data.
  b.U16(e.localExtra.size() + (zip64 ? 20 : 0));
  b.Put(e.name);
  b.Put(e.localExtra);
  if (zip64) {
    b.U16(kZip64ExtraId);
    b.U16(16);
    // Uncompressed comes first here, the reverse of the header's own size fields.
    b.U64(e.uncompressed);
    b.U64(e.compressed);
  }
  return std::move(b.bytes());
}

std::vector<std::uint8_t> CentralHeaderBytes(const RepairEntry& e) {
  const bool bigU = e.uncompressed >= kMark32, bigC = e.compressed >= kMark32, bigO = e.newOffset >= kMark32;
  // Each true flag counts as 1: a large uncompressed size and a large offset give 16, and the
  // extra field grows by 20 with the block's own header.
  const std::size_t block = 8 * (bigU + bigC + bigO);
  Bytes b;
  b.Put(kCentralSignature);
  b.U16(e.versionMadeBy);
  b.U16(CentralZip64(e) ? std::max(e.versionNeeded, kZip64Version) : e.versionNeeded);
  b.U16(e.flags);
  b.U16(e.method);
  b.U16(e.time);
  b.U16(e.date);
  b.U32(e.crc);
  b.U32(bigC ? kMark32 : e.compressed);
  b.U32(bigU ? kMark32 : e.uncompressed);
  b.U16(e.name.size());
  b.U16(e.centralExtra.size() + (block ? 4 + block : 0));
  b.U16(e.comment.size());
  b.U16(0);  // the disk it starts on: there is only one
  b.U16(e.internalAttributes);
  b.U32(e.externalAttributes);
  b.U32(bigO ? kMark32 : e.newOffset);
  b.Put(e.name);
  b.Put(e.centralExtra);
  if (block) {
    // Only the saturated values, in this order.
    b.U16(kZip64ExtraId);
    b.U16(block);
    if (bigU) b.U64(e.uncompressed);
    if (bigC) b.U64(e.compressed);
    if (bigO) b.U64(e.newOffset);
  }
  b.Put(e.comment);
  return std::move(b.bytes());
}

WriteResult WriteRepaired(const ByteSource& input, const RepairPlan& plan, ByteSink& out,
                          const RepairProgress& progress) {
  WriteResult r;
  if (plan.stopped) {
    r.end = WriteEnd::Stopped;
    return r;
  }
  // Progress is measured in input data bytes, so headers and descriptors do not move it, and total
  // and done stay comparable even where data is decoded.
  std::uint64_t total = 0;
  for (const RepairEntry& e : plan.entries) {
    if (e.Written()) total = SaturatingAdd(total, e.sourceDataLength);
  }
  std::uint64_t done = 0;
  auto put = [&](std::span<const std::uint8_t> bytes) {
    if (!out.Write(bytes)) return false;
    // Counted only once the sink has accepted the bytes, so after a refusal r.size still tells
    // what went through.
    r.size += bytes.size();
    return true;
  };
  auto fail = [&](WriteEnd end) {
    r.end = end;
    return r;
  };

  DataReader reader(input);
  std::vector<std::uint8_t> piece;
  for (const RepairEntry& e : plan.entries) {
    if (!e.Written()) continue;
    // The central header will record newOffset; if the output has drifted from the plan, it would
    // point to the wrong place, so stop before this entry starts.
    if (r.size != e.newOffset) return fail(WriteEnd::InputChanged);
    if (!put(LocalHeaderBytes(e))) return fail(WriteEnd::SinkFailed);
    if (e.inflate) {
      // Written stored: what the input's compressed bytes decode to, of any
      // method the plan verified.
      bool sinkFailed = false;
      // The limit is one byte above the expected size so that excess shows: for 1,000 expected
      // bytes, a longer stream ends at 1,001 and fails the check below instead of passing as
      // complete.
      const DataReading d = reader.Read(e.sourceDataStart,
                                        {.method = e.sourceMethod,
                                         .recorded = e.sourceDataLength,
                                         .flags = e.flags,
                                         .uncompressed = e.uncompressed,
                                         .outputLimit = SaturatingAdd(e.uncompressed, 1)},
                                        {},
                                        [&](std::span<const std::uint8_t> bytes) {
                                          sinkFailed = !put(bytes);
                                          return !sinkFailed;
                                        });
      // Must be tested first: a refused write also cuts the reading short, and would otherwise be
      // reported as changed input.
      if (sinkFailed) return fail(WriteEnd::SinkFailed);
      // The decoded bytes have already reached the sink by now, so a mismatch can only fail the
      // whole output, not withhold the entry.
      if (d.end != DataEnd::Complete || d.crc != e.crc || d.produced != e.uncompressed) {
        return fail(WriteEnd::InputChanged);
      }
    } else {
      piece.resize(kCopyPiece);
      std::uint64_t copied = 0;
      while (copied < e.sourceDataLength) {
        // The last piece takes the remainder: 600,000 bytes go as 262,144, 262,144 and 75,712.
        // Memory stays bounded whatever the entry's size.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, e.sourceDataLength - copied));
        if (!ReadExact(input, e.sourceDataStart + copied, std::span(piece.data(), want))) {
          return fail(WriteEnd::InputChanged);
        }
        if (!put(std::span(piece.data(), want))) return fail(WriteEnd::SinkFailed);
        copied += want;
        if (progress && !progress(done + copied, total)) return fail(WriteEnd::Stopped);
      }
    }
    if (e.descriptorLength != 0) {
      // As the input holds it: its values are the headers' already.
      const std::size_t want = e.descriptorLength;
      // The decoding branch never sizes the buffer, so it may still be empty here; the max avoids
      // shrinking one the copying branch has grown.
      piece.resize(std::max(piece.size(), want));
      if (!ReadExact(input, e.sourceDataStart + e.sourceDataLength, std::span(piece.data(), want))) {
        return fail(WriteEnd::InputChanged);
      }
      if (!put(std::span(piece.data(), want))) return fail(WriteEnd::SinkFailed);
    }
    done += e.sourceDataLength;
    // Gives decoded and empty entries their one progress call and chance to stop; for copied data
    // it repeats the last piece's figure.
    if (progress && !progress(done, total)) return fail(WriteEnd::Stopped);
  }

  const std::uint64_t directoryAt = r.size;
  std::uint64_t count = 0;
  // Readers look for a ZIP64 locator in the 20 bytes right before the end
  // record, and a central header is never shorter, so those bytes are the
  // last header's tail.
  bool endsLikeALocator = false;
  for (const RepairEntry& e : plan.entries) {
    if (!e.Written()) continue;
    const std::vector<std::uint8_t> header = CentralHeaderBytes(e);
    if (!put(header)) return fail(WriteEnd::SinkFailed);
    // Overwritten on each pass, so what remains after the loop speaks of the last header alone.
    // With no written entries it stays false.
    endsLikeALocator = std::equal(kZip64LocatorSignature.begin(), kZip64LocatorSignature.end(),
                                  header.end() - kZip64LocatorLen);
    ++count;
  }
  const std::uint64_t directorySize = r.size - directoryAt;
  // A name or comment that ends in a locator's signature and 16 more bytes
  // would be taken for one: Python's zipfile then refuses the copy as a
  // multi-disk archive. A real ZIP64 end record and locator settle it.
  const bool zip64 = count >= kZip64Marker16 || directoryAt >= kMark32 || directorySize >= kMark32 || endsLikeALocator;
  Bytes tail;
  if (zip64) {
    // Taken before the tail is sent, while r.size is still the offset where the ZIP64 end record
    // will begin; the locator needs exactly that.
    const std::uint64_t zip64At = r.size;
    tail.Put(kZip64EndSignature);
    // The length field leaves out the signature (4) and itself (8): the 56-byte record states 44.
    tail.U64(kZip64EndLen - 12);
    tail.U16(kZip64Version);
    tail.U16(kZip64Version);
    tail.U32(0);
    tail.U32(0);
    tail.U64(count);
    tail.U64(count);
    tail.U64(directorySize);
    tail.U64(directoryAt);
    tail.Put(kZip64LocatorSignature);
    tail.U32(0);
    tail.U64(zip64At);
    tail.U32(1);
  }
  tail.Put(kEndSignature);
  tail.U16(0);
  tail.U16(0);
  // Each classic field saturates on its own. 70,000 entries appear as 65,535 here, with the true
  // count in the ZIP64 record; when only the locator lookalike called for ZIP64, these fields keep
  // their real values.
  tail.U16(std::min<std::uint64_t>(count, kZip64Marker16));
  tail.U16(std::min<std::uint64_t>(count, kZip64Marker16));
  tail.U32(std::min<std::uint64_t>(directorySize, kMark32));
  tail.U32(std::min<std::uint64_t>(directoryAt, kMark32));
  tail.U16(plan.comment.size());
  tail.Put(plan.comment);
  if (!put(tail.bytes())) return fail(WriteEnd::SinkFailed);
  return r;
}

}  // namespace zindrel
