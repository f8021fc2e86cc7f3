// Verifies the data of one archive on disk the way the command line and the
// window do: opened through platform/FileBytes, scanned with RunScan, every
// entry inflated by VerifyData. bench/verify_vs_unzip.sh times it against
// `unzip -tqq`.
//
// Usage: verify_bench FILE
// Prints one line: entries checked, findings, compressed bytes read, the
// seconds the verification itself took and how many of them went into
// reading through the ByteSource. Exits 0 when the scan reached its end
// and nothing was found, 1 otherwise (each finding's code goes to stderr).
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "analysis/DataVerify.h"
#include "analysis/ScanRun.h"
#include "platform/FileBytes.h"

namespace {

using namespace zindrel;

// Keeps the rows; everything else a run reports is of no use here.
class RowSink final : public RowsOnlySink {
 public:
  void AddRow(ResultRow&& row) override { rows.push_back(std::move(row)); }
  void ShowError(const ScanError& e) override {
    const std::string_view failure = ScanFailureName(e.failure);
    std::fprintf(stderr, "scan: %.*s at entry %llu, offset %llu\n", static_cast<int>(failure.size()), failure.data(),
                 static_cast<unsigned long long>(e.entry), static_cast<unsigned long long>(e.offset));
  }

  std::vector<ResultRow> rows;
};

// Counts the time spent getting bytes out of the file, so that the cost of
// reading through the ByteSource can be told apart from inflating.
class TimedSource final : public ByteSource {
 public:
  explicit TimedSource(const ByteSource& inner) : inner_(inner) {}
  std::uint64_t Size() const override { return inner_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t n = inner_.ReadAt(offset, out);
    spent += std::chrono::steady_clock::now() - t0;
    ++reads;
    return n;
  }

  mutable std::chrono::steady_clock::duration spent{};
  mutable std::uint64_t reads = 0;

 private:
  const ByteSource& inner_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];

  DiskFileOpener opener;
  RowSink sink;
  const std::vector<FileOutcome> outcomes = RunScan({path}, opener, sink);
  if (outcomes.size() != 1 || outcomes[0] != FileOutcome::Ok) {
    std::fprintf(stderr, "%s: the scan did not reach its end\n", path.c_str());
    return 1;
  }

  OpenResult opened = OpenFileBytes(path);
  if (!opened.bytes) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), opened.reason.c_str());
    return 1;
  }
  const TimedSource source(*opened.bytes);
  std::uint64_t read = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const VerifyResult r = VerifyData(source, sink.rows, [&](std::uint64_t done, std::uint64_t) {
    read = done;
    return true;
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  for (const Finding& f : r.findings) {
    std::fprintf(stderr, "%s: line %llu: %.*s\n", path.c_str(),
                 static_cast<unsigned long long>(f.line.value_or(0)), static_cast<int>(f.code.size()),
                 f.code.data());
  }
  std::printf(
      "entries checked %llu, findings %zu, compressed bytes %llu, verification %.3f s, "
      "of which %.3f s in %llu reads through the ByteSource\n",
      static_cast<unsigned long long>(r.entriesChecked), r.findings.size(),
      static_cast<unsigned long long>(read), seconds,
      std::chrono::duration<double>(source.spent).count(), static_cast<unsigned long long>(source.reads));
  return r.findings.empty() && r.entriesChecked > 0 ? 0 : 1;
}
