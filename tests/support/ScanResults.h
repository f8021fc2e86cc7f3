// Running a scan from a test and keeping what it lists: files held in
// memory, and a sink that keeps memo lines, rows, error texts and outcomes
// while ignoring progress. Memo lines and error texts are kept as the window
// shows them in Chinese, so that a test sees the very words.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/ScanRun.h"
#include "support/ZipWriter.h"
#include "text/ScanText.h"

namespace zindrel::test {

// Files by path, in memory; a path not added fails to open.
class FakeOpener final : public FileOpener {
 public:
  void Add(const std::string& path, Bytes bytes) { files_[path] = std::move(bytes); }
  OpenResult Open(const std::string& path) override {
    opened.push_back(path);
    auto it = files_.find(path);
    if (it == files_.end()) return {nullptr, "no such file", std::make_error_code(std::errc::no_such_file_or_directory)};
    return {std::make_unique<MemoryByteSource>(it->second), "", {}};
  }
  std::vector<std::string> opened;

 private:
  std::map<std::string, Bytes> files_;
};

class CollectingSink : public ScanSink {
 public:
  void SetFileRange(std::uint64_t) override {}
  void SetFilePosition(std::uint64_t) override {}
  void SetRecordRange(std::uint64_t) override {}
  void SetRecordPosition(std::uint64_t) override {}
  void FileStarted(std::size_t, const std::string&) override {}
  void MemoLine(const SummaryLine& line) override {
    if (memo.empty() && onFirstMemoLine) onFirstMemoLine();
    memo.push_back(text::SummaryLineText(text::Language::Zh, line));
  }
  void AddRow(ResultRow&& row) override { rows.push_back(std::move(row)); }
  void ShowError(const ScanError& e) override {
    errors.push_back(text::MessageText(text::Language::Zh, {MessageOf(e.failure), {}}));
  }
  void FileFinished(std::size_t, FileOutcome o) override { outcomes.push_back(o); }

  // Runs once, before the first memo line is kept: a test may change the
  // file under the run there.
  std::function<void()> onFirstMemoLine;
  std::vector<std::string> memo;
  std::vector<ResultRow> rows;
  std::vector<std::string> errors;
  std::vector<FileOutcome> outcomes;
};

// The rows a scan of bytes, as one file, lists.
inline std::vector<ResultRow> ScanRows(const Bytes& bytes) {
  FakeOpener opener;
  opener.Add("f.zip", bytes);
  CollectingSink sink;
  RunScan({"f.zip"}, opener, sink);
  return std::move(sink.rows);
}

}  // namespace zindrel::test
