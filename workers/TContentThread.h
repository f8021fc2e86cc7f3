// One entry's content read on a thread of its own, for the record window's
// content view: decoded by the data reader, indented when it is XML,
// handed over in pages as it comes so that a part of hundreds of megabytes
// shows its start at once and the window never waits for the rest.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Findings.h"
#include "analysis/ResultRow.h"
#include "analysis/ScanRun.h"
#include "compare/XmlIndent.h"
#include "platform/TThread.h"

namespace zindrel {

enum class ContentKind : std::uint8_t {
  Text,    // shown as it is stored, in lines
  Xml,     // indented
  Binary,  // shown as hex
};

// What the worker hands over when it ends.
struct ContentOutcome {
  std::string unopened;               // why the file could not be opened; empty when it was
  std::vector<Finding> findings;      // the data verified on the way, as check --verify-data says it
  bool readable = true;               // false: the entry's data cannot be decoded at all (a note says why)
  std::optional<XmlProblem> problem;  // XML that is not well-formed: shown as stored, at this place
  bool cut = false;                   // more than kMaxShown bytes: only the first are shown
  bool stopped = false;
  std::uint64_t produced = 0;         // bytes decoded
};

// Where the worker reports. Every call runs on the user-interface thread,
// but for ContentStopRequested.
class ContentWindow {
 public:
  virtual ~ContentWindow() = default;
  // The content starts again as `kind`, nothing of it shown yet: once at
  // the start, and again when XML turns out not to be well-formed and is
  // shown as stored instead.
  virtual void ContentStarted(ContentKind kind) = 0;
  // The next bytes of what is shown: text in UTF-8 for Text and Xml, the
  // data itself for Binary.
  virtual void ContentArrived(std::string page) = 0;
  // Place `index` of those the worker was handed, in the part as stored,
  // is at `shown` in the indented text; the page that holds it may come
  // after this call. Only while the content is Xml: text shown as stored
  // holds each place where it is.
  virtual void ContentPlaceFound(std::size_t index, TextPlace shown) = 0;
  virtual void ContentEnded(std::shared_ptr<const ContentOutcome> outcome) = 0;
  virtual bool ContentStopRequested() = 0;
};

class TContentThread final : public TThread {
 public:
  // What a window holds of one part, at most; the rest is verified, not kept.
  static constexpr std::uint64_t kMaxShown = 512ull << 20;
  // A page goes to the window once it is this large or this old.
  static constexpr std::size_t kPageBytes = 1 << 20;
  static constexpr std::chrono::milliseconds kFlushEvery{40};

  // path: the file, native bytes; central and local: the entry's rows as
  // listed. places: places in the part as stored (a column of 0 for a whole
  // line) that the window wants found in the indented XML.
  TContentThread(bool createSuspended, UiDispatcher& ui, std::shared_ptr<ContentWindow> window, FileOpener& opener,
                 std::string path, ResultRow central, ResultRow local, std::vector<TextPlace> places = {});
  ~TContentThread() override;

 protected:
  void Execute() override;

 private:
  bool Stopping();
  void Hand(bool force);
  // Tells the window where the places are that the map can answer for now;
  // all that are left once the part has ended.
  void FindPlaces(const IndentMap& map, std::vector<bool>& found, bool ended);

  std::shared_ptr<ContentWindow> keep_;
  ContentWindow& window_;
  FileOpener& opener_;
  const std::string path_;
  const ResultRow central_, local_;
  const std::vector<TextPlace> places_;
  std::string page_;
  std::uint64_t shown_ = 0;
  std::chrono::steady_clock::time_point lastPage_;
};

}  // namespace zindrel
