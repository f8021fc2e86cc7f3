#include "export/ResultWorkbook.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "analysis/ZipRecords.h"
#include "export/XlsxWriterCalls.h"
#include "extraction/ExtractionPlan.h"
#include "platform/TextCodec.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#endif

namespace zindrel {

namespace {

// Beyond 2^53 a spreadsheet's numbers (doubles) lose digits: such values
// stay text, so that every offset reads back exactly.
constexpr std::uint64_t kExactInDouble = 1ull << 53;
constexpr lxw_color_t kMismatchColour = 0x8B0000;  // dark red, as in the list

std::optional<double> ExactNumber(std::string_view text) {
  const std::optional<std::uint64_t> v = ParseOffset(text);
  if (!v || *v > kExactInDouble) return std::nullopt;
  return static_cast<double>(*v);
}

// At most kMaxCellChars characters, cut between two characters. The text is
// UTF-8 already: every byte that did not decode was shown as \xNN.
std::string CellText(std::string text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (chars++ == ResultWorkbook::kMaxCellChars) {
      text.resize(i);
      break;
    }
  }
  return text;
}

std::string TemporaryBeside(const std::string& path, std::string& error) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
#ifdef _WIN32
  if (_mktemp_s(pattern.data(), pattern.size() + 1) != 0) {
    error = std::make_error_code(std::errc::file_exists).message();  // every name tried was taken
    return {};
  }
#else
  // Not mkstemp: its file is private to its owner, and the workbook should
  // get the same permissions as any file the user saves.
  std::random_device random;
  const std::string stem = pattern.substr(0, pattern.size() - 6);
  for (int attempt = 0; attempt < 100; ++attempt) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = stem;
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd != -1) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) {
      error = std::error_code(errno, std::generic_category()).message();
      return {};
    }
  }
  error = std::make_error_code(std::errc::file_exists).message();  // every name tried was taken
  return {};
#endif
  return pattern;
}

}  // namespace

struct ResultWorkbook::Impl {
  std::shared_ptr<const XlsxWriterCalls> x;  // held by every workbook begun, so never unloaded under one
  std::string path;
  std::string temporary;
  lxw_workbook* book = nullptr;
  lxw_format* header = nullptr;
  lxw_format* mismatch = nullptr;
  lxw_worksheet* lines = nullptr;
  int linesSheets = 0;
  lxw_row_t row = 0;  // the next row of the current lines sheet
  std::vector<std::string> memo;
  WorkbookWords words;
  lxw_error firstError = LXW_NO_ERROR;

  void Note(lxw_error e) {
    if (e != LXW_NO_ERROR && firstError == LXW_NO_ERROR) firstError = e;
  }

  void NewLinesSheet() {
    ++linesSheets;
    std::string name(words.linesSheet);
    if (linesSheets > 1) name += " (" + std::to_string(linesSheets) + ")";
    lines = x->workbook_add_worksheet(book, name.c_str());
    if (lines == nullptr) {
      Note(LXW_ERROR_MEMORY_MALLOC_FAILED);
      return;
    }
    row = 0;
    lxw_col_t c = 0;
    for (const std::string& caption : words.columns) {
      Note(x->worksheet_write_string(lines, 0, c++, caption.c_str(), header));
    }
    Note(x->worksheet_write_string(lines, 0, c++, words.checked.c_str(), header));
    Note(x->worksheet_write_string(lines, 0, c, words.source.c_str(), header));
    x->worksheet_freeze_panes(lines, 1, 0);
    Note(x->worksheet_set_column(lines, 20, 20, 40, nullptr));  // the name
    Note(x->worksheet_set_column(lines, 24, 24, 40, nullptr));  // the source file
    row = 1;
  }

  void Text(lxw_col_t col, std::string text, lxw_format* format) {
    if (text.empty()) return;
    Note(x->worksheet_write_string(lines, row, col, CellText(std::move(text)).c_str(), format));
  }

  void Number(lxw_col_t col, const std::string& text, lxw_format* format) {
    if (text.empty()) return;
    if (const std::optional<double> n = ExactNumber(text)) {
      Note(x->worksheet_write_number(lines, row, col, *n, format));
    } else {
      Text(col, text, format);
    }
  }
};

ResultWorkbook::ResultWorkbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<ResultWorkbook> ResultWorkbook::Create(const std::string& path, WorkbookWords words,
                                                       std::string& error) {
  std::shared_ptr<const XlsxWriterCalls> calls = BuiltXlsxWriter(error);
  if (!calls) return nullptr;
  return Begin(std::move(calls), path, std::move(words), error);
}

std::unique_ptr<ResultWorkbook> ResultWorkbook::Create(const std::string& path, WorkbookWords words,
                                                       const std::string& libraryFile, std::string& error) {
  std::shared_ptr<const XlsxWriterCalls> calls = LoadXlsxWriter(libraryFile, error);
  if (!calls) return nullptr;
  return Begin(std::move(calls), path, std::move(words), error);
}

// Only with the library loaded is the temporary file made: a library that
// cannot be loaded leaves nothing behind.
std::unique_ptr<ResultWorkbook> ResultWorkbook::Begin(std::shared_ptr<const XlsxWriterCalls> calls,
                                                      const std::string& path, WorkbookWords words,
                                                      std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->x = std::move(calls);
  impl->path = path;
  impl->words = std::move(words);
  impl->temporary = TemporaryBeside(path, error);
  if (impl->temporary.empty()) return nullptr;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  impl->book = impl->x->workbook_new_opt(impl->temporary.c_str(), &options);
  if (impl->book == nullptr) {
    std::error_code ec;
    std::filesystem::remove(impl->temporary, ec);
    error = std::make_error_code(std::errc::not_enough_memory).message();
    return nullptr;
  }
  impl->header = impl->x->workbook_add_format(impl->book);
  impl->x->format_set_bold(impl->header);
  impl->mismatch = impl->x->workbook_add_format(impl->book);
  impl->x->format_set_bold(impl->mismatch);
  impl->x->format_set_font_color(impl->mismatch, kMismatchColour);
  impl->NewLinesSheet();
  return std::unique_ptr<ResultWorkbook>(new ResultWorkbook(std::move(impl)));
}

ResultWorkbook::~ResultWorkbook() {
  if (impl_->book == nullptr) return;
  impl_->x->lxw_workbook_free(impl_->book);
  std::error_code ec;
  std::filesystem::remove(impl_->temporary, ec);
}

void ResultWorkbook::AddLine(const WorkbookLine& line) {
  Impl& w = *impl_;
  if (w.lines == nullptr) return;
  if (w.row == kRowsPerSheet) w.NewLinesSheet();
  if (w.lines == nullptr) return;

  // A serial is a number; whatever the user typed over it stays text.
  w.Number(0, line.caption, nullptr);
  const ResultRow& row = *line.row;
  const std::uint32_t marks = row.mismatches();
  for (int k = 0; k < ResultRow::kCellCount; ++k) {
    const auto col = static_cast<lxw_col_t>(k + 1);
    lxw_format* format = (marks & (1u << k)) != 0 ? w.mismatch : nullptr;
    switch (ResultRow::FormOf(k)) {
      case ResultRow::CellForm::Decimal: w.Number(col, row.Cell(k), format); break;
      case ResultRow::CellForm::Hex: w.Text(col, row.Cell(k), format); break;
      case ResultRow::CellForm::Name:
        w.Text(col, NameForDisplay(row.name(), (row.flags() & kFlagUtf8) != 0), format);
        break;
      case ResultRow::CellForm::Blank: break;
    }
  }
  w.Note(w.x->worksheet_write_boolean(w.lines, w.row, 23, line.checked ? 1 : 0, nullptr));
  w.Text(24, Utf8ForDisplay(line.sourcePath), nullptr);
  ++w.row;
}

void ResultWorkbook::AddMemoLine(std::string_view line) { impl_->memo.emplace_back(Utf8ForDisplay(line)); }

std::string ResultWorkbook::Finish() {
  Impl& w = *impl_;
  if (w.book == nullptr) return std::make_error_code(std::errc::invalid_argument).message();  // finished already
  // The memo sheet comes last, after every sheet of lines; its lines were
  // kept until now, as a sheet is written front to back.
  lxw_worksheet* memo = w.x->workbook_add_worksheet(w.book, w.words.memoSheet.c_str());
  if (memo == nullptr) {
    w.Note(LXW_ERROR_MEMORY_MALLOC_FAILED);
  } else {
    w.x->worksheet_set_column(memo, 0, 0, 90, nullptr);
    lxw_row_t r = 0;
    for (std::string& line : w.memo) {
      if (r == kRowsPerSheet) break;
      if (!line.empty()) w.Note(w.x->worksheet_write_string(memo, r, 0, CellText(std::move(line)).c_str(), nullptr));
      ++r;
    }
  }

  std::string error;
  if (w.firstError != LXW_NO_ERROR) {
    error = w.x->lxw_strerror(w.firstError);
    w.x->lxw_workbook_free(w.book);
  } else if (const lxw_error closed = w.x->workbook_close(w.book); closed != LXW_NO_ERROR) {
    error = w.x->lxw_strerror(closed);
  }
  w.book = nullptr;
  std::error_code ec;
  if (error.empty()) {
    std::filesystem::rename(w.temporary, w.path, ec);
    if (ec) error = ec.message();
  }
  if (!error.empty()) std::filesystem::remove(w.temporary, ec);
  return error;
}

}  // namespace zindrel
