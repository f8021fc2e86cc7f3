#include "compare/XmlIndent.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "compare/LibXml.h"
#include "package/Xml.h"

namespace zindrel {

namespace {

constexpr std::size_t kIndent = 2;
// Pieces smaller than this are gathered before they reach the sink.
constexpr std::size_t kFlushAt = 64 * 1024;

std::string_view Str(const xmlChar* s) { return libxml::Str(s); }

bool AllSpace(std::string_view s) {
  for (const char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

void AppendEscapedText(std::string& out, std::string_view s) {
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;
      default: out.push_back(c);
    }
  }
}

// An attribute's value as the parser hands it over without substituting
// entities: an '&' in it always starts a reference (the parser writes a
// literal ampersand as "&#38;"), so it stays; the rest is escaped so that
// the value reads back the same.
void AppendEscapedValue(std::string& out, std::string_view s) {
  for (const char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out.push_back(c);
    }
  }
}

void PutNumber(std::vector<std::uint8_t>& out, std::uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(n));
}

std::uint64_t GetNumber(const std::vector<std::uint8_t>& in, std::uint64_t& at) {
  std::uint64_t n = 0;
  for (int shift = 0; at < in.size() && shift < 64; shift += 7) {
    const std::uint8_t b = in[static_cast<std::size_t>(at++)];
    n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  return n;
}

bool Continues(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

// Each tag after a block's first is four numbers: lines down, then the
// column, as a step along the line when the line is the same, in the part
// and on the page. Office writes a part on one line and the page puts a
// tag a line, so most tags take a byte for each but the stored column.
void IndentMap::Add(TextPlace stored, TextPlace indented) {
  // A place that does not move on would break the search; libxml2 never
  // gives one, but the table must hold whatever it is handed.
  if (count_ > 0 && (stored <= last_.stored || indented < last_.indented)) return;
  if (count_ % kBlock == 0) {
    blocks_.push_back({{stored, indented}, deltas_.size()});
  } else {
    const auto put = [this](TextPlace from, TextPlace to) {
      PutNumber(deltas_, to.line - from.line);
      PutNumber(deltas_, to.line == from.line ? to.column - from.column : to.column);
    };
    put(last_.stored, stored);
    put(last_.indented, indented);
  }
  last_ = {stored, indented};
  ++count_;
}

IndentMap::Entry IndentMap::Next(const Entry& e, std::uint64_t& at) const {
  const auto get = [&](TextPlace from) {
    TextPlace to;
    const std::uint64_t down = GetNumber(deltas_, at);
    const std::uint64_t column = GetNumber(deltas_, at);
    to.line = from.line + down;
    to.column = down == 0 ? from.column + column : column;
    return to;
  };
  Entry n;
  n.stored = get(e.stored);
  n.indented = get(e.indented);
  return n;
}

std::optional<TextPlace> IndentMap::Locate(TextPlace place) const {
  if (count_ == 0) return std::nullopt;
  const bool wholeLine = place.column == 0;
  // The last tag at or before the place, and the first after it.
  const auto block = std::upper_bound(blocks_.begin(), blocks_.end(), place,
                                      [](const TextPlace& p, const Block& b) { return p < b.first.stored; });
  std::optional<Entry> before, after;
  if (block == blocks_.begin()) {
    after = blocks_.front().first;
  } else {
    std::size_t index = static_cast<std::size_t>(block - blocks_.begin() - 1) * kBlock;
    Entry e = blocks_[index / kBlock].first;
    std::uint64_t at = blocks_[index / kBlock].offset;
    before = e;
    for (++index; index < count_; ++index) {
      const Entry n = index % kBlock == 0 ? blocks_[index / kBlock].first : Next(e, at);
      if (place < n.stored) {
        after = n;
        break;
      }
      e = n;
      before = e;
    }
  }
  if (wholeLine) {
    if (after && after->stored.line == place.line) return after->indented;
    if (before) return before->indented;
    return std::nullopt;
  }
  if (!before) return std::nullopt;
  if (before->stored.line != place.line) return before->indented;
  return TextPlace{before->indented.line, before->indented.column + (place.column - before->stored.column)};
}

bool IndentMap::Settled(TextPlace place) const {
  if (count_ == 0) return false;
  // A whole line's first tag is known once any tag on it is in.
  return place.column == 0 ? last_.stored.line >= place.line : place < last_.stored;
}

struct XmlIndenter::State {
  struct Frame {
    bool children = false;  // an element, comment or instruction was written inside
    bool inline_ = false;   // written as it was: it holds text, or preserves space
  };

  Sink sink;
  xmlSAXHandler sax{};
  xmlParserCtxtPtr ctxt = nullptr;
  std::optional<XmlProblem> problem;
  std::string out;
  std::string text;         // character data not yet placed
  std::string openTag;      // a start tag waiting to learn whether it is empty
  std::vector<Frame> frames;
  bool started = false;     // the declaration is out
  bool anything = false;    // something follows the declaration
  // Where the text written so far ends, for the map of places: the line,
  // the characters on it, and how much of `out` is counted in.
  IndentMap* places = nullptr;
  std::uint64_t outLine = 1;
  std::uint64_t outChars = 0;
  std::size_t counted = 0;

  // Inside an entity's content the parser checks once per entity, the
  // events come through another context: they are not the part's own.
  static State* Of(void* ctx) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    auto* self = static_cast<State*>(c->_private);
    return self != nullptr && self->ctxt == c ? self : nullptr;
  }

  bool Inline() const { return !frames.empty() && frames.back().inline_; }

  void Emit() {
    if (out.size() >= kFlushAt) Flush();
  }
  void Flush() {
    Count();
    if (!out.empty()) sink(out);
    out.clear();
    counted = 0;
  }

  // Runs once over everything written: the line breaks are counted in
  // one sweep, the characters only after the last of them.
  void Count() {
    if (places == nullptr || counted >= out.size()) return;
    const std::string_view fresh = std::string_view(out).substr(counted);
    counted = out.size();
    const std::size_t last = fresh.rfind('\n');
    if (last != std::string_view::npos) {
      outLine += static_cast<std::uint64_t>(std::count(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(last) + 1, '\n'));
      outChars = 0;
    }
    const std::string_view tail = last == std::string_view::npos ? fresh : fresh.substr(last + 1);
    outChars += static_cast<std::uint64_t>(
        std::count_if(tail.begin(), tail.end(), [](char c) { return !Continues(static_cast<std::uint8_t>(c)); }));
  }

  // Where the start tag being reported began in the part, as the package
  // checks' findings count it.
  std::optional<TextPlace> TagStart() const {
    const std::optional<xml::TagStart> at = xml::TagStartOf(ctxt);
    if (!at) return std::nullopt;
    return TextPlace{at->line, at->column};
  }

  void Declaration() {
    if (started) return;
    started = true;
    out += "<?xml version=\"";
    out += ctxt->version != nullptr ? Str(ctxt->version) : "1.0";
    out += "\" encoding=\"UTF-8\"";
    if (ctxt->standalone == 1) out += " standalone=\"yes\"";
    if (ctxt->standalone == 0) out += " standalone=\"no\"";
    out += "?>";
    anything = true;
  }

  void NewLine() {
    Declaration();
    if (Inline()) return;
    if (anything) {
      out.push_back('\n');
      out.append(frames.size() * kIndent, ' ');
    }
    anything = true;
  }

  void CloseOpenTag() {
    if (openTag.empty()) return;
    out += openTag;
    out.push_back('>');
    openTag.clear();
  }

  // Character data is placed when what follows it is known: whitespace
  // alone between elements gives way to the indentation; any other text
  // makes its element one to write as it was.
  void PlaceText(bool closing) {
    if (text.empty()) return;
    const bool onlySpace = AllSpace(text);
    if (!frames.empty() && !frames.back().inline_ && !onlySpace) frames.back().inline_ = true;
    const bool keep = Inline() || !onlySpace || (closing && !frames.empty() && !frames.back().children);
    if (keep) {
      CloseOpenTag();
      AppendEscapedText(out, text);
    }
    text.clear();
  }

  void BeforeChild() {
    PlaceText(false);
    CloseOpenTag();
    if (!frames.empty()) frames.back().children = true;
  }

  void StartElement(const xmlChar* localname, const xmlChar* prefix, int nbNamespaces, const xmlChar** namespaces,
                    int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
    BeforeChild();
    NewLine();
    if (places != nullptr) {
      // Nothing more is written before the tag: its '<' goes where the text ends now.
      Count();
      if (const std::optional<TextPlace> at = TagStart()) places->Add(*at, {outLine, outChars + 1});
    }
    std::string tag(1, '<');
    if (prefix != nullptr) {
      tag += Str(prefix);
      tag.push_back(':');
    }
    tag += Str(localname);
    for (int i = 0; i < nbNamespaces; ++i) {
      tag += " xmlns";
      if (namespaces[2 * i] != nullptr) {
        tag.push_back(':');
        tag += Str(namespaces[2 * i]);
      }
      tag += "=\"";
      AppendEscapedValue(tag, Str(namespaces[2 * i + 1]));
      tag.push_back('"');
    }
    bool preserve = false;
    // Values a DTD supplies by default are not in the part.
    for (int i = 0; i < nbAttributes - nbDefaulted; ++i) {
      const xmlChar** a = attributes + 5 * i;
      const std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
      tag.push_back(' ');
      if (a[1] != nullptr) {
        tag += Str(a[1]);
        tag.push_back(':');
      }
      tag += Str(a[0]);
      tag += "=\"";
      AppendEscapedValue(tag, value);
      tag.push_back('"');
      if (Str(a[1]) == "xml" && Str(a[0]) == "space") preserve = value == "preserve";
    }
    frames.push_back({false, Inline() || preserve});
    openTag = std::move(tag);
  }

  void EndElement(const xmlChar* localname, const xmlChar* prefix) {
    PlaceText(true);
    if (!openTag.empty()) {
      out += openTag;
      out += "/>";
      openTag.clear();
      frames.pop_back();
      Emit();
      return;
    }
    const Frame frame = frames.back();
    frames.pop_back();
    if (frame.children && !frame.inline_ && !Inline()) {
      out.push_back('\n');
      out.append(frames.size() * kIndent, ' ');
    }
    out += "</";
    if (prefix != nullptr) {
      out += Str(prefix);
      out.push_back(':');
    }
    out += Str(localname);
    out.push_back('>');
    Emit();
  }

  void Characters(const xmlChar* ch, int len) {
    if (frames.empty()) return;  // whitespace around the root
    text.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
    if (text.size() >= kFlushAt && !AllSpace(text)) {
      PlaceText(false);
      Emit();
    }
  }

  void Verbatim(std::string_view before, std::string_view body, std::string_view after, bool isText) {
    if (isText) {
      // A CDATA section or a reference is text of its element.
      PlaceText(false);
      CloseOpenTag();
      if (!frames.empty()) frames.back().inline_ = true;
      Declaration();
      anything = true;
    } else {
      BeforeChild();
      NewLine();
    }
    out += before;
    out += body;
    out += after;
    Emit();
  }

  void Subset() {
    // The internal subset is complete here; it is written back as the
    // parser read it, so that the references it declares still resolve.
    Declaration();
    NewLine();
    xmlDocPtr doc = ctxt->myDoc;
    if (doc == nullptr || doc->intSubset == nullptr) return;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (buffer == nullptr) return;
    xmlNodeDump(buffer, doc, reinterpret_cast<xmlNodePtr>(doc->intSubset), 0, 0);
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
  }

  void Fail(const xmlError* error) {
    if (problem || error == nullptr || error->level < XML_ERR_ERROR) return;
    std::string message = error->message != nullptr ? error->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    problem = XmlProblem{message.empty() ? std::string("not well-formed") : message,
                         error->line > 0 ? static_cast<std::uint64_t>(error->line) : 0,
                         error->int2 > 0 ? static_cast<std::uint64_t>(error->int2) : 0};
    if (ctxt != nullptr) xmlStopParser(ctxt);
  }
};

namespace {

using State = XmlIndenter::State;

void OnStartDocument(void* ctx) {
  xmlSAX2StartDocument(ctx);  // a document for the internal subset to go in
}

void OnStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*, int nbNamespaces,
                    const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
  if (State* s = State::Of(ctx)) s->StartElement(localname, prefix, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
}

void OnEndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar*) {
  if (State* s = State::Of(ctx)) s->EndElement(localname, prefix);
}

void OnCharacters(void* ctx, const xmlChar* ch, int len) {
  if (State* s = State::Of(ctx)) s->Characters(ch, len);
}

void OnCData(void* ctx, const xmlChar* ch, int len) {
  if (State* s = State::Of(ctx)) {
    s->Verbatim("<![CDATA[", std::string_view(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len)), "]]>",
                true);
  }
}

void OnReference(void* ctx, const xmlChar* name) {
  if (State* s = State::Of(ctx)) s->Verbatim("&", Str(name), ";", true);
}

void OnComment(void* ctx, const xmlChar* value) {
  if (State* s = State::Of(ctx)) s->Verbatim("<!--", Str(value), "-->", false);
}

void OnInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  if (State* s = State::Of(ctx)) {
    std::string body(Str(target));
    if (data != nullptr && *data != 0) {
      body.push_back(' ');
      body += Str(data);
    }
    s->Verbatim("<?", body, "?>", false);
  }
}

// Called once the internal subset has been read. The external subset it
// names is never loaded.
void OnExternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  if (State* s = State::Of(ctx)) s->Subset();
}

void OnError(void* context, xmlErrorPtr error) {
  auto* c = static_cast<xmlParserCtxtPtr>(context);
  if (c == nullptr) return;
  if (auto* s = static_cast<State*>(c->_private)) s->Fail(error);
}

}  // namespace

XmlIndenter::XmlIndenter(Sink sink, IndentMap* places) : state_(std::make_unique<State>()) {
  state_->sink = std::move(sink);
  state_->places = places;
  libxml::QuietErrors starting;  // starts the library once per process
  xmlSAXHandler& h = state_->sax;
  xmlSAXVersion(&h, 2);
  h.startDocument = OnStartDocument;
  h.startElementNs = OnStartElement;
  h.endElementNs = OnEndElement;
  h.characters = OnCharacters;
  h.ignorableWhitespace = OnCharacters;
  h.cdataBlock = OnCData;
  h.reference = OnReference;
  h.comment = OnComment;
  h.processingInstruction = OnInstruction;
  h.externalSubset = OnExternalSubset;
  h.serror = OnError;
  h.warning = nullptr;
  h.error = nullptr;
  h.fatalError = nullptr;
  state_->ctxt = xmlCreatePushParserCtxt(&h, nullptr, nullptr, 0, nullptr);
  if (state_->ctxt == nullptr) {
    state_->problem = XmlProblem{"the XML parser could not start", 0, 0};
    return;
  }
  state_->ctxt->_private = state_.get();
  // No network, no DTD loading, no entity substitution: nothing outside the
  // part is read and no entity grows into more than its reference.
  xmlCtxtUseOptions(state_->ctxt, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
}

XmlIndenter::~XmlIndenter() {
  if (state_->ctxt != nullptr) {
    if (state_->ctxt->myDoc != nullptr) xmlFreeDoc(state_->ctxt->myDoc);
    state_->ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(state_->ctxt);
  }
}

bool XmlIndenter::Feed(std::span<const std::uint8_t> bytes) {
  State& s = *state_;
  while (!s.problem && !bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1 << 20);
    const int rc = xmlParseChunk(s.ctxt, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(n), 0);
    if (rc != 0 && !s.problem) s.problem = XmlProblem{"not well-formed", 0, 0};
    bytes = bytes.subspan(n);
  }
  s.Emit();
  return !s.problem;
}

bool XmlIndenter::Finish() {
  State& s = *state_;
  if (!s.problem) {
    const int rc = xmlParseChunk(s.ctxt, nullptr, 0, 1);
    if (rc != 0 && !s.problem) s.problem = XmlProblem{"not well-formed", 0, 0};
  }
  if (!s.problem && s.started) s.out.push_back('\n');
  s.Flush();
  return !s.problem;
}

const std::optional<XmlProblem>& XmlIndenter::problem() const { return state_->problem; }

bool LooksLikeXml(std::span<const std::uint8_t> head) {
  if (head.size() >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) return true;
  std::size_t i = 0;
  if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r')) ++i;
  return i < head.size() && head[i] == '<';
}

}  // namespace zindrel
