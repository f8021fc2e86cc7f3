// scan and extract over many files side by side: each file is analysed on
// a worker into values (its memo lines, rows, errors and outcome), and the
// main thread hands those to the one sink in the files' order, so that the
// output is byte for byte what one thread would have written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/ScanRun.h"
#include "cli/InnerFiles.h"
#include "platform/OrderedWork.h"

namespace zindrel::cli {

// Told on the main thread, in order, as each file's results have been
// handed over.
using FileDone = std::function<void(std::size_t index, FileOutcome outcome)>;

namespace detail {

struct Memo {
  SummaryLine line;
};
struct Finished {
  FileOutcome outcome;
};
using ScanEvent = std::variant<Memo, ResultRow, ScanError, Finished>;

// One file's run, kept as it came.
class RecordingSink final : public RowsOnlySink {
 public:
  void MemoLine(const SummaryLine& line) override { events.emplace_back(Memo{line}); }
  void AddRow(ResultRow&& row) override { events.emplace_back(std::move(row)); }
  void ShowError(const ScanError& error) override { events.emplace_back(error); }
  void FileFinished(std::size_t, FileOutcome outcome) override { events.emplace_back(Finished{outcome}); }

  std::vector<ScanEvent> events;
};

// Passes everything on, and says when a file is finished.
class TellingSink final : public ScanSink {
 public:
  TellingSink(ScanSink& sink, const FileDone& done) : sink_(sink), done_(done) {}
  void SetFileRange(std::uint64_t max) override { sink_.SetFileRange(max); }
  void SetFilePosition(std::uint64_t pos) override { sink_.SetFilePosition(pos); }
  void SetRecordRange(std::uint64_t max) override { sink_.SetRecordRange(max); }
  void SetRecordPosition(std::uint64_t pos) override { sink_.SetRecordPosition(pos); }
  void FileStarted(std::size_t index, const std::string& path) override { sink_.FileStarted(index, path); }
  void MemoLine(const SummaryLine& line) override { sink_.MemoLine(line); }
  void AddRow(ResultRow&& row) override { sink_.AddRow(std::move(row)); }
  void ShowError(const ScanError& error) override { sink_.ShowError(error); }
  void FileFinished(std::size_t index, FileOutcome outcome) override {
    sink_.FileFinished(index, outcome);
    if (done_) done_(index, outcome);
  }
  bool StopRequested() override { return sink_.StopRequested(); }

 private:
  ScanSink& sink_;
  const FileDone& done_;
};

}  // namespace detail

// Runs the files through sink as RunScan(files, opener, sink) would. With
// one job that is exactly what happens, rows streaming through as they are
// decoded; with more, each worker opens its files itself, from the disk or
// inside files there (opener is then not used) and a file's rows are held until its turn.
inline void RunScanInOrder(const std::vector<std::string>& files, unsigned jobs, FileOpener& opener, ScanSink& sink,
                           const FileDone& done) {
  detail::TellingSink telling(sink, done);
  if (jobs <= 1 || files.size() <= 1) {
    RunScan(files, opener, telling);
    return;
  }
  RunInOrder<std::vector<detail::ScanEvent>>(
      files.size(), jobs,
      [&files](std::size_t i) {
        InnerFileOpener inner;
        detail::RecordingSink recording;
        RunScan({files[i]}, inner, recording);
        return std::move(recording.events);
      },
      [&](std::size_t i, std::vector<detail::ScanEvent>&& events) {
        telling.FileStarted(i, files[i]);
        for (detail::ScanEvent& event : events) {
          if (auto* memo = std::get_if<detail::Memo>(&event)) {
            telling.MemoLine(memo->line);
          } else if (auto* row = std::get_if<ResultRow>(&event)) {
            row->setSource(static_cast<std::uint32_t>(i));
            telling.AddRow(std::move(*row));
          } else if (auto* error = std::get_if<ScanError>(&event)) {
            telling.ShowError(*error);
          } else {
            telling.FileFinished(i, std::get<detail::Finished>(event).outcome);
          }
        }
      });
}

}  // namespace zindrel::cli
