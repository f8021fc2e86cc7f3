// `zindrel-cli scan --format xlsx -o FILE`: the list as the window's Excel
// export writes it, from the rows as the run produces them, in the window's
// Chinese words like scan's other formats.
#pragma once

#include <memory>
#include <string>

#include "cli/OutputSinks.h"
#include "export/ResultWorkbook.h"

namespace zindrel::cli {

class XlsxSink final : public OutputSink {
 public:
  // Null, with the reason on err, when the workbook cannot even be begun.
  static std::unique_ptr<XlsxSink> Create(const std::string& path, std::FILE* err);

  void FileStarted(std::size_t index, const std::string& path) override;
  void MemoLine(const SummaryLine& line) override { book_->AddMemoLine(MemoText(line)); }
  void AddRow(ResultRow&& row) override;
  void FileFinished(std::size_t, FileOutcome outcome) override { NoteOutcome(outcome); }

  // Writes the workbook under its name; false, with the reason on err, when
  // it could not be, and then nothing is left under that name.
  bool Finish();

 private:
  XlsxSink(std::unique_ptr<ResultWorkbook> book, std::string path, std::FILE* err);

  std::unique_ptr<ResultWorkbook> book_;
  std::string outputPath_;
  std::string source_;
};

}  // namespace zindrel::cli
