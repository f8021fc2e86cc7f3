// An entry's data, inflated piece by piece as it is read.
//
// The content layer reads every entry of both sides and a part may be
// gigabytes, so nothing is ever inflated whole: a reader holds one piece of
// compressed input and zlib's window, and hands out what the caller has room
// for. Like the rest of the core it reads through a ByteSource.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "analysis/ByteSource.h"
#include "analysis/ResultRow.h"
#include "package/Package.h"

namespace zindrel {

// Where an entry's data lies and how it is stored: the package layer's
// description, which check and the comparison share.
using EntryData = package::PartData;
using package::LocateData;

class EntryReader {
 public:
  enum class Status : std::uint8_t {
    Reading,
    Complete,       // all of it read: the stored bytes, or the deflate stream to its end
    NoLocalHeader,  // the data's start is unknown
    Encrypted,
    Method,         // neither stored nor deflated
    Failed,         // zlib refused the bytes; message() says why
    Truncated,      // the recorded bytes end before the deflate stream does
    PastEnd,        // the file ends before the recorded bytes do
  };
  // "reading", "complete", "no-local-header", "encrypted", "method",
  // "inflate-failed", "truncated", "past-end".
  static std::string_view StatusCode(Status status);

  EntryReader(const ByteSource& archive, const EntryData& data);
  ~EntryReader();
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  // Fills out with the next bytes of the entry and returns how many; 0 once
  // the data has ended, well or not (status() says which).
  std::size_t Read(std::span<std::uint8_t> out);

  Status status() const { return status_; }
  bool failed() const { return status_ != Status::Reading && status_ != Status::Complete; }
  const std::string& message() const { return message_; }
  std::uint64_t produced() const { return produced_; }
  std::uint32_t crc() const { return crc_; }
  // Compressed bytes taken so far, for progress.
  std::uint64_t consumed() const { return consumed_; }

 private:
  struct Inflater;
  std::size_t ReadStored(std::span<std::uint8_t> out);
  std::size_t Inflate(std::span<std::uint8_t> out);
  // Up to want compressed bytes from where reading stands, never asking the
  // archive for bytes past its end: a cut-off entry ends short here.
  std::size_t ReadCompressed(std::span<std::uint8_t> out, std::uint64_t want);

  const ByteSource& archive_;
  EntryData data_;
  Status status_ = Status::Reading;
  std::string message_;
  std::uint64_t consumed_ = 0;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  std::unique_ptr<Inflater> inflater_;
};

}  // namespace zindrel
