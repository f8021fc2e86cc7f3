// The result list as an Excel workbook: one sheet of lines exactly as the
// list shows them, one of the memo lines.
//
// Written through libxlsxwriter in its constant-memory mode, so a list of a
// million lines costs a few rows of memory. The library is loaded when the
// first workbook is begun, not when the program starts. The workbook goes
// to a temporary file beside its name and takes that name only once it is
// complete: a failure never leaves half a workbook, nor an old one damaged.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/ResultRow.h"

namespace zindrel {

struct XlsxWriterCalls;  // export/XlsxWriterCalls.h

// One line of the list as the user sees it.
struct WorkbookLine {
  const ResultRow* row = nullptr;
  std::string caption;     // the SN text as shown: the serial, or what the user typed there
  bool checked = false;
  std::string sourcePath;  // the file the line was decoded from, as path bytes
};

// The workbook's own words, in the language of whoever writes it
// (text/ExportText.h).
struct WorkbookWords {
  std::string linesSheet;  // a further sheet of lines adds " (2)", " (3)"...
  std::string memoSheet;
  std::array<std::string, ResultRow::kCellCount + 1> columns;  // the list's, as kColumnNames
  // The columns after the list's: the check mark and the source file.
  std::string checked;
  std::string source;
};

class ResultWorkbook {
 public:
  // Opens a workbook that will be saved as path (native path bytes), through
  // the libxlsxwriter the program was built against, loaded by the first
  // workbook. Null, with error set, when the library cannot be loaded or
  // the temporary file cannot be made. Errors are the system's, the
  // loader's or the library's own words: the core adds none of its own.
  static std::unique_ptr<ResultWorkbook> Create(const std::string& path, WorkbookWords words, std::string& error);
  // The same through the libxlsxwriter that libraryFile names, loaded for
  // this workbook alone.
  static std::unique_ptr<ResultWorkbook> Create(const std::string& path, WorkbookWords words,
                                                const std::string& libraryFile, std::string& error);
  ~ResultWorkbook();  // a workbook never finished is thrown away
  ResultWorkbook(const ResultWorkbook&) = delete;
  ResultWorkbook& operator=(const ResultWorkbook&) = delete;

  // Lines and memo lines go in the order they are added; they may be mixed.
  void AddLine(const WorkbookLine& line);
  void AddMemoLine(std::string_view line);

  // Writes the workbook out and gives it its name. Returns an empty text on
  // success, otherwise why not; either way the temporary file is gone.
  std::string Finish();

  // Excel's limits: a sheet holds 1,048,576 rows, a cell 32,767 characters.
  // Lines beyond one sheet go on in another, headed the same way; longer
  // texts are cut, at a character's boundary.
  static constexpr std::uint32_t kRowsPerSheet = 1048576;
  static constexpr std::size_t kMaxCellChars = 32767;

 private:
  struct Impl;
  explicit ResultWorkbook(std::unique_ptr<Impl> impl);
  static std::unique_ptr<ResultWorkbook> Begin(std::shared_ptr<const XlsxWriterCalls> calls, const std::string& path,
                                               WorkbookWords words, std::string& error);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zindrel
