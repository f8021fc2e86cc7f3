#include "cli/XlsxSink.h"

#include "platform/TextCodec.h"
#include "text/ExportText.h"

namespace zindrel::cli {

std::unique_ptr<XlsxSink> XlsxSink::Create(const std::string& path, std::FILE* err) {
  std::string error;
  std::unique_ptr<ResultWorkbook> book = ResultWorkbook::Create(path, text::WorkbookWordsIn(text::Language::Zh), error);
  if (!book) {
    std::fprintf(err, "zindrel-cli: %s: cannot write the workbook: %s\n",
                 Utf8ForDisplay(path, EscapeMode::Terminal).c_str(), error.c_str());
    return nullptr;
  }
  return std::unique_ptr<XlsxSink>(new XlsxSink(std::move(book), path, err));
}

XlsxSink::XlsxSink(std::unique_ptr<ResultWorkbook> book, std::string path, std::FILE* err)
    : OutputSink(stdout, err), book_(std::move(book)), outputPath_(std::move(path)) {}

void XlsxSink::FileStarted(std::size_t index, const std::string& path) {
  OutputSink::FileStarted(index, path);
  source_ = path;
}

void XlsxSink::AddRow(ResultRow&& row) {
  // No check marks on the command line: every line reads unchecked.
  book_->AddLine({&row, row.Caption(), false, source_});
}

bool XlsxSink::Finish() {
  const std::string error = book_->Finish();
  if (error.empty()) return true;
  Complain(Utf8ForDisplay(outputPath_, EscapeMode::Terminal) + ": cannot write the workbook: " + error);
  return false;
}

}  // namespace zindrel::cli
