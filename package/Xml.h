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

// Names and URIs stay valid for as long as their parser: libxml2 keeps
// them in its dictionary, so a listener may hold them on a stack.
struct Element {
  std::string_view localName;
  std::string_view uri;
  // The attributes as the parser holds them, turned into views only when
  // asked: most checks never look at most elements' attributes.
  const void* rawAttributes = nullptr;
  int attributeCount = 0;
  Attribute AttributeAt(int i) const;
  // The namespace of attribute i as the parser keeps it: one address per
  // URI for the whole parse, null for none.
  const char* AttributeUri(int i) const;

  // Where the start tag's '<' is, both from 1, the column in characters as
  // the parser counts them in its own problems; line is the line the tag
  // ends on, and column 0, where the parser no longer holds the tag. Asked
  // for only while the element is being started, and worked out only when
  // asked: most elements are never pointed at.
  struct Place {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
  };
  Place Spot() const;
  const void* parser = nullptr;  // the parser that started it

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

// Everything a check riding on the one parse of a part may want to see.
// Text is asked for only where a listener says it wants it: most parts are
// checked by their tags alone, and text is where a part's bytes are.
class Listener {
 public:
  virtual ~Listener() = default;
  virtual void Start(const Element&) {}
  virtual void End(std::string_view localName, std::string_view uri) {
    (void)localName;
    (void)uri;
  }
  // Character data as it arrives, entities and references resolved; one
  // run of text may come in several calls.
  virtual void Text(std::string_view text) { (void)text; }
  virtual bool WantsText() const { return false; }
  // Whether End is wanted: a listener of start tags alone spares the
  // parser a call per element.
  virtual bool WantsEnd() const { return true; }
};

// Where the start tag a libxml2 parser (its xmlParserCtxtPtr) has just
// reported begins: the parser calls back with its cursor on the tag's end,
// and the '<' is the last one before it, as an attribute's value holds no
// '<' and the parser keeps the whole tag in its buffer until the call.
// Unset when the buffer does not reach back to it. A tag over several lines
// whose line's start the buffer no longer holds gets the column counted
// from as far back as the buffer goes, and whole false.
struct TagStart {
  std::uint64_t line = 0;
  std::uint64_t column = 0;  // in characters, as the parser counts them
  bool whole = true;         // the column is counted from the line's start
};
std::optional<TagStart> TagStartOf(const void* parserContext);

class PushParser {
 public:
  // Called with every start tag, in order, while the document is sound.
  using OnElement = std::function<void(const Element&)>;
  explicit PushParser(OnElement onElement = {}, Listener* listener = nullptr);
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
  Listener* listener_ = nullptr;
  void* context_ = nullptr;  // libxml2's parser context
  std::optional<Problem> problem_;
  bool finished_ = false;
};

}  // namespace zindrel::xml
