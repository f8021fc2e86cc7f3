// The rules' run over one package: it rides on the reader's parse of each
// XML part as its PartWatcher, and gives the findings once every part has
// been read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "package/Package.h"
#include "package/rules/Rule.h"

namespace zindrel::package::rules {

// What a part's rules learn that another part's rules need: the tables
// a worksheet's indexes point into, and what refers to what.
struct Facts {
  std::optional<std::uint64_t> cellXfs;        // styles: <xf> in <cellXfs>
  std::optional<std::uint64_t> sharedStrings;  // <si> in <sst>
  std::optional<std::uint64_t> sheets;         // <sheet> in the workbook
  bool sharedStringsPart = false;              // the package has one, parsed or not
  // Per part: the relationship ids its XML uses (r:id, r:embed, ...), each
  // with the first place it is used, in their order.
  std::unordered_map<std::size_t, std::vector<std::pair<std::string, Place>>> relationshipIds;
  // The presentation's part, and the relationship ids its slide list names.
  std::optional<std::size_t> presentation;
  std::vector<std::string> listedSlides;
};

// An element still open, as the rules see it: its name, how many children
// it has had so far, and the last of them.
struct Frame {
  std::string_view localName;
  std::string_view uri;
  std::uint64_t children = 0;
  std::string_view lastLocalName;
  std::string_view lastUri;
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // A finding of rule about part, at place, with what explains it.
  virtual void Report(const Rule& rule, std::size_t part, Place place, std::vector<FindingValue> values) = 0;
};

class RuleContext {
 public:
  RuleContext(const Package& package, std::size_t part, Facts& facts, Reporter& reporter)
      : package_(package), part_(part), facts_(facts), reporter_(reporter) {
    frames_.reserve(64);
  }

  const Package& package() const { return package_; }
  std::size_t part() const { return part_; }
  Facts& facts() { return facts_; }

  // The innermost open element: in Start the new element's parent (with
  // the children before it), in End the element that ends. Null at the top.
  const Frame* Top() const { return frames_.empty() ? nullptr : &frames_.back(); }
  // The one `up` levels above Top.
  const Frame* Above(std::size_t up) const { return up < frames_.size() ? &frames_[frames_.size() - 1 - up] : nullptr; }
  std::size_t Depth() const { return frames_.size(); }
  // Inside an mc:Fallback: another writing of what its mc:Choice holds,
  // which an application reads instead of it, never beside it.
  bool InFallback() const { return fallbacks_ > 0; }

  void Report(const Rule& rule, Place place, std::vector<FindingValue> values) {
    reporter_.Report(rule, part_, place, std::move(values));
  }

  // The engine's own bookkeeping, around the checks' calls.
  void Push(const xml::Element& element);
  void Pop();

 private:
  const Package& package_;
  std::size_t part_;
  Facts& facts_;
  Reporter& reporter_;
  std::vector<Frame> frames_;
  std::uint64_t fallbacks_ = 0;
};

// Which rules read a part of this content type.
PartKind KindOf(std::string_view contentType);

// The checks that gather a part's facts (rules/Facts.cpp), whatever rules run.
std::vector<std::unique_ptr<PartCheck>> FactChecks(PartKind kind);

class RuleRun final : public PartWatcher, public Reporter {
 public:
  // rules: which to run; all of them by default.
  explicit RuleRun(std::span<const Rule* const> rules = AllRules());
  ~RuleRun() override;

  bool ReadEarly(const Package& package, std::size_t part) override;
  xml::Listener* Begin(const Package& package, std::size_t part) override;
  void End(const Package& package, std::size_t part, bool sound) override;

  // Every finding, in the rules' order and then the parts': the first place
  // each rule met in each part, with "count" where it met more than one.
  // Runs the rules that need the whole package first.
  std::vector<Finding> Findings(const Package& package);

  const Facts& facts() const { return facts_; }

  void Report(const Rule& rule, std::size_t part, Place place, std::vector<FindingValue> values) override;

 private:
  class PartRun;

  std::vector<const Rule*> rules_;
  Facts facts_;
  std::unique_ptr<PartRun> current_;
  struct Found {
    const Rule* rule;
    std::size_t part;
    Place place;
    std::vector<FindingValue> values;
    std::uint64_t count = 1;
  };
  // One per rule and part; what a part that did not parse found is dropped.
  std::vector<Found> found_;
  std::map<std::pair<const Rule*, std::size_t>, std::size_t> index_;
  std::size_t partFirst_ = 0;  // found_'s size when the part began
};

}  // namespace zindrel::package::rules
