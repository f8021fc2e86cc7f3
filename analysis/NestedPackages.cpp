/*
 * Opens ZIP files stored inside other ZIP files as if they were files of their own. Descend lists
 * a file's entries and records in inner_ those whose data starts like a ZIP; Open looks a path up
 * there and decodes it out of its parent, which it opens the same way. A nested path has to be
 * recorded, by a descent, Find or Add, before Open can resolve it. mutex_ guards the shared maps
 * and the byte total, and is released before an archive is read, since that reading comes back to
 * Open.
 */
#include "analysis/NestedPackages.h"

#include <algorithm>
#include <cstring>

#include "analysis/ArchiveLayout.h"
#include "analysis/DataVerify.h"

namespace zindrel {

namespace {

// A file read from memory it owns.
class OwnedBytes final : public ByteSource {
 public:
  explicit OwnedBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), view_(bytes_) {}
  std::uint64_t Size() const override { return view_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    return view_.ReadAt(offset, out);
  }

 private:
  // Declared before view_, which is built from it: members are initialised in declaration order.
  std::vector<std::uint8_t> bytes_;
  MemoryByteSource view_;
};

class Rows final : public RowsOnlySink {
 public:
  void AddRow(ResultRow&& row) override { rows.push_back(std::move(row)); }
  std::vector<ResultRow> rows;
};

struct Listed {
  std::unique_ptr<ByteSource> bytes;
  std::vector<ResultRow> rows;
  std::string reason;
};

// Null bytes in the result mean the open failed, and reason says why. The bytes are kept beside
// the rows because callers read entry data from them afterwards.
Listed List(FileOpener& opener, const std::string& path) {
  Listed l;
  OpenResult opened = opener.Open(path);
  if (!opened.bytes) {
    l.reason = opened.reason;
    return l;
  }
  l.bytes = std::move(opened.bytes);
  // The rows are listed again from the same bytes, as the run lists them.
  OpenedBytesOpener again(*l.bytes);
  Rows rows;
  RunScan({path}, again, rows);
  l.rows = std::move(rows.rows);
  return l;
}

}  // namespace

// The second signature is the end record's, with which a ZIP without entries begins.
bool StartsLikeZip(std::span<const std::uint8_t> head) {
  static constexpr std::uint8_t kLocal[] = {'P', 'K', 3, 4};
  static constexpr std::uint8_t kEnd[] = {'P', 'K', 5, 6};
  return head.size() >= 4 && (std::memcmp(head.data(), kLocal, 4) == 0 || std::memcmp(head.data(), kEnd, 4) == 0);
}

NestedOpener::NestedOpener(FileOpener& files, NestedLimits limits, NameText nameText)
    : files_(files), limits_(limits), nameText_(nameText ? std::move(nameText) : NameText(EscapedName)) {}

// Takes no lock, so callers hold mutex_. A path not in inner_ counts as an outer file, whose
// entries lie at depth 1; a parent at depth 1 gives 2.
unsigned NestedOpener::DepthBelow(const std::string& parent) const {
  const auto at = inner_.find(parent);
  return at == inner_.end() ? 1 : at->second.depth + 1;
}

bool NestedOpener::IsNested(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return inner_.contains(path);
}

std::uint64_t NestedOpener::used() const {
  std::lock_guard lock(mutex_);
  return used_;
}

NestedOpener::Found NestedOpener::Descend(const std::string& path) {
  Found found;
  unsigned depth = 0;
  {
    std::lock_guard lock(mutex_);
    depth = DepthBelow(path);
  }
  Listed listed = List(*this, path);
  if (!listed.bytes) return found;
  const ArchiveLayout layout = LayOutArchive(*listed.bytes, listed.rows);
  for (const LayoutEntry& le : layout.entries) {
    if (le.local == nullptr) continue;
    // The first bytes of the content tell; reading stops there.
    std::vector<std::uint8_t> head;
    ReadEntryData(*listed.bytes, le, [&](std::span<const std::uint8_t> piece) {
      // Takes only what is missing from four bytes: pieces of 3 and 5 bytes add 3 and then 1.
      head.insert(head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(piece.size(), 4 - head.size())));
      return head.size() < 4;
    });
    if (!StartsLikeZip(head)) continue;
    const std::string name = path + std::string(kNestedSeparator) +
                             nameText_(le.central->name(), (le.central->flags() & kFlagUtf8) != 0);
    // With a limit of 2, an entry at depth 3 is reported as refused and not recorded, so the
    // descent stops there.
    if (depth > limits_.depth) {
      found.refused.push_back({name, "depth"});
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      inner_[name] = Inner{path, std::string(le.central->name()), depth};
    }
    found.names.push_back(name);
  }
  return found;
}

// Gives each path followed by what lies below it, before the next path. The recursion ends because
// each level is one deeper and Descend returns no name past the depth limit.
std::vector<std::string> NestedOpener::DescendAll(const std::vector<std::string>& paths, std::vector<Refusal>& refused) {
  std::vector<std::string> all;
  for (const std::string& p : paths) {
    all.push_back(p);
    Found f = Descend(p);
    refused.insert(refused.end(), f.refused.begin(), f.refused.end());
    if (f.names.empty()) continue;
    std::vector<std::string> below = DescendAll(f.names, refused);
    all.insert(all.end(), below.begin(), below.end());
  }
  return all;
}

// Besides answering, this records the names it meets through Descend, so a path it finds can be
// opened afterwards.
bool NestedOpener::Find(const std::string& path) {
  if (IsNested(path)) return true;
  const auto followedBySeparator = [&](std::size_t at) {
    return path.compare(at, kNestedSeparator.size(), kNestedSeparator) == 0;
  };
  // The outer file is the shortest part that opens: an entry's name may
  // hold the separator too, a file's name seldom.
  for (std::size_t cut = path.find(kNestedSeparator); cut != std::string::npos;
       cut = path.find(kNestedSeparator, cut + 1)) {
    std::string at = path.substr(0, cut);
    if (!files_.Open(at).bytes) continue;
    // Each name Descend returns is longer than at, so the loop ends; when none fits, no longer
    // outer file is tried.
    while (at.size() < path.size()) {
      // The longest inner name that the path goes on with: an entry's name
      // may begin as another's does.
      std::string next;
      for (std::string& name : Descend(at).names) {
        if (name.size() > next.size() && path.compare(0, name.size(), name) == 0 &&
            (name.size() == path.size() || followedBySeparator(name.size()))) {
          next = std::move(name);
        }
      }
      if (next.empty()) return false;
      at = std::move(next);
    }
    return true;
  }
  return false;
}

// rawName holds the entry's stored name, which Open compares with the parent's entries; name is
// only the key.
bool NestedOpener::Add(const std::string& name, const std::string& parent, std::string rawName) {
  std::lock_guard lock(mutex_);
  const unsigned depth = DepthBelow(parent);
  if (depth > limits_.depth) return false;
  inner_[name] = Inner{parent, std::move(rawName), depth};
  return true;
}

OpenResult NestedOpener::Open(const std::string& path) {
  Inner inner;
  bool nested = false;
  bool counted = false;
  std::uint64_t usedBefore = 0;
  {
    std::lock_guard lock(mutex_);
    const auto at = inner_.find(path);
    if (at != inner_.end()) {
      nested = true;
      inner = at->second;
      // A file opened again (the run opens what the descent opened, and an
      // inner file's parents each time) counts once.
      counted = counted_.contains(path);
      usedBefore = used_;
    }
  }
  if (!nested) return files_.Open(path);
  // Opening the parent comes back to Open until a path is not in inner_: a file at depth 2 has its
  // parent at depth 1 decoded first.
  Listed listed = List(*this, inner.parent);
  if (!listed.bytes) return {nullptr, listed.reason, std::make_error_code(std::errc::io_error)};
  const ArchiveLayout layout = LayOutArchive(*listed.bytes, listed.rows);
  for (const LayoutEntry& le : layout.entries) {
    if (le.central->name() != inner.rawName || le.local == nullptr) continue;
    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
    // Measured against the total as it stood when this open began: two files
    // decoded at once can each take what is left, so the bound may be passed
    // by at most what is decoded side by side, never without end.
    const VerifyResult read = ReadEntryData(*listed.bytes, le, [&](std::span<const std::uint8_t> piece) {
      // With a limit of 100, 70 used before and 20 gathered here, a piece of 15 stops the read.
      if (!counted && usedBefore + bytes.size() + piece.size() > limits_.totalBytes) {
        tooLarge = true;
        return false;
      }
      bytes.insert(bytes.end(), piece.begin(), piece.end());
      return true;
    });
    if (tooLarge) {
      return {nullptr, "the files inside files would take more than " + std::to_string(limits_.totalBytes) + " bytes",
              std::make_error_code(std::errc::file_too_large)};
    }
    // Tested after tooLarge, so a read stopped by the limit keeps its own reason.
    if (read.entriesChecked != 1) {
      return {nullptr, "its data cannot be decoded", std::make_error_code(std::errc::io_error)};
    }
    if (!counted) {
      std::lock_guard lock(mutex_);
      // Two opens of one path may both have started uncounted; insert succeeds for the first
      // alone, so the size is added once.
      if (counted_.insert(path).second) used_ += bytes.size();
    }
    return {std::make_unique<OwnedBytes>(std::move(bytes)), "", {}};
  }
  return {nullptr, "the entry is gone from " + inner.parent, std::make_error_code(std::errc::no_such_file_or_directory)};
}

}  // namespace zindrel
