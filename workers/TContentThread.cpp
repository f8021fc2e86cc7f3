#include "workers/TContentThread.h"

#include "analysis/ArchiveLayout.h"
#include "analysis/DataVerify.h"

namespace zindrel {

namespace {

// Enough of the start to tell XML from anything else.
constexpr std::size_t kLookAt = 512;

bool LooksLikeText(std::string_view head) {
  for (const char c : head) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0 || (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f')) return false;
  }
  return true;
}

std::span<const std::uint8_t> BytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TContentThread::TContentThread(bool createSuspended, UiDispatcher& ui, std::shared_ptr<ContentWindow> window,
                               FileOpener& opener, std::string path, ResultRow central, ResultRow local,
                               std::vector<TextPlace> places)
    : TThread(ui),
      keep_(std::move(window)),
      window_(*keep_),
      opener_(opener),
      path_(std::move(path)),
      central_(std::move(central)),
      local_(std::move(local)),
      places_(std::move(places)) {
  if (!createSuspended) Start();
}

TContentThread::~TContentThread() {
  Terminate();
  WaitFor();
}

bool TContentThread::Stopping() { return Terminated() || window_.ContentStopRequested(); }

void TContentThread::Hand(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (page_.empty() || (!force && page_.size() < kPageBytes && now - lastPage_ < kFlushEvery)) return;
  lastPage_ = now;
  std::string page = std::move(page_);
  page_.clear();
  Synchronize([&] { window_.ContentArrived(std::move(page)); });
}

void TContentThread::FindPlaces(const IndentMap& map, std::vector<bool>& found, bool ended) {
  for (std::size_t i = 0; i < places_.size(); ++i) {
    if (found[i] || !(ended || map.Settled(places_[i]))) continue;
    found[i] = true;
    // Before the first tag is the declaration, the page's first line.
    const TextPlace shown = map.Locate(places_[i]).value_or(TextPlace{1, 1});
    Synchronize([&] { window_.ContentPlaceFound(i, shown); });
  }
}

void TContentThread::Execute() {
  auto outcome = std::make_shared<ContentOutcome>();
  OpenResult opened = opener_.Open(path_);
  if (!opened.bytes) {
    outcome->unopened = opened.reason.empty() ? std::string("cannot be opened") : opened.reason;
    Synchronize([&] { window_.ContentEnded(outcome); });
    return;
  }
  const ByteSource& bytes = *opened.bytes;
  const LayoutEntry entry = EntryOfRows(bytes, central_, &local_);

  // One pass over the data; a second, shown as stored, only when XML
  // being indented turns out not to be well-formed.
  bool indent = true;
  for (;;) {
    std::optional<ContentKind> kind;
    std::string head;
    std::unique_ptr<XmlIndenter> indenter;
    // Only a part with places to find keeps the table of its tags.
    IndentMap map;
    std::vector<bool> found(places_.size(), false);
    shown_ = 0;
    page_.clear();
    lastPage_ = std::chrono::steady_clock::now();
    auto show = [&](std::string_view s) {
      if (shown_ >= kMaxShown) {
        outcome->cut = outcome->cut || !s.empty();
        return;
      }
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(s.size(), kMaxShown - shown_));
      page_.append(s.substr(0, n));
      shown_ += n;
      if (n < s.size()) outcome->cut = true;
    };
    auto decide = [&] {
      const bool xml = LooksLikeXml(BytesOf(head));
      kind = xml && indent ? ContentKind::Xml
             : xml || LooksLikeText(head) ? ContentKind::Text
                                          : ContentKind::Binary;
      Synchronize([&] { window_.ContentStarted(*kind); });
      if (*kind == ContentKind::Xml) {
        indenter = std::make_unique<XmlIndenter>([&](std::string_view s) { show(s); },
                                                 places_.empty() ? nullptr : &map);
        indenter->Feed(BytesOf(head));
      } else {
        show(head);
      }
      head.clear();
    };
    outcome->produced = 0;
    auto output = [&](std::span<const std::uint8_t> piece) {
      if (Stopping()) return false;
      outcome->produced += piece.size();
      const std::string_view s(reinterpret_cast<const char*>(piece.data()), piece.size());
      if (!kind) {
        head.append(s);
        if (head.size() >= kLookAt) decide();
      } else if (indenter) {
        if (indenter->Feed(piece)) FindPlaces(map, found, false);
      } else {
        show(s);
      }
      // An indenter that gave up has nothing more to show; the data is
      // still read to its end to verify it.
      Hand(false);
      return true;
    };
    const VerifyResult verified = ReadEntryData(bytes, entry, output);
    if (verified.stopped) {
      outcome->stopped = true;
      break;
    }
    if (!kind) decide();
    if (indenter && !indenter->Finish() && verified.entriesChecked == 1) {
      // Shown again as stored, so that the line and column point into it.
      outcome->problem = indenter->problem();
      indent = false;
      outcome->cut = false;
      continue;
    }
    if (indenter && !indenter->problem()) FindPlaces(map, found, true);
    Hand(true);
    outcome->findings = verified.findings;
    outcome->readable = verified.entriesChecked == 1;
    break;
  }
  Synchronize([&] { window_.ContentEnded(outcome); });
}

}  // namespace zindrel
