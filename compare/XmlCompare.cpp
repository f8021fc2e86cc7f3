#include "compare/XmlCompare.h"

#include <libxml/c14n.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "analysis/Render.h"
#include "compare/LibXml.h"

namespace zindrel {

namespace {

// Elements this deep (the document element is 0) are read whole and
// canonicalised: a paragraph in a document body, a row in a sheet's data, a
// string in the shared strings, a shape tree in a slide.
constexpr int kUnitDepth = 2;
// How far each side is searched for where the two agree again, in tokens,
// and up to which distance every pair of places is simply tried.
constexpr std::size_t kLookahead = 256;
constexpr std::size_t kNearby = 8;
// How many equal tokens in a row count as agreement: one alone is too often
// an empty paragraph that both sides have many of.
constexpr std::size_t kAgreeRun = 3;
// A text value longer than this is cut, around its first difference.
constexpr std::size_t kMaxValue = 4096;
// Above this many pairs, children are paired by position instead of by a
// longest common subsequence.
constexpr std::size_t kMaxAlignCells = 1u << 20;

constexpr std::array<std::string_view, 2> kWordNamespaces = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://purl.oclc.org/ooxml/wordprocessingml/main",
};

using libxml::Str;

// Word's revision-save ids: w:rsidR, w:rsidRPr, ... attributes, and the
// w:rsids list (w:rsid, w:rsidRoot) in its settings.
bool IsRsid(const xmlNs* ns, const xmlChar* name) {
  if (ns == nullptr) return false;
  const std::string_view href = Str(ns->href);
  return std::find(kWordNamespaces.begin(), kWordNamespaces.end(), href) != kWordNamespaces.end() &&
         Str(name).starts_with("rsid");
}

std::string KeyOf(const xmlNs* ns, const xmlChar* local) {
  std::string k;
  if (ns != nullptr && ns->href != nullptr) {
    k += '{';
    k += Str(ns->href);
    k += '}';
  }
  k += Str(local);
  return k;
}

std::string QNameOf(const xmlNs* ns, const xmlChar* local) {
  std::string q;
  if (ns != nullptr && ns->prefix != nullptr) {
    q += Str(ns->prefix);
    q += ':';
  }
  q += Str(local);
  return q;
}

std::string Content(xmlNodePtr node) {
  xmlChar* c = xmlNodeGetContent(node);
  std::string s(Str(c));
  xmlFree(c);
  return s;
}

std::uint64_t HashOf(std::string_view s) { return std::hash<std::string_view>{}(s); }
std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
  return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

struct Attr {
  std::string key;
  std::string qname;
  std::string value;
  bool rsid = false;
};

// An element's attributes in canonical order: by namespace URI, then local
// name. Namespace declarations are not attributes here.
std::vector<Attr> AttributesOf(xmlNodePtr element) {
  std::vector<Attr> out;
  for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next) {
    out.push_back({KeyOf(a->ns, a->name), QNameOf(a->ns, a->name), Content(reinterpret_cast<xmlNodePtr>(a)),
                   IsRsid(a->ns, a->name)});
  }
  std::sort(out.begin(), out.end(), [](const Attr& x, const Attr& y) { return x.key < y.key; });
  return out;
}

// Text nodes of a compact parse carry no line; their element's is the
// nearest one there is.
long LineOf(xmlNodePtr node) {
  for (; node != nullptr; node = node->parent) {
    if (node->type == XML_DOCUMENT_NODE) break;
    const long line = xmlGetLineNo(node);
    if (line > 0) return line;
  }
  return 0;
}

// Path of a child: "/w:p[3]" counts among same-named siblings, from 1.
std::string ChildPath(const std::string& parent, const std::string& qname, std::uint64_t index) {
  std::string p = parent;
  p += '/';
  p += qname;
  p += '[';
  AppendDecimal(p, index);
  p += ']';
  return p;
}

// The stretch [from, to) of a long text that is shown around a place:
// kMaxValue bytes around `around`, on character bounds.
struct Stretch {
  std::size_t from = 0, to = 0;
};
Stretch ClipStretch(const std::string& text, std::size_t around) {
  if (text.size() <= kMaxValue) return {0, text.size()};
  std::size_t from = around > kMaxValue / 4 ? around - kMaxValue / 4 : 0;
  while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
  std::size_t to = std::min(text.size(), from + kMaxValue);
  while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) --to;
  return {from, to};
}

// That stretch, with "…" where text goes on.
std::string Clip(const std::string& text, std::size_t around) {
  const Stretch st = ClipStretch(text, around);
  std::string out = st.from > 0 ? "…" : "";
  out.append(text, st.from, st.to - st.from);
  if (st.to < text.size()) out += "…";
  return out;
}

// Characters in UTF-8 text: every byte that does not continue a sequence.
std::uint64_t CharsIn(std::string_view s) {
  std::uint64_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// A letter, digit or underscore of ASCII: what words of Latin script are
// made of. Other scripts' characters stand alone, so a changed Chinese
// character is marked by itself.
bool WordByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
}
bool Continues(std::string_view s, std::size_t i) {
  return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

// The bytes [first, last) of x and of y that differ, in whole characters and
// whole words: what is left once the common start and end are taken off.
struct Changed {
  std::size_t firstX, lastX, firstY, lastY;
};
Changed ChangedWords(std::string_view x, std::string_view y) {
  const std::size_t n = std::min(x.size(), y.size());
  std::size_t p = 0;
  while (p < n && x[p] == y[p]) ++p;
  while (p > 0 && (Continues(x, p) || Continues(y, p))) --p;
  std::size_t q = 0;  // the common end, apart from the common start
  while (q < n - p && x[x.size() - 1 - q] == y[y.size() - 1 - q]) ++q;
  while (q > 0 && (Continues(x, x.size() - q) || Continues(y, y.size() - q))) --q;
  auto widen = [](std::string_view s, std::size_t& first, std::size_t& last) {
    if (first == last) return;
    while (first > 0 && WordByte(s[first - 1]) && WordByte(s[first])) --first;
    while (last < s.size() && WordByte(s[last - 1]) && WordByte(s[last])) ++last;
  };
  Changed c{p, x.size() - q, p, y.size() - q};
  const Changed raw = c;
  widen(x, c.firstX, c.lastX);
  widen(y, c.firstY, c.lastY);
  // Words put inside a word of the other side ("100" made "1000") change
  // that word, which is marked whole; words put beside it do not.
  auto around = [](std::string_view s, std::size_t& first, std::size_t& last) {
    while (first > 0 && WordByte(s[first - 1])) --first;
    while (last < s.size() && WordByte(s[last])) ++last;
  };
  const bool xInsideWord = c.firstX != raw.firstX || c.lastX != raw.lastX;
  const bool yInsideWord = c.firstY != raw.firstY || c.lastY != raw.lastY;
  if (c.firstX == c.lastX && yInsideWord) around(x, c.firstX, c.lastX);
  if (c.firstY == c.lastY && xInsideWord) around(y, c.firstY, c.lastY);
  return c;
}

std::size_t FirstDifference(std::string_view x, std::string_view y) {
  const std::size_t n = std::min(x.size(), y.size());
  std::size_t i = 0;
  while (i < n && x[i] == y[i]) ++i;
  return i;
}

struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// ---------------------------------------------------------------------------
// The canonical form of one element, by libxml2's C14N.

int InsideUnit(void* root, xmlNodePtr node, xmlNodePtr parent) {
  // Attributes and namespaces come with the element that holds them; xmlNs
  // and xmlNode both keep their type second, which C14N itself relies on.
  xmlNodePtr n = node != nullptr && node->type != XML_NAMESPACE_DECL && node->type != XML_ATTRIBUTE_NODE ? node : parent;
  for (; n != nullptr; n = n->parent) {
    if (n == root) return 1;
  }
  return 0;
}

int AppendOutput(void* context, const char* buffer, int len) {
  static_cast<std::string*>(context)->append(buffer, static_cast<std::size_t>(len));
  return len;
}

std::uint64_t StructuralHash(xmlNodePtr element);

// Exclusive C14N without comments, through one output buffer kept for a
// whole part: making one for each element costs more than the element.
class Canonicaliser {
 public:
  Canonicaliser() { Open(); }
  ~Canonicaliser() { Close(); }
  Canonicaliser(const Canonicaliser&) = delete;
  Canonicaliser& operator=(const Canonicaliser&) = delete;

  // Appends the element's canonical form to key. Where C14N refuses (an
  // entity reference left unexpanded), a structural hash stands in.
  void Append(xmlNodePtr element, std::string& key) {
    out_.clear();
    if (buffer_ != nullptr &&
        xmlC14NExecute(element->doc, InsideUnit, element, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, buffer_) >= 0) {
      key += 'U';
      key += out_;
      return;
    }
    // What a failed run left in the buffer must not reach the next element.
    Close();
    Open();
    key += 'H';
    key += Decimal(StructuralHash(element));
  }

 private:
  void Open() { buffer_ = xmlOutputBufferCreateIO(AppendOutput, nullptr, &out_, nullptr); }
  void Close() {
    if (buffer_ != nullptr) xmlOutputBufferClose(buffer_);
    buffer_ = nullptr;
  }

  std::string out_;
  xmlOutputBufferPtr buffer_ = nullptr;
};

// ---------------------------------------------------------------------------
// An element's children as canonical form sees them: comments gone, runs of
// text, CDATA and entity references merged into one text.

struct Item {
  enum class Kind : std::uint8_t { Element, Text, Pi };
  Kind kind = Kind::Text;
  xmlNodePtr node = nullptr;  // the element, the PI, or the text's first node
  std::string text;           // Text: the text; Pi: its data
  std::string key;            // Element: {uri}local; Pi: its target
};

std::vector<Item> ChildrenOf(xmlNodePtr element) {
  std::vector<Item> items;
  bool inText = false;
  for (xmlNodePtr c = element->children; c != nullptr; c = c->next) {
    switch (c->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_ENTITY_REF_NODE: {
        if (!inText) items.push_back({Item::Kind::Text, c, {}, {}});
        inText = true;
        if (c->type == XML_ENTITY_REF_NODE) {
          items.back().text += '&';
          items.back().text += Str(c->name);
          items.back().text += ';';
        } else {
          items.back().text += Str(c->content);
        }
        break;
      }
      case XML_ELEMENT_NODE:
        items.push_back({Item::Kind::Element, c, {}, KeyOf(c->ns, c->name)});
        inText = false;
        break;
      case XML_PI_NODE:
        items.push_back({Item::Kind::Pi, c, std::string(Str(c->content)), std::string(Str(c->name))});
        inText = false;
        break;
      default:
        break;  // comments do not break a run of text in canonical form
    }
  }
  return items;
}

std::uint64_t ItemHash(const Item& item);

std::uint64_t StructuralHash(xmlNodePtr element) {
  std::uint64_t h = HashOf(KeyOf(element->ns, element->name));
  for (const Attr& a : AttributesOf(element)) h = Mix(Mix(h, HashOf(a.key)), HashOf(a.value));
  for (const Item& item : ChildrenOf(element)) h = Mix(h, ItemHash(item));
  return h;
}

std::uint64_t ItemHash(const Item& item) {
  switch (item.kind) {
    case Item::Kind::Element: return Mix(1, StructuralHash(item.node));
    case Item::Kind::Text: return Mix(2, HashOf(item.text));
    case Item::Kind::Pi: return Mix(Mix(3, HashOf(item.key)), HashOf(item.text));
  }
  return 0;
}

bool DeepEqual(xmlNodePtr a, xmlNodePtr b);

bool ItemsEqual(const Item& x, const Item& y) {
  if (x.kind != y.kind || x.key != y.key) return false;
  if (x.kind != Item::Kind::Element) return x.text == y.text;
  return DeepEqual(x.node, y.node);
}

bool DeepEqual(xmlNodePtr a, xmlNodePtr b) {
  if (KeyOf(a->ns, a->name) != KeyOf(b->ns, b->name)) return false;
  const std::vector<Attr> aa = AttributesOf(a), ba = AttributesOf(b);
  if (aa.size() != ba.size()) return false;
  for (std::size_t i = 0; i < aa.size(); ++i) {
    if (aa[i].key != ba[i].key || aa[i].value != ba[i].value) return false;
  }
  const std::vector<Item> ac = ChildrenOf(a), bc = ChildrenOf(b);
  if (ac.size() != bc.size()) return false;
  for (std::size_t i = 0; i < ac.size(); ++i) {
    if (!ItemsEqual(ac[i], bc[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The two sides as streams of tokens.

struct Token {
  enum class Kind : std::uint8_t { Start, End, Text, Pi, Unit, Eof, Error };
  Kind kind = Kind::Eof;
  std::string key;  // what equality compares
  std::uint64_t hash = 0;
  std::string qname;  // Start, End, Unit: the element's name as written; Pi: the target
  std::string path;   // Start, End, Unit: the element's; Text, Pi: the parent's
  std::string text;   // Text: the text; Pi: its data; Error: the parser's message
  long line = 0;
  bool rsid = false;  // the element is, or lies within, one of Word's rsid elements
  std::vector<Attr> attrs;    // Start
  xmlNodePtr node = nullptr;  // Unit: the element, in the reader's tree or in copy
  DocPtr copy;

  bool Same(const Token& o) const { return kind == o.kind && hash == o.hash && key == o.key; }
  // Like hash, but blind to prefixes: what the search for agreement
  // compares, so that a part whose prefixes were renamed still lines up.
  std::uint64_t Shape() {
    if (!shape) shape = kind == Kind::Unit && node != nullptr ? StructuralHash(node) : hash;
    return *shape;
  }
  std::optional<std::uint64_t> shape;
  std::string ElementKey() const { return key.substr(0, key.find('\x1f')); }
};

class Tokenizer {
 public:
  explicit Tokenizer(EntryReader& data) : reader_(data) {
    if (reader_.get() == nullptr) Fail(reader_.error(), 0);
  }
  ~Tokenizer() {
    queue_.clear();  // copies first; the reader's own tree goes with it
  }
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // The i-th token not yet taken, reading on as needed; past the end the
  // last token (Eof or Error) again and again.
  Token& At(std::size_t i) {
    while (queue_.size() <= i && !ended_) {
      // The reader is about to move: an element it still holds must be
      // kept. Only the last one read can be; earlier ones were kept when
      // the reader moved on from them.
      if (!queue_.empty()) Detach(queue_.back());
      ReadMore();
    }
    return i < queue_.size() ? queue_[i] : last_;
  }
  void Pop(std::size_t n) {
    for (std::size_t i = 0; i < n && !queue_.empty(); ++i) queue_.pop_front();
  }
  bool DataFailed() const { return reader_.DataFailed(); }

 private:
  void Fail(std::string message, long line) {
    ended_ = true;
    last_ = Token{};
    last_.kind = Token::Kind::Error;
    last_.key = "!";
    last_.text = std::move(message);
    last_.line = line;
  }

  void Push(Token t) {
    t.hash = HashOf(t.key);
    queue_.push_back(std::move(t));
  }

  void Detach(Token& t) {
    if (t.kind != Token::Kind::Unit || t.copy) return;
    DocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlNodePtr copy = doc ? xmlDocCopyNode(t.node, doc.get(), 1) : nullptr;
    if (copy == nullptr) {
      t.node = nullptr;
      return;
    }
    xmlDocSetRootElement(doc.get(), copy);
    t.node = copy;
    t.copy = std::move(doc);
  }

  void FlushText() {
    if (!inText_) return;
    Token t;
    t.kind = Token::Kind::Text;
    t.key = "T" + text_;
    t.text = std::move(text_);
    t.path = stack_.empty() ? std::string() : stack_.back().path;
    t.line = textLine_;
    t.rsid = !stack_.empty() && stack_.back().rsid;
    text_.clear();
    inText_ = false;
    Push(std::move(t));
  }

  std::uint64_t NextIndex(const std::string& key) {
    return stack_.empty() ? 1 : ++stack_.back().counts[key];
  }

  void Start(xmlNodePtr node) {
    Token t;
    t.kind = Token::Kind::Start;
    const std::string key = KeyOf(node->ns, node->name);
    t.qname = QNameOf(node->ns, node->name);
    t.path = stack_.empty() ? "/" + t.qname : ChildPath(stack_.back().path, t.qname, NextIndex(key));
    t.line = LineOf(node);
    t.rsid = (!stack_.empty() && stack_.back().rsid) || IsRsid(node->ns, node->name);
    t.attrs = AttributesOf(node);
    t.key = "S" + key;
    for (const Attr& a : t.attrs) {
      t.key += '\x1f';
      t.key += a.key;
      t.key += '=';
      t.key += a.value;
    }
    stack_.push_back({key, t.qname, t.path, {}, t.rsid});
    Push(std::move(t));
  }

  void End() {
    if (stack_.empty()) return;
    Token t;
    t.kind = Token::Kind::End;
    t.key = "E" + stack_.back().key;
    t.qname = stack_.back().qname;
    t.path = stack_.back().path;
    stack_.pop_back();
    Push(std::move(t));
  }

  void Unit(xmlNodePtr node) {
    Token t;
    t.kind = Token::Kind::Unit;
    const std::string key = KeyOf(node->ns, node->name);
    t.qname = QNameOf(node->ns, node->name);
    t.path = ChildPath(stack_.empty() ? std::string() : stack_.back().path, t.qname, NextIndex(key));
    t.line = LineOf(node);
    t.rsid = (!stack_.empty() && stack_.back().rsid) || IsRsid(node->ns, node->name);
    // Regions are paired by element name: keep it findable before the form.
    t.key = key + '\x1f';
    canonical_.Append(node, t.key);
    t.node = node;
    Push(std::move(t));
  }

  void Pi() {
    Token t;
    t.kind = Token::Kind::Pi;
    t.qname = std::string(Str(xmlTextReaderConstName(r())));
    t.text = std::string(Str(xmlTextReaderConstValue(r())));
    t.key = "P" + t.qname + '\x1f' + t.text;
    t.path = stack_.empty() ? std::string() : stack_.back().path;
    t.line = LineOf(xmlTextReaderCurrentNode(r()));
    Push(std::move(t));
  }

  // Reads on until at least one token is queued, or the part ends.
  void ReadMore() {
    const std::size_t before = queue_.size();
    while (queue_.size() == before && !ended_) {
      const int rc = skip_ ? reader_.Next() : reader_.Read();
      skip_ = false;
      if (rc != 1) {
        FlushText();
        if (rc == 0) {
          ended_ = true;
          last_ = Token{};
          last_.kind = Token::Kind::Eof;
          last_.key = "Z";
          last_.hash = HashOf(last_.key);
        } else {
          Fail(reader_.error().empty() ? "the XML reader stopped" : reader_.error(), reader_.errorLine());
        }
        return;
      }
      switch (xmlTextReaderNodeType(r())) {
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
          // Outside the document element, canonical form keeps no text.
          if (stack_.empty()) break;
          if (!inText_) textLine_ = LineOf(xmlTextReaderCurrentNode(r()));
          inText_ = true;
          text_ += Str(xmlTextReaderConstValue(r()));
          break;
        case XML_READER_TYPE_ENTITY_REFERENCE:
          if (stack_.empty()) break;
          if (!inText_) textLine_ = LineOf(xmlTextReaderCurrentNode(r()));
          inText_ = true;
          text_ += '&';
          text_ += Str(xmlTextReaderConstName(r()));
          text_ += ';';
          break;
        case XML_READER_TYPE_ELEMENT: {
          FlushText();
          xmlNodePtr node = xmlTextReaderCurrentNode(r());
          if (node == nullptr) {
            Fail("the XML reader lost its place", 0);
            return;
          }
          if (xmlTextReaderDepth(r()) >= kUnitDepth) {
            xmlNodePtr whole = xmlTextReaderExpand(r());
            if (whole == nullptr || !reader_.error().empty()) {
              Fail(reader_.error().empty() ? "an element could not be read whole" : reader_.error(),
                   reader_.errorLine());
              return;
            }
            Unit(whole);
            skip_ = true;
          } else {
            Start(node);
            if (xmlTextReaderIsEmptyElement(r()) == 1) End();
          }
          break;
        }
        case XML_READER_TYPE_END_ELEMENT:
          FlushText();
          End();
          break;
        case XML_READER_TYPE_PROCESSING_INSTRUCTION:
          FlushText();
          Pi();
          break;
        default:
          break;  // comments, the document type, the XML declaration
      }
    }
  }

  struct Level {
    std::string key;
    std::string qname;
    std::string path;
    std::map<std::string, std::uint64_t> counts;  // children so far, by name
    bool rsid = false;
  };

  xmlTextReaderPtr r() const { return reader_.get(); }

  libxml::Reader reader_;
  Canonicaliser canonical_;
  std::deque<Token> queue_;
  Token last_;
  bool ended_ = false;
  bool skip_ = false;  // the reader is on an element read whole: step over it
  std::vector<Level> stack_;
  std::string text_;
  bool inText_ = false;
  long textLine_ = 0;
};

// ---------------------------------------------------------------------------
// Pairing the two sides and saying what differs.

// Pairs of positions in x and y with equal keys, in order: a longest
// common subsequence, or positions paired in order when the table would be
// too big.
template <typename Key>
std::vector<std::pair<std::size_t, std::size_t>> Align(std::size_t n, std::size_t m, const Key& same) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  if (n == 0 || m == 0) return pairs;
  if (n * m > kMaxAlignCells) {
    for (std::size_t i = 0; i < std::min(n, m); ++i) {
      if (same(i, i)) pairs.emplace_back(i, i);
    }
    return pairs;
  }
  std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = same(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (same(i, j)) {
      pairs.emplace_back(i, j);
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  return pairs;
}

class Comparer {
 public:
  Comparer(Tokenizer& a, Tokenizer& b, XmlComparison& out, const std::function<bool()>& keepGoing)
      : a_(a), b_(b), out_(out), keepGoing_(keepGoing) {}

  void Run() {
    for (std::uint64_t step = 1;; ++step) {
      if (keepGoing_ && step % kStepsPerAsk == 0 && !keepGoing_()) {
        out_.stopped = true;
        return;
      }
      Token& x = a_.At(0);
      Token& y = b_.At(0);
      if (x.kind == Token::Kind::Error || y.kind == Token::Kind::Error) {
        NotWellFormed(x, y);
        return;
      }
      if (x.kind == Token::Kind::Eof && y.kind == Token::Kind::Eof) return;
      if (x.Same(y) || EqualButForPrefixes(x, y)) {
        a_.Pop(1);
        b_.Pop(1);
        continue;
      }
      const auto [p, q] = FindAgreement();
      Region(p, q);
      a_.Pop(p);
      b_.Pop(q);
    }
  }

 private:
  // Each set of profiles has its own limit, so that noise a profile hides
  // does not crowd out what it does not. Past the limit the comparison
  // goes on to the end, so that nothing is missed and what a profile hides
  // is counted exactly; the rest is folded into one difference per set of
  // profiles, counting them.
  bool Add(Difference d) {
    std::size_t& listed = listed_[d.profiles];
    if (listed < kXmlDifferenceLimit) {
      ++listed;
      out_.differences.push_back(std::move(d));
      return true;
    }
    std::size_t& at = folded_[d.profiles];
    if (at == 0) {
      Difference& fold = out_.differences.emplace_back();
      fold.kind = DiffKind::ContentLimit;
      fold.profiles = d.profiles;
      fold.count = 0;
      at = out_.differences.size();
    }
    Difference& fold = out_.differences[at - 1];
    ++fold.count;
    fold.a.value = fold.count;
    return true;
  }

  static Difference Make(DiffKind kind, bool rsid) {
    Difference d;
    d.kind = kind;
    if (rsid) d.profiles = ProfileBit(Profile::Rsid);
    return d;
  }
  static void Side(DiffSide& s, std::string value, std::string path, long line) {
    s.value = std::move(value);
    s.path = std::move(path);
    if (line > 0) s.line = static_cast<std::uint64_t>(line);
  }

  void NotWellFormed(const Token& x, const Token& y) {
    out_.wellFormed = false;
    // A side whose data failed is the caller's to report.
    const bool aBad = x.kind == Token::Kind::Error && !a_.DataFailed();
    const bool bBad = y.kind == Token::Kind::Error && !b_.DataFailed();
    if (!aBad && !bBad) return;
    Difference d = Make(DiffKind::XmlNotWellFormed, false);
    if (aBad) Side(d.a, x.text, {}, x.line);
    if (bBad) Side(d.b, y.text, {}, y.line);
    Add(std::move(d));
  }

  // Two elements at the same place whose canonical forms differ only in
  // their prefixes: the walk finds nothing.
  bool EqualButForPrefixes(const Token& x, const Token& y) {
    if (x.kind != Token::Kind::Unit || y.kind != Token::Kind::Unit || x.node == nullptr || y.node == nullptr) return false;
    if (x.ElementKey() != y.ElementKey()) return false;
    return DeepEqual(x.node, y.node);
  }

  bool Agree(std::size_t p, std::size_t q) {
    for (std::size_t k = 0; k < kAgreeRun; ++k) {
      Token& x = a_.At(p + k);
      Token& y = b_.At(q + k);
      if (x.kind == Token::Kind::Error || y.kind == Token::Kind::Error) return false;
      if (x.kind != y.kind || x.Shape() != y.Shape()) return false;
      if (!x.Same(y) && !EqualButForPrefixes(x, y)) return false;
      if (x.kind == Token::Kind::Eof) return true;
    }
    return true;
  }

  // The fewest tokens to take from the two sides before they agree again.
  // Near places are tried one by one; beyond those, the side-B tokens of the
  // whole window are indexed by shape so each side-A token meets only its
  // likely partners.
  std::pair<std::size_t, std::size_t> FindAgreement() {
    for (std::size_t s = 1; s <= kNearby; ++s) {
      for (std::size_t p = 0; p <= s; ++p) {
        if (Agree(p, s - p)) return {p, s - p};
      }
    }
    std::unordered_multimap<std::uint64_t, std::size_t> shapes;
    for (std::size_t q = 0; q <= kLookahead; ++q) {
      Token& y = b_.At(q);
      shapes.emplace(y.Shape(), q);
      if (y.kind == Token::Kind::Eof || y.kind == Token::Kind::Error) break;
    }
    std::optional<std::pair<std::size_t, std::size_t>> best;
    for (std::size_t p = 0; p <= kLookahead; ++p) {
      if (best && p >= best->first + best->second) break;
      Token& x = a_.At(p);
      // Agreement is looked for where something is said: an end tag or a
      // line break between elements matches everywhere.
      if (x.kind == Token::Kind::End || (x.kind == Token::Kind::Text && Blank(x.text))) continue;
      const auto [from, to] = shapes.equal_range(x.Shape());
      for (auto it = from; it != to; ++it) {
        const std::size_t q = it->second;
        if (p + q == 0 || (best && p + q >= best->first + best->second)) continue;
        if (Agree(p, q)) best = {p, q};
      }
      if (x.kind == Token::Kind::Eof || x.kind == Token::Kind::Error) break;
    }
    if (best) return *best;
    // Nothing agrees within reach: take one from each side that has one.
    return {a_.At(0).kind == Token::Kind::Eof ? 0 : 1, b_.At(0).kind == Token::Kind::Eof ? 0 : 1};
  }

  static bool Pairable(const Token& x, const Token& y) {
    if (x.kind != y.kind) return false;
    switch (x.kind) {
      case Token::Kind::Start:
      case Token::Kind::End:
      case Token::Kind::Unit: return x.ElementKey() == y.ElementKey();
      case Token::Kind::Pi: return x.qname == y.qname;
      case Token::Kind::Text: return true;
      default: return false;
    }
  }

  static bool Blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
  }

  // Differences of a region or a run of children: a text of nothing but
  // white space on one side only is layout beside an element inserted or
  // removed, and said only when nothing else differs there.
  class Layout {
   public:
    explicit Layout(Comparer& c) : c_(c), before_(c.out_.differences.size()) {}
    void Defer(Difference d) { blank_.push_back(std::move(d)); }
    ~Layout() {
      if (c_.out_.differences.size() != before_) return;
      for (Difference& d : blank_) c_.Add(std::move(d));
    }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

   private:
    Comparer& c_;
    std::size_t before_;
    std::vector<Difference> blank_;
  };

  void Region(std::size_t p, std::size_t q) {
    Layout layout(*this);
    layout_ = &layout;
    std::vector<Token*> xs, ys;
    for (std::size_t i = 0; i < p; ++i) xs.push_back(&a_.At(i));
    for (std::size_t j = 0; j < q; ++j) ys.push_back(&b_.At(j));
    const auto pairs = Align(p, q, [&](std::size_t i, std::size_t j) { return Pairable(*xs[i], *ys[j]); });
    std::string skipA, skipB;  // the path of an element reported whole
    std::size_t i = 0, j = 0;
    const auto onlyTo = [&](std::size_t endI, std::size_t endJ) {
      // As many elements on each side, each read whole: renamed in place.
      const auto whole = [](const Token* t) { return t->kind == Token::Kind::Unit; };
      if (endI - i == endJ - j && std::all_of(xs.begin() + static_cast<std::ptrdiff_t>(i), xs.begin() + static_cast<std::ptrdiff_t>(endI), whole) &&
          std::all_of(ys.begin() + static_cast<std::ptrdiff_t>(j), ys.begin() + static_cast<std::ptrdiff_t>(endJ), whole)) {
        for (; i < endI; ++i, ++j) Renamed(xs[i]->qname, ys[j]->qname, xs[i]->path, ys[j]->path, xs[i]->line, ys[j]->line, xs[i]->rsid || ys[j]->rsid);
      }
      for (; i < endI; ++i) OnlyIn(*xs[i], true, skipA);
      for (; j < endJ; ++j) OnlyIn(*ys[j], false, skipB);
    };
    for (const auto& [pi, pj] : pairs) {
      onlyTo(pi, pj);
      Pair(*xs[i], *ys[j]);
      ++i;
      ++j;
    }
    onlyTo(p, q);
    layout_ = nullptr;
  }

  static bool Within(const std::string& path, const std::string& element) {
    return !element.empty() && path.size() > element.size() && path.starts_with(element) && path[element.size()] == '/';
  }

  void OnlyIn(const Token& t, bool sideA, std::string& skip) {
    if (t.kind == Token::Kind::End || t.kind == Token::Kind::Eof) return;
    if (Within(t.path, skip) || (t.kind != Token::Kind::Start && t.kind != Token::Kind::Unit && t.path == skip && !skip.empty())) return;
    Difference d;
    switch (t.kind) {
      case Token::Kind::Start:
      case Token::Kind::Unit:
        d = Make(sideA ? DiffKind::XmlElementOnlyInA : DiffKind::XmlElementOnlyInB, t.rsid);
        Side(sideA ? d.a : d.b, t.qname, t.path, t.line);
        if (t.kind == Token::Kind::Start) skip = t.path;
        break;
      case Token::Kind::Text:
        d = Make(DiffKind::XmlText, t.rsid);
        Side(sideA ? d.a : d.b, Clip(t.text, 0), t.path, t.line);
        if (Blank(t.text) && layout_ != nullptr) {
          layout_->Defer(std::move(d));
          return;
        }
        break;
      case Token::Kind::Pi:
        d = Make(DiffKind::XmlProcessingInstruction, t.rsid);
        Side(sideA ? d.a : d.b, t.qname + " " + t.text, t.path, t.line);
        break;
      default:
        return;
    }
    Add(std::move(d));
  }

  void Pair(Token& x, Token& y) {
    switch (x.kind) {
      case Token::Kind::Start:
        Attributes(x.attrs, y.attrs, x.path, y.path, x.line, y.line);
        break;
      case Token::Kind::Unit:
        if (x.node != nullptr && y.node != nullptr) {
          Walk(x.node, y.node, x.path, y.path, x.rsid || y.rsid);
        } else {
          // A copy that could not be made: say the elements differ.
          Difference d = Make(DiffKind::XmlElement, x.rsid || y.rsid);
          Side(d.a, x.qname, x.path, x.line);
          Side(d.b, y.qname, y.path, y.line);
          Add(std::move(d));
        }
        break;
      case Token::Kind::Text:
        Text(x.text, y.text, x.path, y.path, x.line, y.line, x.rsid || y.rsid);
        break;
      case Token::Kind::Pi:
        if (x.text != y.text) {
          Difference d = Make(DiffKind::XmlProcessingInstruction, false);
          Side(d.a, x.qname + " " + x.text, x.path, x.line);
          Side(d.b, y.qname + " " + y.text, y.path, y.line);
          Add(std::move(d));
        }
        break;
      default:
        break;
    }
  }

  // The changed bytes [first, last) of text, as characters of the value
  // the side shows: the whole text, or the stretch Clip kept of it around
  // `around`, after its "…".
  static void MarkChanged(DiffSide& side, const std::string& text, std::size_t around, std::size_t first,
                          std::size_t last) {
    const Stretch st = ClipStretch(text, around);
    first = std::max(first, st.from);
    last = std::min(last, st.to);
    if (last <= first) return;
    const std::uint64_t lead = st.from > 0 ? 1 : 0;
    side.changed = DiffSide::Chars{lead + CharsIn(std::string_view(text).substr(st.from, first - st.from)),
                                   CharsIn(std::string_view(text).substr(first, last - first))};
  }

  void Renamed(const std::string& x, const std::string& y, const std::string& pathA, const std::string& pathB,
               long lineA, long lineB, bool rsid) {
    Difference d = Make(DiffKind::XmlElement, rsid);
    Side(d.a, x, pathA, lineA);
    Side(d.b, y, pathB, lineB);
    Add(std::move(d));
  }

  void Text(const std::string& x, const std::string& y, const std::string& pathA, const std::string& pathB,
            long lineA, long lineB, bool rsid) {
    if (x == y) return;
    Difference d = Make(DiffKind::XmlText, rsid);
    const std::size_t at = FirstDifference(x, y);
    d.firstDifference = at;
    d.firstDifferenceChars = CharsIn(std::string_view(x).substr(0, at));
    Side(d.a, Clip(x, at), pathA, lineA);
    Side(d.b, Clip(y, at), pathB, lineB);
    const Changed changed = ChangedWords(x, y);
    MarkChanged(d.a, x, at, changed.firstX, changed.lastX);
    MarkChanged(d.b, y, at, changed.firstY, changed.lastY);
    Add(std::move(d));
  }

  void Attributes(const std::vector<Attr>& xa, const std::vector<Attr>& ya, const std::string& pathA,
                  const std::string& pathB, long lineA, long lineB) {
    std::size_t i = 0, j = 0;
    while (i < xa.size() || j < ya.size()) {
      if (j == ya.size() || (i < xa.size() && xa[i].key < ya[j].key)) {
        Difference d = Make(DiffKind::XmlAttributeOnlyInA, xa[i].rsid);
        d.field = xa[i].qname;
        Side(d.a, xa[i].value, pathA, lineA);
        if (!Add(std::move(d))) return;
        ++i;
      } else if (i == xa.size() || ya[j].key < xa[i].key) {
        Difference d = Make(DiffKind::XmlAttributeOnlyInB, ya[j].rsid);
        d.field = ya[j].qname;
        Side(d.b, ya[j].value, pathB, lineB);
        if (!Add(std::move(d))) return;
        ++j;
      } else {
        if (xa[i].value != ya[j].value) {
          Difference d = Make(DiffKind::XmlAttribute, xa[i].rsid);
          d.field = xa[i].qname;
          Side(d.a, xa[i].value, pathA, lineA);
          Side(d.b, ya[j].value, pathB, lineB);
          if (!Add(std::move(d))) return;
        }
        ++i;
        ++j;
      }
    }
  }

  // Two elements of the same name at the same place, taken apart.
  void Walk(xmlNodePtr a, xmlNodePtr b, const std::string& pathA, const std::string& pathB, bool rsid) {
    if (KeyOf(a->ns, a->name) != KeyOf(b->ns, b->name)) {
      Difference d = Make(DiffKind::XmlElement, rsid || IsRsid(a->ns, a->name) || IsRsid(b->ns, b->name));
      Side(d.a, QNameOf(a->ns, a->name), pathA, LineOf(a));
      Side(d.b, QNameOf(b->ns, b->name), pathB, LineOf(b));
      Add(std::move(d));
      return;
    }
    rsid = rsid || IsRsid(a->ns, a->name);
    if (rsid) {
      // Inside Word's rsid list every attribute is an rsid too.
      std::vector<Attr> xa = AttributesOf(a), ya = AttributesOf(b);
      for (Attr& at : xa) at.rsid = true;
      for (Attr& at : ya) at.rsid = true;
      Attributes(xa, ya, pathA, pathB, LineOf(a), LineOf(b));
    } else {
      Attributes(AttributesOf(a), AttributesOf(b), pathA, pathB, LineOf(a), LineOf(b));
    }

    const std::vector<Item> xs = ChildrenOf(a), ys = ChildrenOf(b);
    const std::vector<std::string> xp = Paths(xs, pathA), yp = Paths(ys, pathB);
    std::vector<std::uint64_t> xh, yh;
    for (const Item& it : xs) xh.push_back(ItemHash(it));
    for (const Item& it : ys) yh.push_back(ItemHash(it));
    const auto equal = Align(xs.size(), ys.size(), [&](std::size_t i, std::size_t j) {
      return xh[i] == yh[j] && ItemsEqual(xs[i], ys[j]);
    });
    std::size_t i = 0, j = 0;
    const auto between = [&](std::size_t endI, std::size_t endJ) {
      ChildRun(xs, ys, xp, yp, i, endI, j, endJ, pathA, pathB, rsid);
      i = endI;
      j = endJ;
    };
    for (const auto& [ei, ej] : equal) {
      between(ei, ej);
      ++i;
      ++j;
    }
    between(xs.size(), ys.size());
  }

  static std::vector<std::string> Paths(const std::vector<Item>& items, const std::string& parent) {
    std::map<std::string, std::uint64_t> counts;
    std::vector<std::string> out;
    for (const Item& it : items) {
      if (it.kind == Item::Kind::Element) {
        out.push_back(ChildPath(parent, QNameOf(it.node->ns, it.node->name), ++counts[it.key]));
      } else {
        out.push_back(parent);
      }
    }
    return out;
  }

  // Children that differ between two agreeing ones: those of one kind and
  // name are paired in order and compared; the rest are on one side only.
  void ChildRun(const std::vector<Item>& xs, const std::vector<Item>& ys, const std::vector<std::string>& xp,
                const std::vector<std::string>& yp, std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1,
                const std::string& pathA, const std::string& pathB, bool rsid) {
    Layout* outer = layout_;
    Layout layout(*this);
    layout_ = &layout;
    const auto pairs = Align(i1 - i0, j1 - j0, [&](std::size_t i, std::size_t j) {
      return xs[i0 + i].kind == ys[j0 + j].kind && xs[i0 + i].key == ys[j0 + j].key;
    });
    std::size_t i = i0, j = j0;
    const auto onlyTo = [&](std::size_t endI, std::size_t endJ) {
      // As many elements on each side: renamed in place.
      const auto element = [](const Item& it) { return it.kind == Item::Kind::Element; };
      if (endI - i == endJ - j && std::all_of(xs.begin() + static_cast<std::ptrdiff_t>(i), xs.begin() + static_cast<std::ptrdiff_t>(endI), element) &&
          std::all_of(ys.begin() + static_cast<std::ptrdiff_t>(j), ys.begin() + static_cast<std::ptrdiff_t>(endJ), element)) {
        for (; i < endI; ++i, ++j) {
          Renamed(QNameOf(xs[i].node->ns, xs[i].node->name), QNameOf(ys[j].node->ns, ys[j].node->name), xp[i], yp[j],
                  LineOf(xs[i].node), LineOf(ys[j].node), rsid);
        }
      }
      for (; i < endI; ++i) ItemOnlyIn(xs[i], xp[i], true, rsid);
      for (; j < endJ; ++j) ItemOnlyIn(ys[j], yp[j], false, rsid);
    };
    for (const auto& [pi, pj] : pairs) {
      onlyTo(i0 + pi, j0 + pj);
      const Item& x = xs[i];
      const Item& y = ys[j];
      if (x.kind == Item::Kind::Element) {
        Walk(x.node, y.node, xp[i], yp[j], rsid);
      } else if (x.kind == Item::Kind::Text) {
        Text(x.text, y.text, pathA, pathB, LineOf(x.node), LineOf(y.node), rsid);
      } else if (x.text != y.text) {
        Difference d = Make(DiffKind::XmlProcessingInstruction, rsid);
        Side(d.a, x.key + " " + x.text, pathA, LineOf(x.node));
        Side(d.b, y.key + " " + y.text, pathB, LineOf(y.node));
        Add(std::move(d));
      }
      layout_ = &layout;  // the walk below may have set its own
      ++i;
      ++j;
    }
    onlyTo(i1, j1);
    layout_ = outer;
  }

  void ItemOnlyIn(const Item& it, const std::string& path, bool sideA, bool rsid) {
    Difference d;
    switch (it.kind) {
      case Item::Kind::Element:
        d = Make(sideA ? DiffKind::XmlElementOnlyInA : DiffKind::XmlElementOnlyInB,
                 rsid || IsRsid(it.node->ns, it.node->name));
        Side(sideA ? d.a : d.b, QNameOf(it.node->ns, it.node->name), path, LineOf(it.node));
        break;
      case Item::Kind::Text:
        d = Make(DiffKind::XmlText, rsid);
        Side(sideA ? d.a : d.b, Clip(it.text, 0), path, LineOf(it.node));
        if (Blank(it.text) && layout_ != nullptr) {
          layout_->Defer(std::move(d));
          return;
        }
        break;
      case Item::Kind::Pi:
        d = Make(DiffKind::XmlProcessingInstruction, rsid);
        Side(sideA ? d.a : d.b, it.key + " " + it.text, path, LineOf(it.node));
        break;
    }
    Add(std::move(d));
  }

  static constexpr std::uint64_t kStepsPerAsk = 1024;

  Tokenizer& a_;
  Tokenizer& b_;
  XmlComparison& out_;
  const std::function<bool()>& keepGoing_;
  Layout* layout_ = nullptr;  // where white space on one side only waits
  std::map<ProfileSet, std::size_t> listed_;
  std::map<ProfileSet, std::size_t> folded_;  // 1 + where each fold is
};

}  // namespace

XmlComparison CompareXml(EntryReader& a, EntryReader& b, const std::function<bool()>& keepGoing) {
  libxml::QuietErrors quiet;
  XmlComparison out;
  Tokenizer ta(a), tb(b);
  Comparer(ta, tb, out, keepGoing).Run();
  return out;
}

}  // namespace zindrel
