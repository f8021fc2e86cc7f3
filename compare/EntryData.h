// An entry's data, decoded piece by piece as it is read.
//
// The content layer reads every entry of both sides and a part may be
// gigabytes, so nothing is decoded whole: a reader holds one piece of input
// and its decoder's state, and hands out what the caller has room for. It
// pulls through the same decoders as verification, so every method that
// verifies also compares.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "analysis/ByteSource.h"
#include "analysis/DataVerify.h"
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
    Method,         // a method the decoders do not know
    Failed,         // the decoder refused the bytes; message() says why
    Truncated,      // the recorded bytes end mid-stream and nothing after them ends it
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
  std::uint64_t produced() const { return pull_ ? pull_->reading().produced : 0; }
  std::uint32_t crc() const { return pull_ ? pull_->reading().crc : 0; }
  // Compressed bytes taken so far, for progress.
  std::uint64_t consumed() const { return pull_ ? pull_->reading().consumed : 0; }

 private:
  Status status_ = Status::Reading;
  std::string message_;
  std::unique_ptr<DataPull> pull_;
};

}  // namespace zindrel
