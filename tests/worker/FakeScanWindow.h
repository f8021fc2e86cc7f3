// A window for the scan worker to write to, recording what a user would see.
// Every method runs on the test's thread, which plays the user-interface one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "text/ScanText.h"
#include "workers/TScanThread.h"

namespace zindrel::testing {

struct FakeBar {
  std::uint64_t max = 100;  // the bars' range before any worker touches them
  std::uint64_t position = 0;
  std::vector<std::uint64_t> maxima;  // every range the bar was given, in order

  void Apply(const ScanWindow::Progress& p) {
    if (p.max) {
      max = *p.max;
      maxima.push_back(*p.max);
    }
    if (p.position) position = *p.position;
  }
};

struct FakeBox {
  std::string text;
  std::string caption;
  std::function<void()> closed;
};

class FakeScanWindow final : public ScanWindow {
 public:
  std::vector<std::string> chosen;
  bool closeBoxesAtOnce = true;

  std::string path;
  std::vector<std::string> sources;
  std::vector<std::string> memo;
  FakeBar files, records;
  std::vector<ResultRow> rows;
  std::vector<FakeBox> boxes;
  std::size_t batches = 0;
  // Set once the window has gone away; any later call is a fault.
  bool gone = false;
  int callsAfterGone = 0;

  void Clear() {
    memo.clear();
    rows.clear();
  }

  // Runs while the worker waits for the chosen files, before it walks them.
  std::function<void()> onChosen;

  std::vector<std::string> ChosenFiles() override {
    Touch();
    if (onChosen) onChosen();
    return chosen;
  }
  void SetSources(const std::vector<std::string>& paths) override {
    Touch();
    sources = paths;
  }
  void ShowPath(const std::string& p) override {
    Touch();
    path = p;
  }
  // Memo lines and boxes are kept as the window shows them in Chinese.
  void AppendMemoLines(const std::vector<SummaryLine>& lines) override {
    Touch();
    for (const SummaryLine& line : lines) memo.push_back(text::SummaryLineText(text::Language::Zh, line));
  }
  void SetProgress(const Progress& f, const Progress& r) override {
    Touch();
    files.Apply(f);
    records.Apply(r);
  }
  void AppendRows(std::vector<ResultRow>&& batch) override {
    Touch();
    ++batches;
    for (ResultRow& row : batch) rows.push_back(std::move(row));
  }
  void ShowMessage(const Message& message, std::function<void()> closed) override {
    Touch();
    boxes.push_back({text::MessageText(text::Language::Zh, message),
                     text::MessageCaption(text::Language::Zh, message.code), closed});
    if (closeBoxesAtOnce) closed();
  }
  struct Failure {
    std::string path;
    ScanFailure failure;
    std::error_code error;
    std::uint64_t entry, offset;
    std::size_t memoLines;  // how many memo lines had arrived by then
    std::size_t boxesBefore;
  };
  std::vector<Failure> failures;
  void FileFailed(const std::string& p, const ScanError& e) override {
    Touch();
    failures.push_back({p, e.failure, e.error, e.entry, e.offset, memo.size(), boxes.size()});
  }

 private:
  void Touch() {
    if (gone) ++callsAfterGone;
  }
};

}  // namespace zindrel::testing
