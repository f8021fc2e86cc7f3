#include "cli/ProgressLine.h"

#include <sys/stat.h>

#include <cmath>

namespace zindrel::cli {

namespace {

// Erases the line the cursor is on and goes back to its start.
constexpr char kClear[] = "\r\x1b[K";

std::string Rate(double bytesPerSecond) {
  static constexpr const char* kUnits[] = {"B/s", "kB/s", "MB/s", "GB/s", "TB/s"};
  int unit = 0;
  while (bytesPerSecond >= 1000.0 && unit < 4) {
    bytesPerSecond /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytesPerSecond, kUnits[unit]);
  return text;
}

std::string Duration(double seconds) {
  const auto s = static_cast<unsigned long long>(std::llround(seconds));
  char text[48];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", s / 60, s % 60);
  }
  return text;
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* err, bool on, const std::vector<std::string>& files)
    : err_(err), on_(on && !files.empty()), start_(Clock::now()), lastDraw_(start_) {
  if (!on_) return;
  sizes_.reserve(files.size());
  for (const std::string& path : files) {
    struct stat st {};
    // An inner file of a package (FILE!/ENTRY) has no size on the disk: 0.
    const std::uint64_t size = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                                   ? static_cast<std::uint64_t>(st.st_size) : 0;
    sizes_.push_back(size);
    bytesTotal_ += size;
  }
}

ProgressLine::~ProgressLine() { Finish(); }

std::string ProgressLine::Text(std::size_t done, std::size_t total, std::uint64_t bytesDone,
                               std::uint64_t bytesTotal, double seconds) {
  std::string text = std::to_string(done) + "/" + std::to_string(total) + (total == 1 ? " file" : " files");
  if (seconds > 0 && bytesDone > 0) {
    const double rate = static_cast<double>(bytesDone) / seconds;
    text += ", " + Rate(rate);
    if (done < total) {
      text += ", " + Duration(static_cast<double>(bytesTotal - bytesDone) / rate) + " left";
    }
  }
  return text;
}

void ProgressLine::FileDone(std::size_t index) {
  if (!on_) return;
  ++done_;
  if (index < sizes_.size()) bytesDone_ += sizes_[index];
  const Clock::time_point now = Clock::now();
  if (done_ == 1 || done_ == sizes_.size() || now - lastDraw_ >= std::chrono::milliseconds(200)) {
    lastDraw_ = now;
    Draw();
  }
}

void ProgressLine::Draw() {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  std::string line = kClear;
  line += "zindrel-cli: ";
  line += Text(done_, sizes_.size(), bytesDone_, bytesTotal_, seconds);
  std::fwrite(line.data(), 1, line.size(), err_);
  std::fflush(err_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs(kClear, err_);
  std::fflush(err_);
  shown_ = false;
}

void ProgressLine::Finish() {
  Clear();
  on_ = false;
}

}  // namespace zindrel::cli
