#include "analysis/ArchiveLayout.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "analysis/EndRecord.h"
#include "analysis/Mismatch.h"
#include "analysis/RowBuilders.h"
#include "analysis/ZipRecords.h"

namespace zindrel {

namespace {

bool SignatureAt(const ByteSource& bytes, std::uint64_t at, const std::array<std::uint8_t, 4>& sig) {
  std::array<std::uint8_t, 4> got;
  return ReadExact(bytes, at, got) && got == sig;
}

class Builder {
 public:
  Builder(const ByteSource& bytes, ArchiveLayout& out) : bytes_(bytes), out_(out) {}

  void Run(std::span<const ResultRow> rows) {
    out_.size = bytes_.Size();
    out_.endAt = FindEndRecord(bytes_);
    if (!out_.endAt) return;
    out_.directory = ReadDirectoryValues(bytes_, *out_.endAt);
    const DirectoryValues& d = out_.directory;
    if (!d.Walkable()) {
      out_.place = DirectoryPlace::Unknown;
      TakeListed(rows);
      return;
    }
    bound_ = d.DirectoryBound();
    Locate(rows);
    if (out_.rewalked) {
      Rewalk();
    } else {
      TakeListed(rows);
      if (out_.place == DirectoryPlace::AsRecorded) ReplayWalk();
    }
    if (walkEnd_) ExtendPastCount(*walkEnd_);
  }

 private:
  bool CentralAt(std::uint64_t at) const { return SignatureAt(bytes_, at, kCentralSignature); }

  // How well the local header at `at` fits a central one: 0 none there, 1 a
  // local header of another name, 2 its own. Two archives put together with
  // `cat` have local headers at both places; the name tells which, mostly.
  int LocalFits(const ResultRow& central, std::uint64_t at) const {
    const LocalStep step = BuildLocalRow(bytes_, at);
    if (step.status != DecodeStatus::Row) return 0;
    return step.row.name() == central.name() ? 2 : 1;
  }

  void Locate(std::span<const ResultRow> rows) {
    const DirectoryValues& d = out_.directory;
    const std::uint64_t recorded = d.centralOffset.value;
    out_.walkStart = recorded;
    out_.place = DirectoryPlace::AsRecorded;
    const bool anyListed = std::any_of(rows.begin(), rows.end(),
                                       [](const ResultRow& r) { return r.kind() == ResultRow::Kind::Central; });
    if (CentralAt(recorded) || (d.totalEntries.value == 0 && !anyListed)) return;

    // Not where the end records say. Where it would have to be to end right
    // before them: a self-extractor's stub, put in front with `cat`, moves
    // everything by its own length.
    out_.place = DirectoryPlace::NotFound;
    std::optional<std::uint64_t> found;
    const std::uint64_t size = d.centralSize.value;
    if (bound_ >= size && bound_ - size != recorded && CentralAt(bound_ - size)) found = bound_ - size;
    // The size may be as wrong as the offset: then the directory is the
    // chain of central headers that ends right before the end records.
    if (!found) found = SearchDirectory();
    if (!found || *found == recorded) return;
    const std::uint64_t implied = *found;
    out_.walkStart = implied;
    out_.found = implied;
    out_.rewalked = true;
    out_.place = DirectoryPlace::Moved;
    if (implied < recorded) return;
    // The whole archive moved when its first entry's local header moved
    // with the directory; otherwise only the directory did.
    const std::uint64_t delta = implied - recorded;
    const CentralStep first = BuildCentralRow(bytes_, implied, 1);
    if (first.status != DecodeStatus::Row) return;
    const std::uint64_t lo = first.localHeaderOffset;
    // The directory itself moved by delta, so a tie goes to the shift.
    const int shifted = LocalFits(first.row, SaturatingAdd(lo, delta));
    if (shifted > 0 && shifted >= LocalFits(first.row, lo)) {
      out_.place = DirectoryPlace::Shifted;
      out_.shift = delta;
    }
  }

  // The first of the central headers that lead, each by its own length, to
  // the directory's bound. Only a file whose end records point nowhere is
  // searched, once, a window at a time.
  std::optional<std::uint64_t> SearchDirectory() const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;  // a header's offset, and the next one's
    std::vector<std::uint8_t> window(64 * 1024);
    std::uint64_t pos = 0;
    while (pos < bound_ && bound_ - pos >= kCentralHeaderLen) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), bound_ - pos));
      const std::size_t got = bytes_.ReadAt(pos, std::span(window.data(), want));
      if (got < kCentralSignature.size()) break;
      for (std::size_t i = 0; i + kCentralSignature.size() <= got; ++i) {
        if (window[i] != 0x50 || !std::equal(kCentralSignature.begin(), kCentralSignature.end(), window.data() + i)) {
          continue;
        }
        const CentralStep step = BuildCentralRow(bytes_, pos + i, 1);
        if (step.status == DecodeStatus::Row && step.nextOffset <= bound_) steps.emplace_back(pos + i, step.nextOffset);
      }
      if (got < want) break;
      pos += got - (kCentralSignature.size() - 1);
    }
    // From the last header back: one leads to the bound when the next one does.
    std::unordered_set<std::uint64_t> leads;
    std::optional<std::uint64_t> first;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      if (it->second == bound_ || leads.count(it->second) != 0) {
        leads.insert(it->first);
        first = it->first;
      }
    }
    return first;
  }

  void TakeListed(std::span<const ResultRow> rows) {
    out_.entries.reserve(static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(), [](const ResultRow& r) { return r.kind() == ResultRow::Kind::Central; })));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].kind() != ResultRow::Kind::Central) continue;
      const ResultRow* local = nullptr;
      if (i + 1 < rows.size() && rows[i + 1].kind() == ResultRow::Kind::Local) local = &rows[i + 1];
      AddEntry(rows[i], i, local);
    }
  }

  // A step of the walk that found no central header. Past the directory's
  // bound the walk has left the directory: the count is what lies then, and
  // the check says so on its own.
  bool NoteNotAHeader(std::uint64_t at, std::uint64_t next) {
    if (at >= bound_) return false;
    out_.notHeaders.push_back({at, std::min(next, out_.size) - 1});
    return true;
  }

  // The scan lists only the steps that found a central header; the steps in
  // between, which it stepped over by their own declared length, are walked
  // again here. A sound directory has none, and costs nothing.
  void ReplayWalk() {
    const std::uint64_t total = out_.directory.totalEntries.value;
    std::uint64_t at = out_.walkStart;
    std::uint64_t steps = 0;
    auto skipTo = [&](std::optional<std::uint64_t> target) {
      while (steps < total && (!target || at != *target)) {
        if (target && at > *target) return false;
        const CentralStep step = BuildCentralRow(bytes_, at, 1);
        if (step.status != DecodeStatus::NotAHeader || !NoteNotAHeader(at, step.nextOffset)) return false;
        at = step.nextOffset;
        ++steps;
      }
      return !target || at == *target;
    };
    for (const LayoutEntry& e : out_.entries) {
      if (!skipTo(e.central->start())) return;
      at = e.central->end() + 1;
      ++steps;
    }
    skipTo(std::nullopt);
    if (steps == total) walkEnd_ = at;
  }

  // The directory as the scan did not walk it: moved, or shifted with the
  // whole archive. Walks by the scan's rules while there are central headers.
  void Rewalk() {
    const std::uint64_t total = out_.directory.totalEntries.value;
    const std::uint64_t most = std::min<std::uint64_t>(total, out_.size / kCentralHeaderLen + 1);
    std::uint64_t at = out_.walkStart;
    std::uint64_t steps = 0;
    for (; steps < most; ++steps) {
      CentralStep step = BuildCentralRow(bytes_, at, static_cast<std::uint32_t>(out_.entries.size() + 1));
      if (step.status == DecodeStatus::Unreadable) break;
      if (step.status == DecodeStatus::NotAHeader) {
        if (!NoteNotAHeader(at, step.nextOffset)) break;
      } else {
        out_.owned.push_back(std::move(step.row));
        AddEntry(out_.owned.back(), std::nullopt, nullptr);
      }
      at = step.nextOffset;
    }
    if (steps == total) walkEnd_ = at;
  }

  // Central headers that follow the recorded count, up to the end records:
  // an end record whose count was lowered, or entries added by a writer
  // that did not count them. The list does not show them; no gap is there.
  void ExtendPastCount(std::uint64_t at) {
    while (at < bound_) {
      CentralStep step = BuildCentralRow(bytes_, at, static_cast<std::uint32_t>(out_.entries.size() + 1));
      if (step.status != DecodeStatus::Row) return;
      out_.owned.push_back(std::move(step.row));
      AddEntry(out_.owned.back(), std::nullopt, nullptr);
      ++out_.beyondCount;
      at = step.nextOffset;
    }
  }

  void AddEntry(const ResultRow& central, std::optional<std::uint64_t> line, const ResultRow* listedLocal) {
    LayoutEntry e;
    e.central = &central;
    e.line = line;
    e.values = CentralEntryValues(bytes_, central);
    e.localOffset = SaturatingAdd(e.values.localOffset, out_.shift);
    if (listedLocal && line && listedLocal->start() == e.localOffset) {
      e.local = listedLocal;
      e.localListed = true;
    } else {
      LocalStep step = BuildLocalRow(bytes_, e.localOffset);
      if (step.status == DecodeStatus::Row) {
        step.row.setMismatches(LocalMismatches(central, step.row));
        out_.owned.push_back(std::move(step.row));
        e.local = &out_.owned.back();
      }
    }
    if (e.local) e.localValues = LocalEntryValues(bytes_, *e.local);
    out_.entries.push_back(e);
  }

  const ByteSource& bytes_;
  ArchiveLayout& out_;
  std::uint64_t bound_ = 0;
  std::optional<std::uint64_t> walkEnd_;  // where a complete walk ended
};

}  // namespace

ArchiveLayout LayOutArchive(const ByteSource& bytes, std::span<const ResultRow> rows,
                            std::pmr::memory_resource* memory) {
  ArchiveLayout layout(memory);
  Builder(bytes, layout).Run(rows);
  return layout;
}

LayoutEntry EntryOfRows(const ByteSource& bytes, const ResultRow& central, const ResultRow* local) {
  LayoutEntry e;
  e.central = &central;
  e.values = CentralEntryValues(bytes, central);
  e.localOffset = local != nullptr ? local->start() : e.values.localOffset;
  e.local = local;
  if (local != nullptr) e.localValues = LocalEntryValues(bytes, *local);
  return e;
}

}  // namespace zindrel
