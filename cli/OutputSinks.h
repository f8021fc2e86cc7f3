// The three output formats of `zindrel-cli scan`, each a ScanSink that
// writes as the run goes, so a huge archive never piles up in memory.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/ScanRun.h"

namespace zindrel::cli {

class ProgressLine;

enum class Format { Text, Json, Csv };

class OutputSink : public ScanSink {
 public:
  // out receives the results, err the error texts of the window's boxes.
  // The buffer is taken at its full size at once: grown by doubling it would
  // be copied and its fresh pages faulted in again at each step.
  OutputSink(std::FILE* out, std::FILE* err) : out_(out), err_(err) { buf_.reserve(kFlushAt + kFlushAt / 4); }
  ~OutputSink() override;

  void SetFileRange(std::uint64_t) override {}
  void SetFilePosition(std::uint64_t) override {}
  void SetRecordRange(std::uint64_t) override {}
  void SetRecordPosition(std::uint64_t) override {}
  void FileStarted(std::size_t index, const std::string& path) override;
  void ShowError(const ScanError& error) override;

  bool AllOk() const { return allOk_; }
  void Flush();
  // Text to go out after everything written so far (a run's summary).
  void Append(std::string_view text) { buf_ += text; }
  // A progress line on the terminal, taken off before anything is written
  // that would otherwise land in the middle of it.
  void SetProgress(ProgressLine* progress);

 protected:
  std::string& buffer() { return buf_; }
  // Room for up to n more characters at the buffer's end, to be written
  // through the pointer and closed with Commit(end): a row laid out at once,
  // instead of a string grown a character at a time.
  char* Claim(std::size_t n) {
    const std::size_t old = buf_.size();
    buf_.resize(old + n);
    return buf_.data() + old;
  }
  void Commit(const char* end) { buf_.resize(static_cast<std::size_t>(end - buf_.data())); }
  void MaybeFlush() {
    if (buf_.size() >= kFlushAt) Flush();
  }
  // Keeps whether every file was walked to its end, and says on stderr why
  // a file listed nothing when no box did (the window shows those cases only
  // as memo lines).
  void NoteOutcome(FileOutcome outcome);
  const std::string& currentPath() const { return path_; }
  // A summary line as scan writes it, in JSON, text and the workbook alike:
  // in the window's memo's own words, whatever language the command line
  // speaks, since these formats are the window's memo to the byte and
  // scripts compare the two.
  static std::string MemoText(const SummaryLine& line);
  // A column's caption in the CSV and text headers, for the same reason.
  static std::string_view ColumnText(std::size_t column);
  // One line on stderr, "zindrel-cli: " first. What stdout holds so far goes
  // out before it, so the two stay in step when they share a terminal.
  void Complain(std::string_view text);

 private:
  // A quarter MiB: what is written is still in the cache when it is copied
  // out, and few fresh pages are faulted in; a MiB measured slower, and a
  // system call per 256 KiB costs next to nothing.
  static constexpr std::size_t kFlushAt = 1 << 18;
  std::FILE* out_;
  std::FILE* err_;
  std::string buf_;
  std::string path_;
  bool allOk_ = true;
  ProgressLine* progress_ = nullptr;
  bool outIsTerminal_ = false;
};

std::unique_ptr<OutputSink> MakeSink(Format format, std::FILE* out, std::FILE* err);

}  // namespace zindrel::cli
