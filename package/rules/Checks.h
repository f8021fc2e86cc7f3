// Shared by the applications' rule files: how a check names the rule it
// reports and the element it points at.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "package/rules/Ooxml.h"
#include "package/rules/RuleRun.h"

namespace zindrel::package::rules {

template <class Check>
std::unique_ptr<PartCheck> Make(PartKind) {
  return std::make_unique<Check>();
}

// The rule of a code this file declares; every code asked for is there.
inline const Rule& The(std::string_view code) { return *RuleOf(code); }

inline Place At(const xml::Element& e) {
  const xml::Element::Place p = e.Spot();
  return Place{p.line, p.column};
}

// An element named with the prefix its vocabulary is usually written with.
inline std::string Qualified(std::string_view prefix, std::string_view localName) {
  return std::string(prefix) + ":" + std::string(localName);
}

template <std::size_t N>
bool TopIs(const RuleContext& c, Ns ns, const char (&localName)[N]) {
  const Frame* top = c.Top();
  return top != nullptr && Is(top->localName, top->uri, ns, localName);
}

// Character data of the elements a check collects: its length in UTF-16
// units, and its first bytes to show.
class Collected {
 public:
  void Begin() {
    on_ = true;
    length_ = 0;
    head_.clear();
  }
  void Add(std::string_view text) {
    if (!on_) return;
    length_ += Utf16Length(text);
    if (head_.size() < kHead) {
      // Whole characters only: the head is shown as text.
      std::size_t n = std::min(text.size(), kHead - head_.size());
      while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
      head_.append(text.substr(0, n));
    }
  }
  void Stop() { on_ = false; }
  bool on() const { return on_; }
  std::uint64_t length() const { return length_; }
  const std::string& head() const { return head_; }

 private:
  static constexpr std::size_t kHead = 64;
  bool on_ = false;
  std::uint64_t length_ = 0;
  std::string head_;
};

}  // namespace zindrel::package::rules
