#include "extraction/RecordWriter.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zindrel {

namespace {

// Kernel copies move no bytes through us, so their pieces can be large; a
// piece still ends often enough for progress and a stop request.
constexpr std::uint64_t kKernelPiece = 64ull << 20;
// Reading and writing ourselves: a few MiB at a time, whatever the record's size.
constexpr std::size_t kBufferPiece = 4u << 20;
// Records up to this size are read and written, not copied in the kernel.
constexpr std::uint64_t kSmallRecord = 64u << 10;
// Below this a record is copied straight; above it holes in a sparse source
// are skipped and left as holes, which read back as the same zero bytes.
constexpr std::uint64_t kSparseFrom = 1ull << 20;

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

// The output path's pieces below the destination, and where each lies in
// its native text. Every folder of a plan is a beginning of the output path,
// so its pieces are the first few of these: an entry name of 60,000 bytes is
// 30,000 folders deep, and cutting each folder into pieces of its own took
// minutes.
struct OutputPieces {
  std::string native;  // the output path below the destination, as the file system sees it
  std::vector<std::string> pieces;
  std::vector<std::size_t> begins, ends;  // of each piece in native
  std::size_t firstParent = SIZE_MAX;     // the index of the first "..", if any
};

OutputPieces CutOutput(const ExtractionPlan& plan) {
  OutputPieces out;
  out.native = NativeBelow(plan, plan.OutputPath.size());
  out.pieces = NativePieces(out.native);
  // Find the pieces again where they lie, skipping those NativePieces drops.
  std::size_t at = 0;
  for (std::size_t i = 0; i < out.pieces.size(); ++i) {
    for (;;) {
      const std::size_t end = std::min(out.native.find_first_of(kSeparators, at), out.native.size());
      const std::string_view piece = std::string_view(out.native).substr(at, end - at);
      const std::size_t begin = at;
      at = end + 1;
      if (piece.empty() || piece == ".") continue;
      out.begins.push_back(begin);
      out.ends.push_back(end);
      break;
    }
    if (out.firstParent == SIZE_MAX && out.pieces[i] == "..") out.firstParent = i;
  }
  return out;
}

// How many of the output's first pieces make up the folder that is the
// output path's first folderLength bytes; nothing when that ends inside a
// piece or lies above the destination.
std::optional<std::size_t> FolderDepth(const ExtractionPlan& plan, const OutputPieces& output,
                                       std::size_t folderLength) {
  if (folderLength < plan.DestLength || folderLength > plan.OutputPath.size()) return std::nullopt;
  // Past a zero byte the file system sees nothing, in the folder as in the output.
  const std::size_t length = std::min(folderLength - plan.DestLength, output.native.size());
  const std::size_t depth =
      static_cast<std::size_t>(std::upper_bound(output.ends.begin(), output.ends.end(), length) - output.ends.begin());
  if (depth < output.pieces.size() && output.begins[depth] < length) return std::nullopt;
  return depth;
}

// Writes all of bytes at offset, going on after short writes.
std::error_code WriteAll(OutputFile& out, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    std::size_t written = 0;
    if (std::error_code ec = out.WriteAt(offset, bytes, written)) return ec;
    // A write that takes nothing and says nothing would loop forever.
    if (written == 0) return std::make_error_code(std::errc::io_error);
    bytes = bytes.subspan(written);
    offset += written;
  }
  return {};
}

WriteOutcome CopyRecord(OutputFile& out, SourceFile& source, std::uint64_t start, std::uint64_t count,
                        const CopyProgress& progress) {
  const auto fits = [&](std::uint64_t size) { return start <= size && size - start >= count; };
  std::uint64_t size = 0;
  if (std::error_code ec = source.Size(size)) return {WriteStatus::ReadFailed, ec};
  if (!fits(size)) {
    // The file may have grown since it was opened.
    if (std::error_code ec = source.Refresh()) return {WriteStatus::ReadFailed, ec};
    if (std::error_code ec = source.Size(size)) return {WriteStatus::ReadFailed, ec};
    if (!fits(size)) return {WriteStatus::RangeBeyondEnd, {}};
  }

  const bool sparse = count >= kSparseFrom;
  // A kernel copy costs more to set up than a small record takes to read
  // and write; most records of an Office document are small.
  bool inKernel = count > kSmallRecord;
  bool skippedHoles = false;
  std::vector<std::uint8_t> buffer;
  std::uint64_t done = 0;
  while (done < count) {
    if (!progress(done)) return {WriteStatus::Stopped, {}};
    const std::uint64_t at = start + done;
    std::uint64_t piece = count - done;
    if (sparse) {
      const std::uint64_t data = source.DataFrom(at);
      if (data > at) {
        const std::uint64_t hole = std::min(data - at, count - done);
        done += hole;
        skippedHoles = true;
        continue;
      }
      const std::uint64_t dataEnd = source.DataEnd(at);
      if (dataEnd > at) piece = std::min(piece, dataEnd - at);
    }

    if (inKernel) {
      std::uint64_t copied = 0;
      const std::error_code ec = out.CopyFrom(source, at, done, std::min(piece, kKernelPiece), copied);
      if (ec != std::errc::function_not_supported) {
        if (ec) return {WriteStatus::WriteFailed, ec};
        if (copied == 0) return {WriteStatus::ShortSource, {}};
        done += copied;
        continue;
      }
      inKernel = false;  // for the rest of this record, and this piece too
    }

    piece = std::min<std::uint64_t>(piece, kBufferPiece);
    if (buffer.size() < piece) buffer.resize(static_cast<std::size_t>(piece));
    std::size_t got = 0;
    if (std::error_code ec = source.ReadAt(at, std::span(buffer.data(), static_cast<std::size_t>(piece)), got)) {
      return {WriteStatus::ReadFailed, ec};
    }
    if (got == 0) return {WriteStatus::ShortSource, {}};
    if (std::error_code ec = WriteAll(out, done, std::span<const std::uint8_t>(buffer.data(), got))) {
      return {WriteStatus::WriteFailed, ec};
    }
    done += got;
  }
  // A hole at the record's end was skipped, not written: the length says it.
  if (skippedHoles) {
    if (std::error_code ec = out.SetLength(count)) return {WriteStatus::WriteFailed, ec};
  }
  progress(count);
  return {WriteStatus::Written, {}};
}

}  // namespace

WriteOutcome WritePlan(Destination& destination, const ExtractionPlan& plan, SourceFile& source,
                       const CopyProgress& progress) {
  // The destination itself is neither looked at nor made; a folder that
  // would lie above it is not made either. Outcomes are not looked at: a
  // missing folder shows when its file cannot be created.
  const OutputPieces output = CutOutput(plan);
  std::vector<std::size_t> depths;
  for (const std::size_t length : plan.FolderLengths) {
    const std::optional<std::size_t> depth = FolderDepth(plan, output, length);
    if (depth && *depth != 0 && *depth <= output.firstParent) depths.push_back(*depth);
  }
  if (!depths.empty()) destination.MakeFolders(output.pieces, depths);

  // Only a zero byte in the name can get here with a "..": the file system
  // would then see a path that ends in a step up.
  if (output.pieces.empty() || output.firstParent != SIZE_MAX) {
    return {WriteStatus::CannotCreate, FileError::LeadsOutside};
  }
  const std::string& name = output.pieces.back();
  const std::span<const std::string> folder = std::span(output.pieces).first(output.pieces.size() - 1);

  std::unique_ptr<OutputFile> out;
  if (std::error_code ec = destination.CreateFile(folder, name, out)) {
    return {WriteStatus::CannotCreate, ec};
  }
  // Emptying the file would destroy the very bytes about to be copied.
  if (out->SameFileAs(source)) {
    return {WriteStatus::CannotCreate, FileError::IsTheSource};
  }
  if (std::error_code ec = out->SetLength(0)) return {WriteStatus::CannotCreate, ec};

  WriteOutcome outcome;
  try {
    outcome = CopyRecord(*out, source, plan.Start, plan.ByteCount, progress);
  } catch (...) {
    out->Remove();
    throw;
  }
  if (outcome.status == WriteStatus::Stopped) {
    out->Remove();
  } else if (outcome.status != WriteStatus::Written) {
    // Part of a record must never stand under its name as if it were all
    // of it: when the file cannot be emptied, it goes.
    if (out->SetLength(0)) out->Remove();
  }
  return outcome;
}

}  // namespace zindrel
