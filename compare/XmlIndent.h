// XML laid out for reading: one element a line, indented by its depth.
//
// A part as Office writes it is one line of megabytes. The indenter is fed
// the part's bytes piece by piece as the data reader decodes them and hands
// out the indented text as it goes, so a part of any size costs a parser's
// state and a piece, never the whole part.
//
// What it parses may be hostile: the parser never reaches for the network,
// loads no DTD and no external entity, substitutes no entity (a reference is
// written back as the reference) and keeps libxml2's bounds on depth and
// entity expansion. Text inside an element that holds text, and anything
// under xml:space="preserve", is written as it was; whitespace between
// elements gives way to the indentation. The output is UTF-8 whatever the
// part's encoding, and parses again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zindrel {

// Where and why the parser gave up, as libxml2 says it; line and column
// count from 1 in the bytes fed.
struct XmlProblem {
  std::string reason;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

class XmlIndenter {
 public:
  // Receives the indented text in pieces; it may be called with a piece at
  // every Feed and at Finish.
  using Sink = std::function<void(std::string_view text)>;

  explicit XmlIndenter(Sink sink);
  ~XmlIndenter();
  XmlIndenter(const XmlIndenter&) = delete;
  XmlIndenter& operator=(const XmlIndenter&) = delete;

  // The next bytes of the part. False once the part is known not to be
  // well-formed: problem() says where, and what came before is already out.
  bool Feed(std::span<const std::uint8_t> bytes);
  // The part has ended. False when it is not well-formed.
  bool Finish();
  const std::optional<XmlProblem>& problem() const;

  // The parser's callbacks reach it; nothing else does.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Whether a part that begins with these bytes is worth handing to the
// indenter: after an optional byte-order mark and whitespace, a '<'.
bool LooksLikeXml(std::span<const std::uint8_t> head);

}  // namespace zindrel
