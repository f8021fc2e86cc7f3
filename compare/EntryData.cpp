/*
 * Decodes one entry piece by piece, or refuses it at construction when its headers already rule
 * that out. Status leaves Reading once, either there or in the Read that meets the decoder's end,
 * and then stays fixed.
 */
#include "compare/EntryData.h"

#include "analysis/ZipRecords.h"

namespace zindrel {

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

// The first obstacle wins: an encrypted entry with an unknown method gets Encrypted, not Method. A
// refused entry leaves pull_ null.
EntryReader::EntryReader(const ByteSource& archive, const EntryData& data) {
  if (!data.located) {
    status_ = Status::NoLocalHeader;
  } else if (data.encrypted || (data.flags & kFlagStrongEncryption) != 0) {
    status_ = Status::Encrypted;
  } else if (!MethodReadable(data.method)) {
    status_ = Status::Method;
  } else {
    pull_ = std::make_unique<DataPull>(
        archive, data.start,
        DataShape{.method = data.method, .recorded = data.compressed, .flags = data.flags, .uncompressed = data.uncompressed});
  }
}

EntryReader::~EntryReader() = default;

std::size_t EntryReader::Read(std::span<std::uint8_t> out) {
  // The status test also guards pull_, which is set whenever status is Reading. An empty span
  // returns 0 without moving the status.
  if (status_ != Status::Reading || out.empty()) return 0;
  const std::size_t n = pull_->Read(out);
  // The final status can arrive together with the last n bytes, so a failed status does not mean
  // this call returned nothing.
  if (pull_->ended()) {
    const DataReading& r = pull_->reading();
    switch (r.end) {
      case DataEnd::Complete: status_ = Status::Complete; break;
      case DataEnd::Truncated: status_ = Status::Truncated; break;
      case DataEnd::Unavailable: status_ = Status::PastEnd; break;
      case DataEnd::TooMuchMemory:
        status_ = Status::Failed;
        message_ = "the stream asks for " + std::to_string(r.needed) + " bytes of memory";
        break;
      default:
        status_ = Status::Failed;
        message_ = r.reason;
        break;
    }
  }
  return n;
}

}  // namespace zindrel
