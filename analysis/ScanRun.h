// One analysis run over a list of files, independent of where its results go.
//
// The window's scan worker and the command line both drive this run; they
// differ only in their sink. The run itself opens nothing: a FileOpener turns
// a path into bytes, so the whole run also works on in-memory files.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/EndRecord.h"
#include "analysis/Messages.h"
#include "analysis/ResultRow.h"

namespace zindrel {

enum class FileOutcome : std::uint8_t {
  Ok,                 // every entry walked (an archive of zero entries included)
  Empty,              // a file of zero bytes
  NoEndRecord,        // no end-of-central-directory signature
  // The file ends inside the end record, before the entry count or the
  // directory offset: there is nothing to walk from.
  EndRecordTruncated,
  LoadFailed,         // the file could not be opened or read
  CentralUnreadable,  // an entry step ran past the end of the bytes
  LocalUnreadable,    // a local step ran past the end of the bytes
  Stopped,            // the user asked the run to stop
};

// "ok", "empty", "no-end-record", "end-record-truncated", "load-failed",
// "central-unreadable", "local-unreadable", "stopped".
std::string_view OutcomeName(FileOutcome outcome);

struct OpenResult {
  std::unique_ptr<ByteSource> bytes;  // null when the file could not be opened
  std::string reason;                 // why not, for the command line's stderr
  std::error_code error;              // why not, for the window to say in its words
};

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  virtual OpenResult Open(const std::string& path) = 0;
};

// Opens, whatever the path, the bytes it was given: so that a file already
// open is listed from the very bytes the caller goes on to read.
class OpenedBytesOpener final : public FileOpener {
 public:
  explicit OpenedBytesOpener(const ByteSource& bytes) : bytes_(bytes) {}
  OpenResult Open(const std::string&) override { return {std::make_unique<BorrowedByteSource>(bytes_), "", {}}; }

 private:
  const ByteSource& bytes_;
};

enum class ScanFailure : std::uint8_t {
  LoadFailed,         // the file could not be opened or read
  CentralUnreadable,  // an entry's central header runs past the end of the file
  LocalUnreadable,    // the local header an entry points to does
  CentralNotListed,   // a row was decoded but could not be handed over
  LocalNotListed,
};

inline constexpr std::array kScanFailures = {ScanFailure::LoadFailed, ScanFailure::CentralUnreadable,
                                             ScanFailure::LocalUnreadable, ScanFailure::CentralNotListed,
                                             ScanFailure::LocalNotListed};

// "load-failed", "central-unreadable", "local-unreadable",
// "central-not-listed", "local-not-listed".
std::string_view ScanFailureName(ScanFailure failure);

// The box a failure is told in: loading, or which header could not be decoded.
MessageCode MessageOf(ScanFailure failure);

// A failure the user must be told about, as values: the box is
// MessageOf(failure); where it happened goes with it.
struct ScanError {
  ScanFailure failure = ScanFailure::LoadFailed;
  std::error_code error;     // LoadFailed: the system's reason
  std::string reason;        // LoadFailed: the opener's account of it, when it gave one
  std::uint64_t entry = 0;   // counted from 1: the entry the walk was on
  std::uint64_t offset = 0;  // where the header that failed was looked for
};

// Receives everything a run produces, in the order the run produces it.
// Progress minimums are always 0, so only maximums and positions are passed.
class ScanSink {
 public:
  virtual ~ScanSink() = default;
  virtual void SetFileRange(std::uint64_t max) = 0;      // outer bar: files
  virtual void SetFilePosition(std::uint64_t pos) = 0;
  virtual void SetRecordRange(std::uint64_t max) = 0;    // inner bar: bytes, then entries
  virtual void SetRecordPosition(std::uint64_t pos) = 0;
  virtual void FileStarted(std::size_t index, const std::string& path) = 0;
  virtual void MemoLine(const SummaryLine& line) = 0;
  // A failure thrown from here counts as a failure of the step that produced
  // the row, as if the row could not be decoded.
  virtual void AddRow(ResultRow&& row) = 0;
  virtual void ShowError(const ScanError& error) = 0;
  virtual void FileFinished(std::size_t index, FileOutcome outcome) = 0;
  virtual bool StopRequested() { return false; }
};

// A sink for a run whose rows are all that is wanted: every other report is
// let go. Give AddRow, and whatever else is wanted after all.
class RowsOnlySink : public ScanSink {
 public:
  void SetFileRange(std::uint64_t) override {}
  void SetFilePosition(std::uint64_t) override {}
  void SetRecordRange(std::uint64_t) override {}
  void SetRecordPosition(std::uint64_t) override {}
  void FileStarted(std::size_t, const std::string&) override {}
  void MemoLine(const SummaryLine&) override {}
  void ShowError(const ScanError&) override {}
  void FileFinished(std::size_t, FileOutcome) override {}
};

// Analyses the files in order. A file that fails ends only itself; the run
// goes on with the next one. Returns one outcome per file reached.
std::vector<FileOutcome> RunScan(const std::vector<std::string>& paths, FileOpener& opener,
                                 ScanSink& sink);

}  // namespace zindrel
