// Six texts of any bytes through PlanExtraction, and every plan through the
// writer on the in-memory file system the tests use.
//
// Input layout: the type, start, end, entry name and source path each take
// one length byte and then that many bytes (fewer when the input ends); the
// destination folder is whatever follows. Any byte may appear in any text.
//
// What must hold:
//   - the status follows from the texts alone: NumberFailure and BadRange
//     exactly where the numbers say so, Refused exactly where a piece of the
//     name cut at '/' and '\' is "..", or the source's base name is "..";
//   - a plan's texts are the destination, '\', the base name, then the
//     name's '/' pieces one level at a time, then the leaf and its suffix;
//   - below the destination, once made native, a text either holds a ".."
//     (only a zero byte can cut a piece down to one) and the writer refuses
//     it without making anything, or it lies in the base folder;
//   - made native, only the plan's joins separate: each '/' piece of the
//     name is one native piece, whatever '\' it holds;
//   - the writer makes exactly the plan's folders that lie below the
//     destination, level by level, and nothing above it.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "extraction/ExtractionPlan.h"
#include "extraction/RecordWriter.h"
#include "fuzz/FuzzCheck.h"
#include "tests/extraction/FakeFileSystem.h"

namespace {

using namespace zindrel;

constexpr char kJoin = '\\';

struct Fields {
  std::string_view type, start, end, name, source, dest;
};

Fields Split(std::string_view in) {
  std::string_view* order[5];
  Fields f;
  order[0] = &f.type, order[1] = &f.start, order[2] = &f.end, order[3] = &f.name, order[4] = &f.source;
  for (std::string_view* field : order) {
    if (in.empty()) break;
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(in[0]), in.size() - 1);
    *field = in.substr(1, n);
    in.remove_prefix(1 + n);
  }
  f.dest = in;
  return f;
}

// The numbers the slow way: wide enough that 2^64 - 1 is not an edge.
// Leading zeros are digits like any other, however many there are.
std::optional<std::uint64_t> SlowNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned __int128 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > UINT64_MAX) v = static_cast<unsigned __int128>(UINT64_MAX) + 1;  // stays too big
  }
  if (v > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

std::vector<std::string_view> Cut(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      pieces.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return pieces;
}

bool HasDotDot(const std::vector<std::string_view>& pieces) {
  for (std::string_view p : pieces) {
    if (p == "..") return true;
  }
  return false;
}
bool HasDotDot(const std::vector<std::string>& pieces) {
  for (const std::string& p : pieces) {
    if (p == "..") return true;
  }
  return false;
}

std::string_view LastPiece(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
}

std::string Join(const std::vector<std::string>& pieces) {
  std::string s;
  for (const std::string& p : pieces) s += (s.empty() ? "" : "/") + p;
  return s;
}

void CheckTreeBelow(const std::string& path, bool inBase, std::string_view base) {
  const std::vector<std::string_view> pieces = Cut(path, "/");
  FUZZ_CHECK(!HasDotDot(pieces));
  for (std::string_view p : pieces) FUZZ_CHECK(!p.empty() && p != "." && p.find('\0') == std::string_view::npos);
  if (inBase) FUZZ_CHECK(pieces[0] == base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fields f = Split(std::string_view(reinterpret_cast<const char*>(data), size));
  const PlanResult result = PlanExtraction(f.type, f.start, f.end, f.name, f.source, f.dest);

  const std::optional<std::uint64_t> start = ParseOffset(f.start);
  const std::optional<std::uint64_t> end = ParseOffset(f.end);
  FUZZ_CHECK(start == SlowNumber(f.start));
  FUZZ_CHECK(end == SlowNumber(f.end));
  const std::string_view base = LastPiece(f.source);
  FUZZ_CHECK(BaseName(f.source) == base);

  if (!start || !end) {
    FUZZ_CHECK(result.status == PlanStatus::NumberFailure);
    return 0;
  }
  if (*end == UINT64_MAX || *end + 1 < *start) {
    FUZZ_CHECK(result.status == PlanStatus::BadRange);
    return 0;
  }
  if (HasDotDot(Cut(f.name, "/\\")) || base == "..") {
    FUZZ_CHECK(result.status == PlanStatus::Refused);
    return 0;
  }
  FUZZ_CHECK(result.status == PlanStatus::Planned);

  // ---- the texts ----
  const ExtractionPlan& plan = result.plan;
  FUZZ_CHECK(plan.Start == *start && plan.ByteCount == *end + 1 - *start);
  const std::string prefix = std::string(f.dest) + kJoin;
  FUZZ_CHECK(plan.DestLength == prefix.size());
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < plan.FolderCount(); ++i) folders.emplace_back(plan.Folder(i));
  const std::vector<std::string_view> levels = Cut(f.name, "/");
  FUZZ_CHECK(folders.size() == levels.size());
  FUZZ_CHECK(folders[0] == prefix + std::string(base));
  for (std::size_t i = 1; i < folders.size(); ++i) {
    FUZZ_CHECK(folders[i] == folders[i - 1] + kJoin + std::string(levels[i - 1]));
  }
  const std::string_view suffix = f.type == "504B0102" ? "-Root.Bin" : ".Bin";
  FUZZ_CHECK(plan.OutputPath == folders.back() + kJoin + std::string(levels.back()) + std::string(suffix));
  for (const std::string& text : folders) FUZZ_CHECK(text.starts_with(prefix));
  FUZZ_CHECK(plan.OutputPath.starts_with(prefix));

  // ---- confinement once native ----
  // A base name of "." is dropped as a level, as the file system would;
  // such a source is a folder, which a scan never lists lines from.
  const auto inBase = [&](std::string_view below) {
    return !base.empty() && base != "." && below.find('\0') >= base.size();
  };
  std::vector<std::string> outputPieces;
  bool anyParent = false;
  std::vector<std::string> texts = folders;
  texts.push_back(plan.OutputPath);
  for (const std::string& text : texts) {
    const std::string_view below = std::string_view(text).substr(plan.DestLength);
    const std::vector<std::string> pieces = NativePieces(NativeBelow(plan, text.size()));
    if (HasDotDot(pieces)) {
      FUZZ_CHECK(below.find('\0') != std::string_view::npos);
      anyParent = true;
    } else if (inBase(below)) {
      FUZZ_CHECK(!pieces.empty() && pieces[0] == base);
    }
    outputPieces = pieces;  // the last round is the output path
  }
  const bool outputOutside = HasDotDot(outputPieces);
#ifndef _WIN32
  if (plan.OutputPath.find('\0', plan.DestLength) == std::string::npos) {
    std::vector<std::string> whole;
    for (std::string_view p : levels) whole.emplace_back(p);
    whole.back() += suffix;
    whole.insert(whole.begin(), std::string(base));
    std::erase_if(whole, [](const std::string& p) { return p.empty() || p == "."; });
    FUZZ_CHECK(outputPieces == whole);
  }
#endif
  // The output path begins with every folder, cut included.
  if (anyParent) FUZZ_CHECK(outputOutside);

  // ---- the writer on a file system in memory ----
  test::FakeTree tree;
  test::FakeDestination destination(tree);
  std::vector<std::uint8_t> sourceBytes(64);
  for (std::size_t i = 0; i < sourceBytes.size(); ++i) sourceBytes[i] = static_cast<std::uint8_t>(i * 37 + 1);
  test::FakeSource source(sourceBytes);
  const WriteOutcome written = WritePlan(destination, plan, source, [](std::uint64_t) { return true; });

  if (outputOutside || outputPieces.empty()) {
    FUZZ_CHECK(written.status == WriteStatus::CannotCreate);
    FUZZ_CHECK(written.error == FileError::LeadsOutside);
    FUZZ_CHECK(tree.files.empty());
  } else {
    // The one file made is the output path, and holds the record or nothing.
    const std::string output = Join(outputPieces);
    for (const auto& [path, bytes] : tree.files) FUZZ_CHECK(path == output);
    if (written.status == WriteStatus::Written) {
      FUZZ_CHECK(plan.Start <= sourceBytes.size() && plan.ByteCount <= sourceBytes.size() - plan.Start);
      const auto from = sourceBytes.begin() + static_cast<std::ptrdiff_t>(plan.Start);
      FUZZ_CHECK(tree.files.at(output) == std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(plan.ByteCount)));
    } else if (tree.files.count(output) != 0) {
      FUZZ_CHECK(tree.files.at(output).empty());
    }
  }
  // The folders made are the plan's folders below the destination that hold
  // no "..", each made once its parent is there: the fake, like the disk,
  // makes a folder only in one that exists.
  std::set<std::string> expectedFolders;
  for (const std::string& folder : folders) {
    std::vector<std::string> pieces = NativePieces(NativeBelow(plan, folder.size()));
    if (pieces.empty() || HasDotDot(pieces)) continue;
    const std::string path = Join(pieces);
    pieces.pop_back();
    if (pieces.empty() || expectedFolders.count(Join(pieces)) != 0) expectedFolders.insert(path);
  }
  FUZZ_CHECK(tree.folders == expectedFolders);

  const bool allInBase = inBase(std::string_view(plan.OutputPath).substr(plan.DestLength));
  for (const std::string& folder : tree.folders) CheckTreeBelow(folder, allInBase, base);
  for (const auto& [path, bytes] : tree.files) CheckTreeBelow(path, allInBase, base);
  return 0;
}
