// What the scan-run tests drive a run with: files held in memory
// (support/ScanResults.h), and a sink that writes down every call it gets.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/ScanRun.h"
#include "support/ScanResults.h"
#include "support/ZipWriter.h"

namespace zindrel::test {

struct ListedRow {
  std::size_t file;
  ResultRow row;
};

// Writes every call down as one short text, in order.
class RecordingSink : public ScanSink {
 public:
  void SetFileRange(std::uint64_t max) override { Log("file-range " + std::to_string(max)); }
  void SetFilePosition(std::uint64_t pos) override { Log("file-pos " + std::to_string(pos)); }
  void SetRecordRange(std::uint64_t max) override { Log("record-range " + std::to_string(max)); }
  void SetRecordPosition(std::uint64_t pos) override { Log("record-pos " + std::to_string(pos)); }
  void FileStarted(std::size_t index, const std::string& path) override {
    file_ = index;
    Log("start " + std::to_string(index) + " " + path);
  }
  void MemoLine(const SummaryLine& line) override {
    memo[file_].push_back(text::SummaryLineText(text::Language::Zh, line));
    Log("memo");
  }
  void AddRow(ResultRow&& row) override {
    if (++addRowCalls == throwOnAddRow) throw std::runtime_error("list is full");
    Log("row " + (row.kind() == ResultRow::Kind::Central ? row.Caption() : "-") + " @" +
        std::to_string(row.start()));
    rows.push_back({file_, std::move(row)});
  }
  void ShowError(const ScanError& e) override {
    const MessageCode box = MessageOf(e.failure);
    Log("error " + text::MessageText(text::Language::Zh, {box, {}}) + " " +
        text::MessageCaption(text::Language::Zh, box));
  }
  void FileFinished(std::size_t index, FileOutcome outcome) override {
    Log("finish " + std::to_string(index) + " " + std::string(OutcomeName(outcome)));
  }
  bool StopRequested() override { return stopAfterRows >= 0 && rows.size() >= std::size_t(stopAfterRows); }

  // The calls whose text starts with one of the prefixes, in order.
  std::vector<std::string> Only(std::initializer_list<std::string_view> prefixes) const {
    std::vector<std::string> out;
    for (const std::string& e : events) {
      for (std::string_view p : prefixes) {
        if (e.starts_with(p)) {
          out.push_back(e);
          break;
        }
      }
    }
    return out;
  }

  std::vector<std::string> events;
  std::map<std::size_t, std::vector<std::string>> memo;
  std::vector<ListedRow> rows;
  int addRowCalls = 0;
  int throwOnAddRow = 0;   // 1-based AddRow call that throws; 0 for none
  int stopAfterRows = -1;  // ask to stop once this many rows are listed

 private:
  void Log(std::string e) { events.push_back(std::move(e)); }
  std::size_t file_ = 0;
};

// The error boxes as the sink writes them down.
inline const std::string kLoadFailedEvent = "error 加载文件出错！ 错误0002";
inline const std::string kCentralFailedEvent = "error 解析PKROOT出错！ 错误0003";
inline const std::string kLocalFailedEvent = "error 解析PKRecord出错！ 错误0003";

}  // namespace zindrel::test
