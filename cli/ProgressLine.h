// The line on a terminal that says how far a run over many files has come:
// files done of all, bytes per second, time left. Drawn on stderr only when
// stderr is a terminal, rewritten in place with '\r', and cleared before
// anything else is written and at the end, so that no output is mixed
// with it and nothing of it is left behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zindrel::cli {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Off unless on: a command passes isatty(2) && !--quiet. The files'
  // sizes are looked up once, here, for the rate and the time left.
  ProgressLine(std::FILE* err, bool on, const std::vector<std::string>& files);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool on() const { return on_; }
  // File `index` has been reported. Redraws at most a few times a second,
  // but always for the first and the last file.
  void FileDone(std::size_t index);
  // Takes the line off the terminal, to be drawn again at the next file.
  void Clear();
  // The run is over: the line goes for good.
  void Finish();

  // "12/500 files, 3.4 MB/s, 0:42 left": the line drawn, without its prefix.
  static std::string Text(std::size_t done, std::size_t total, std::uint64_t bytesDone, std::uint64_t bytesTotal,
                          double seconds);

 private:
  void Draw();

  std::FILE* err_;
  bool on_;
  std::vector<std::uint64_t> sizes_;
  std::uint64_t bytesTotal_ = 0;
  std::uint64_t bytesDone_ = 0;
  std::size_t done_ = 0;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

}  // namespace zindrel::cli
