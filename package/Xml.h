// XML as a package holds it, parsed as its bytes arrive.
//
// Parts come out of the data reader piece by piece, so the parser is
// libxml2's push parser: it keeps only what the token in hand needs, however
// large the part. Its settings are those of a reader of untrusted input:
// no network, no DTD loaded, no entity substituted, the default limits on
// depth and on the length of names and attribute values (never the "huge"
// ones). Office
// refuses any DTD, so parsing stops at the first: an entity bomb is never
// expanded, and costs no more than its first line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zindrel::xml {

// Starts libxml2 once per process; every user of it calls this before any
// thread parses.
void StartLibrary();

struct Attribute {
  std::string_view localName;
  std::string_view uri;  // empty without a namespace
  std::string_view value;
};

struct Element {
  std::string_view localName;
  std::string_view uri;
  std::span<const Attribute> attributes;
  std::uint64_t line = 0;  // 1-based

  // The value of the attribute without a namespace (or in uri) named name.
  std::optional<std::string_view> Value(std::string_view name, std::string_view uri = {}) const;
};

// Why a document is not what a package may hold.
struct Problem {
  enum class Kind : std::uint8_t {
    Malformed,  // not well-formed, or its namespaces are wrong
    Dtd,        // it has a DTD; parsing stopped there
  };
  Kind kind = Kind::Malformed;
  std::uint64_t line = 0;    // 1-based; 0 when the parser gave none
  std::uint64_t column = 0;  // likewise
  std::string reason;        // the parser's own words, for Malformed
};

class PushParser {
 public:
  // Called with every start tag, in order, while the document is sound.
  using OnElement = std::function<void(const Element&)>;
  explicit PushParser(OnElement onElement = {});
  ~PushParser();
  PushParser(const PushParser&) = delete;
  PushParser& operator=(const PushParser&) = delete;

  // The next bytes of the document. False once it is known to be bad: what
  // follows cannot change that, so the caller stops reading.
  bool Push(std::span<const std::uint8_t> bytes);
  // The document has ended: a tag left open is a problem now.
  void Finish();

  const std::optional<Problem>& problem() const { return problem_; }

 private:
  struct Callbacks;
  void Fail(Problem problem);

  OnElement onElement_;
  void* context_ = nullptr;  // libxml2's parser context
  std::optional<Problem> problem_;
  bool finished_ = false;
};

}  // namespace zindrel::xml
