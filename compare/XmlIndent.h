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
#include <vector>

namespace zindrel {

// Where and why the parser gave up, as libxml2 says it; line and column
// count from 1 in the bytes fed.
struct XmlProblem {
  std::string reason;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// A place in text: its line and column, both from 1, the column in
// characters (code points) as libxml2 counts them.
struct TextPlace {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  auto operator<=>(const TextPlace&) const = default;
};

// Where the start tags of a part as stored went in its indented text, so
// that a place a finding names in the stored part is found on the page.
//
// A part of hundreds of megabytes has millions of tags: the table keeps a
// tag in a few bytes, as differences from the tag before it, with a whole
// entry every kBlock tags for the binary search to land on.
class IndentMap {
 public:
  static constexpr std::size_t kBlock = 64;

  // The next start tag: where its '<' is in the part as stored and in the
  // indented text. Tags come in the order of the part.
  void Add(TextPlace stored, TextPlace indented);

  // Where a place in the part as stored is in the indented text. A column
  // of 0 stands for the whole line: the first tag that starts on it, else
  // the last tag before it. Any other place goes with the last tag at or
  // before it, and keeps its distance from that tag's '<' while it is on
  // the tag's stored line (what lies between is written back the same but
  // for whitespace, quotes and references). Nothing before the first tag.
  std::optional<TextPlace> Locate(TextPlace stored) const;
  // Whether Locate's answer for the place is final: a tag after it is in.
  bool Settled(TextPlace stored) const;

  std::size_t size() const { return count_; }
  // What the table takes, in bytes.
  std::size_t bytes() const { return blocks_.capacity() * sizeof(Block) + deltas_.capacity(); }

 private:
  struct Entry {
    TextPlace stored, indented;
  };
  struct Block {
    Entry first;
    std::uint64_t offset;  // where the block's differences start in deltas_
  };
  // Reads the entry after `e` from deltas_ at `at`.
  Entry Next(const Entry& e, std::uint64_t& at) const;

  std::vector<Block> blocks_;
  std::vector<std::uint8_t> deltas_;
  Entry last_{};
  std::size_t count_ = 0;
};

class XmlIndenter {
 public:
  // Receives the indented text in pieces; it may be called with a piece at
  // every Feed and at Finish.
  using Sink = std::function<void(std::string_view text)>;

  // places, when given, learns where each start tag went; it must outlive
  // the indenter. Without it nothing is recorded: a part streamed to a
  // file needs no table.
  explicit XmlIndenter(Sink sink, IndentMap* places = nullptr);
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
