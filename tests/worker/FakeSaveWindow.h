// A list for the extraction worker to read from, recording everything the
// worker shows, and the rows of small archives to fill it with. Every
// method runs on the test's thread, which plays the user-interface one.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FakeScanWindow.h"
#include "analysis/ByteSource.h"
#include "analysis/RowBuilders.h"
#include "analysis/ZipRecords.h"
#include "support/ZipWriter.h"
#include "workers/TSaveThread.h"

namespace zindrel::testing {

using test::Bytes;

inline Bytes ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  Bytes b(std::filesystem::file_size(p));
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

inline Bytes Slice(const Bytes& b, const ResultRow& row) {
  return {b.begin() + static_cast<std::ptrdiff_t>(row.start()), b.begin() + static_cast<std::ptrdiff_t>(row.end() + 1)};
}

// Every regular file under root, relative to it.
inline std::set<std::string> FilesUnder(const std::filesystem::path& root) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.insert(std::filesystem::relative(e.path(), root).string());
  }
  return out;
}

// The list as the worker reads it, with everything it shows recorded.
class FakeSaveWindow final : public SaveWindow {
 public:
  std::vector<ResultRow> rows;
  std::vector<bool> checked;
  std::vector<std::string> sources;
  FakeBar lines, record;
  std::vector<std::uint64_t> linePositions;
  std::vector<FakeBox> boxes;
  bool closeBoxesAtOnce = true;
  int chunkReads = 0;
  std::function<void()> onChunk;  // runs as a chunk is read, on the UI thread

  void Add(std::vector<ResultRow> more, bool check) {
    for (ResultRow& r : more) {
      rows.push_back(std::move(r));
      checked.push_back(check);
    }
  }

  std::uint64_t CountChecked() override {
    return static_cast<std::uint64_t>(std::count(checked.begin(), checked.end(), true));
  }
  std::uint64_t LineCount() override { return rows.size(); }
  Chunk ReadLines(std::uint64_t first, std::uint64_t count) override {
    ++chunkReads;
    if (onChunk) onChunk();
    Chunk c;
    if (first >= rows.size()) return c;
    c.present = std::min<std::uint64_t>(count, rows.size() - first);
    for (std::uint64_t i = first; i < first + c.present; ++i) {
      if (!checked[i]) continue;
      const ResultRow& r = rows[i];
      c.lines.push_back({i, r, r.source() < sources.size() ? sources[r.source()] : std::string(), true, {}});
    }
    return c;
  }
  // The extraction reads checked lines only; the list's other readers are
  // answered all the same.
  Chunk ReadEveryLine(std::uint64_t first, std::uint64_t count) override {
    Chunk c;
    if (first >= rows.size()) return c;
    c.present = std::min<std::uint64_t>(count, rows.size() - first);
    for (std::uint64_t i = first; i < first + c.present; ++i) {
      const ResultRow& r = rows[i];
      c.lines.push_back({i, r, r.source() < sources.size() ? sources[r.source()] : std::string(), checked[i], {}});
    }
    return c;
  }
  std::vector<std::string> Sources() override { return sources; }
  void SetProgress(const Progress& l, const Progress& r) override {
    lines.Apply(l);
    if (l.position) linePositions.push_back(*l.position);
    record.Apply(r);
  }
  void ShowMessage(const Message& message, std::function<void()> closed) override {
    boxes.push_back({text::MessageText(text::Language::Zh, message),
                     text::MessageCaption(text::Language::Zh, message.code), closed});
    if (closeBoxesAtOnce) closed();
  }
  std::vector<ExtractionSummary> ends;
  void ExtractionEnded(const ExtractionSummary& summary) override { ends.push_back(summary); }
};

// The rows of an archive as the scan lists them, from file `source`.
inline std::vector<ResultRow> RowsOf(const Bytes& archive, std::uint32_t source) {
  std::vector<ResultRow> rows;
  MemoryByteSource bytes(archive);
  // The archives here end in their end record, which says where the central
  // directory starts and how many entries it has.
  std::uint64_t at = Le32(archive.data() + archive.size() - 22 + 16);
  const std::uint16_t count = Le16(archive.data() + archive.size() - 22 + 10);
  for (std::uint32_t i = 0; i < count; ++i) {
    CentralStep c = BuildCentralRow(bytes, at, i + 1);
    at = c.nextOffset;
    LocalStep l = BuildLocalRow(bytes, c.localHeaderOffset);
    c.row.setSource(source);
    l.row.setSource(source);
    rows.push_back(std::move(c.row));
    rows.push_back(std::move(l.row));
  }
  return rows;
}

}  // namespace zindrel::testing
