#include "analysis/ScanRun.h"

#include "analysis/EndRecord.h"
#include "analysis/Mismatch.h"
#include "analysis/RowBuilders.h"

namespace zindrel {

std::string_view OutcomeName(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::Ok: return "ok";
    case FileOutcome::Empty: return "empty";
    case FileOutcome::NoEndRecord: return "no-end-record";
    case FileOutcome::EndRecordTruncated: return "end-record-truncated";
    case FileOutcome::LoadFailed: return "load-failed";
    case FileOutcome::CentralUnreadable: return "central-unreadable";
    case FileOutcome::LocalUnreadable: return "local-unreadable";
    case FileOutcome::Stopped: return "stopped";
  }
  return "unknown";
}

std::string_view ScanFailureName(ScanFailure failure) {
  switch (failure) {
    case ScanFailure::LoadFailed: return "load-failed";
    case ScanFailure::CentralUnreadable: return "central-unreadable";
    case ScanFailure::LocalUnreadable: return "local-unreadable";
    case ScanFailure::CentralNotListed: return "central-not-listed";
    case ScanFailure::LocalNotListed: return "local-not-listed";
  }
  return "unknown";
}

MessageCode MessageOf(ScanFailure failure) {
  switch (failure) {
    case ScanFailure::LoadFailed: return MessageCode::LoadFailed;
    case ScanFailure::CentralUnreadable:
    case ScanFailure::CentralNotListed: return MessageCode::CentralUnreadable;
    case ScanFailure::LocalUnreadable:
    case ScanFailure::LocalNotListed: return MessageCode::LocalUnreadable;
  }
  return MessageCode::LoadFailed;
}

namespace {

ScanError At(ScanFailure failure, std::uint64_t entry, std::uint64_t offset) {
  return {failure, {}, {}, entry, offset};
}

// Walks one file's entries. Returns how the file ended. With ZIP64 the
// count may be anything up to 2^64 - 1; every step either reads at least 46
// bytes further on or ends the walk, so the file's length bounds it.
FileOutcome WalkEntries(const ByteSource& bytes, std::uint32_t file, std::uint64_t count,
                        std::uint64_t offset, ScanSink& sink) {
  sink.SetRecordRange(count == 0 ? 0 : count - 1u);
  std::uint32_t serial = 0;
  for (std::uint64_t j = 0; j < count; ++j) {
    if (sink.StopRequested()) return FileOutcome::Stopped;
    sink.SetRecordPosition(j);

    CentralStep central = BuildCentralRow(bytes, offset, serial + 1);
    if (central.status == DecodeStatus::Unreadable) {
      sink.ShowError(At(ScanFailure::CentralUnreadable, j + 1u, offset));
      return FileOutcome::CentralUnreadable;
    }
    const std::uint64_t centralOffset = offset;
    offset = central.nextOffset;
    if (central.status == DecodeStatus::NotAHeader) continue;

    ++serial;
    const std::uint64_t localOffset = central.localHeaderOffset;
    // The local header is read before the central row goes to the list,
    // while the central row is still here to be compared with; what the
    // sink sees stays in the same order.
    LocalStep local = BuildLocalRow(bytes, localOffset);
    if (local.status == DecodeStatus::Row) local.row.setMismatches(LocalMismatches(central.row, local.row));
    central.row.setSource(file);
    try {
      sink.AddRow(std::move(central.row));
    } catch (...) {
      sink.ShowError(At(ScanFailure::CentralNotListed, j + 1u, centralOffset));
      return FileOutcome::CentralUnreadable;
    }

    if (local.status == DecodeStatus::Unreadable) {
      sink.ShowError(At(ScanFailure::LocalUnreadable, j + 1u, localOffset));
      return FileOutcome::LocalUnreadable;
    }
    if (local.status == DecodeStatus::NotAHeader) continue;
    local.row.setSource(file);
    try {
      sink.AddRow(std::move(local.row));
    } catch (...) {
      sink.ShowError(At(ScanFailure::LocalNotListed, j + 1u, localOffset));
      return FileOutcome::LocalUnreadable;
    }
  }
  return FileOutcome::Ok;
}

}  // namespace

std::vector<FileOutcome> RunScan(const std::vector<std::string>& paths, FileOpener& opener,
                                 ScanSink& sink) {
  std::vector<FileOutcome> outcomes;
  const std::size_t n = paths.size();
  if (n >= 2) {
    sink.SetFileRange(n - 1);
  } else {
    sink.SetRecordRange(0);
  }

  for (std::size_t i = 0; i < n; ++i) {
    if (sink.StopRequested()) break;
    const std::string& path = paths[i];
    sink.SetFilePosition(i);
    sink.FileStarted(i, path);

    FileOutcome outcome = FileOutcome::Ok;
    OpenResult opened = opener.Open(path);
    if (!opened.bytes) {
      sink.ShowError({ScanFailure::LoadFailed, opened.error, opened.reason, 0, 0});
      outcome = FileOutcome::LoadFailed;
    } else {
      const ByteSource& bytes = *opened.bytes;
      const std::uint64_t size = bytes.Size();
      sink.SetRecordRange(size == 0 ? 0 : size - 1);
      Summary summary = BuildSummaryLines(path, bytes);
      for (const SummaryLine& line : summary.lines) sink.MemoLine(line);
      if (!summary.endOffset) {
        outcome = size == 0 ? FileOutcome::Empty : FileOutcome::NoEndRecord;
      } else if (!summary.directory.Walkable()) {
        outcome = FileOutcome::EndRecordTruncated;
      } else {
        outcome = WalkEntries(bytes, static_cast<std::uint32_t>(i), summary.directory.totalEntries.value,
                              summary.directory.centralOffset.value, sink);
      }
    }
    outcomes.push_back(outcome);
    sink.FileFinished(i, outcome);
    if (outcome == FileOutcome::Stopped) break;
  }
  return outcomes;
}

}  // namespace zindrel
