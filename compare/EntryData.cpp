#include "compare/EntryData.h"

#include "analysis/Zip64Values.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "analysis/RecordFields.h"
#include "analysis/ZipRecords.h"
#include "analysis/Zip64Values.h"

namespace zindrel {

namespace {

// Big enough that a read costs little next to inflating it.
constexpr std::size_t kInPiece = 128 * 1024;

std::uint32_t CrcUpdate(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  // zlib takes lengths as uInt; a piece never comes near that.
  return static_cast<std::uint32_t>(::crc32(crc, p, static_cast<uInt>(n)));
}

}  // namespace

struct EntryReader::Inflater {
  z_stream z{};
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(kInPiece);
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
};

std::string_view EntryReader::StatusCode(Status status) {
  switch (status) {
    case Status::Reading: return "reading";
    case Status::Complete: return "complete";
    case Status::NoLocalHeader: return "no-local-header";
    case Status::Encrypted: return "encrypted";
    case Status::Method: return "method";
    case Status::Failed: return "inflate-failed";
    case Status::Truncated: return "truncated";
    case Status::PastEnd: return "past-end";
  }
  return "unknown";
}

EntryReader::EntryReader(const ByteSource& archive, const EntryData& data) : archive_(archive), data_(data) {
  if (!data_.located) {
    status_ = Status::NoLocalHeader;
  } else if (data_.encrypted) {
    status_ = Status::Encrypted;
  } else if (data_.method != kMethodStored && data_.method != kMethodDeflated) {
    status_ = Status::Method;
  } else if (data_.method == kMethodDeflated) {
    inflater_ = std::make_unique<Inflater>();
    if (inflateInit2(&inflater_->z, -MAX_WBITS) != Z_OK) {
      status_ = Status::Failed;
      message_ = "zlib could not start";
    } else {
      inflater_->ready = true;
    }
  }
}

EntryReader::~EntryReader() = default;

std::size_t EntryReader::Read(std::span<std::uint8_t> out) {
  if (status_ != Status::Reading || out.empty()) return 0;
  const std::size_t n = data_.method == kMethodStored ? ReadStored(out) : Inflate(out);
  produced_ += n;
  crc_ = CrcUpdate(crc_, out.data(), n);
  return n;
}

std::size_t EntryReader::ReadStored(std::span<std::uint8_t> out) {
  const std::uint64_t left = data_.compressed - consumed_;
  if (left == 0) {
    status_ = Status::Complete;
    return 0;
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, out.size()));
  const std::size_t got = ReadCompressed(out, want);
  consumed_ += got;
  if (got < want) status_ = Status::PastEnd;
  else if (consumed_ == data_.compressed) status_ = Status::Complete;
  return got;
}

std::size_t EntryReader::ReadCompressed(std::span<std::uint8_t> out, std::uint64_t want) {
  if (data_.start > UINT64_MAX - consumed_) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want, out.size()));
  return ReadAvailable(archive_, data_.start + consumed_, out.first(n));
}

std::size_t EntryReader::Inflate(std::span<std::uint8_t> out) {
  z_stream& z = inflater_->z;
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT32_MAX));
  const uInt room = z.avail_out;
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      const std::uint64_t left = data_.compressed - consumed_;
      if (left == 0) {
        status_ = Status::Truncated;
        break;
      }
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, inflater_->in.size()));
      const std::size_t got = ReadCompressed(inflater_->in, want);
      if (got == 0) {
        status_ = Status::PastEnd;
        break;
      }
      consumed_ += got;
      z.next_in = inflater_->in.data();
      z.avail_in = static_cast<uInt>(got);
    }
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      status_ = Status::Complete;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      status_ = Status::Failed;
      message_ = z.msg != nullptr ? z.msg : "error " + std::to_string(rc);
      break;
    }
    if (rc == Z_BUF_ERROR && z.avail_in > 0 && z.avail_out > 0) {
      // No progress with both input and room: the stream is stuck.
      status_ = Status::Failed;
      message_ = "no progress";
      break;
    }
  }
  return room - z.avail_out;
}

}  // namespace zindrel
