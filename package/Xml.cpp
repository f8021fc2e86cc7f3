#include "package/Xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>
#include <vector>

namespace zindrel::xml {

namespace {

std::string_view View(const xmlChar* s) {
  return s != nullptr ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

std::string Trimmed(const char* message) {
  std::string s = message != nullptr ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s.empty() ? "not well-formed" : s;
}

}  // namespace

void StartLibrary() {
  // libxml2 asks for this once, before any thread parses.
  static const bool started = [] {
    xmlInitParser();
    return true;
  }();
  (void)started;
}

std::optional<TagStart> TagStartOf(const void* parserContext) {
  const auto* ctxt = static_cast<const xmlParserCtxt*>(parserContext);
  const xmlParserInputPtr in = ctxt != nullptr ? ctxt->input : nullptr;
  if (in == nullptr || in->base == nullptr || in->cur == nullptr || in->line <= 0 || in->col <= 0) return std::nullopt;
  const auto continues = [](xmlChar c) { return (c & 0xC0) == 0x80; };
  const xmlChar* lt = in->cur;
  while (lt > in->base && *lt != '<') --lt;
  if (*lt != '<') return std::nullopt;
  std::uint64_t breaks = 0, chars = 0;
  for (const xmlChar* p = lt; p < in->cur; ++p) {
    if (*p == '\n') {
      ++breaks;
      chars = 0;
    } else if (!continues(*p)) {
      ++chars;
    }
  }
  const auto line = static_cast<std::uint64_t>(in->line);
  const auto column = static_cast<std::uint64_t>(in->col);
  if (breaks == 0) {
    if (column <= chars) return std::nullopt;
    return TagStart{line, column - chars, true};
  }
  if (breaks >= line) return std::nullopt;
  const xmlChar* from = lt;
  while (from > in->base && from[-1] != '\n') --from;
  const bool whole = from > in->base || in->consumed == 0;
  if (from == in->base && in->consumed == 0 && lt - from >= 3 && from[0] == 0xEF && from[1] == 0xBB && from[2] == 0xBF) {
    from += 3;  // the byte-order mark is no character of the line
  }
  std::uint64_t before = 0;
  for (const xmlChar* p = from; p < lt; ++p) before += continues(*p) ? 0 : 1;
  return TagStart{line - breaks, before + 1, whole};
}

Element::Place Element::Spot() const {
  Place place;
  if (parser == nullptr) return place;
  if (const std::optional<TagStart> at = TagStartOf(parser)) {
    place.line = at->line;
    if (at->whole) place.column = at->column;
  } else {
    const int line = xmlSAX2GetLineNumber(static_cast<xmlParserCtxtPtr>(const_cast<void*>(parser)));
    place.line = line > 0 ? static_cast<std::uint64_t>(line) : 0;
  }
  return place;
}

namespace {

// Five pointers an attribute: local name, prefix, URI, value, value's end.
const xmlChar* const* Raw(const void* raw, int i) { return static_cast<const xmlChar* const*>(raw) + 5 * i; }

// A NUL-ended name against a view, without measuring the name first.
bool SameName(const xmlChar* name, std::string_view want) {
  if (name == nullptr) return want.empty();
  const char* n = reinterpret_cast<const char*>(name);
  return std::strncmp(n, want.data(), want.size()) == 0 && n[want.size()] == '\0';
}

}  // namespace

Attribute Element::AttributeAt(int i) const {
  const xmlChar* const* a = Raw(rawAttributes, i);
  const auto* begin = reinterpret_cast<const char*>(a[3]);
  const auto* end = reinterpret_cast<const char*>(a[4]);
  return {View(a[0]), View(a[2]), std::string_view(begin, static_cast<std::size_t>(end - begin))};
}

const char* Element::AttributeUri(int i) const { return reinterpret_cast<const char*>(Raw(rawAttributes, i)[2]); }

std::optional<std::string_view> Element::Value(std::string_view name, std::string_view ns) const {
  for (int i = 0; i < attributeCount; ++i) {
    const xmlChar* const* a = Raw(rawAttributes, i);
    if (!SameName(a[0], name) || !SameName(a[2], ns)) continue;
    const auto* begin = reinterpret_cast<const char*>(a[3]);
    return std::string_view(begin, static_cast<std::size_t>(reinterpret_cast<const char*>(a[4]) - begin));
  }
  return std::nullopt;
}

struct PushParser::Callbacks {
  static PushParser& Self(void* user) { return *static_cast<PushParser*>(user); }

  static void StartElement(void* user, const xmlChar* localName, const xmlChar*, const xmlChar* uri, int,
                           const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    PushParser& self = Self(user);
    if ((!self.onElement_ && self.listener_ == nullptr) || self.problem_) return;
    auto* ctxt = static_cast<xmlParserCtxtPtr>(self.context_);
    const Element element{View(localName), View(uri), attributes, attributeCount, ctxt};
    if (self.onElement_) self.onElement_(element);
    if (self.listener_ != nullptr) self.listener_->Start(element);
  }

  static void EndElement(void* user, const xmlChar* localName, const xmlChar*, const xmlChar* uri) {
    PushParser& self = Self(user);
    if (self.problem_) return;
    self.listener_->End(View(localName), View(uri));
  }

  static void Characters(void* user, const xmlChar* text, int length) {
    PushParser& self = Self(user);
    if (self.problem_ || length <= 0) return;
    self.listener_->Text(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
  }

  // Any DOCTYPE, with or without an internal subset: the first thing the
  // parser reports of it, before a single declaration inside is read.
  static void InternalSubset(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
    PushParser& self = Self(user);
    auto* ctxt = static_cast<xmlParserCtxtPtr>(self.context_);
    Problem p;
    p.kind = Problem::Kind::Dtd;
    p.line = static_cast<std::uint64_t>(std::max(0, xmlSAX2GetLineNumber(ctxt)));
    p.column = static_cast<std::uint64_t>(std::max(0, xmlSAX2GetColumnNumber(ctxt)));
    self.Fail(std::move(p));
    xmlStopParser(ctxt);
  }

  static void Error(void* user, xmlErrorPtr error) {
    PushParser& self = Self(user);
    if (error == nullptr || error->level < XML_ERR_ERROR || self.problem_) return;
    Problem p;
    p.line = static_cast<std::uint64_t>(std::max(0, error->line));
    p.column = static_cast<std::uint64_t>(std::max(0, error->int2));
    p.reason = Trimmed(error->message);
    self.Fail(std::move(p));
  }
};

PushParser::PushParser(OnElement onElement, Listener* listener)
    : onElement_(std::move(onElement)), listener_(listener) {
  StartLibrary();
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = &Callbacks::StartElement;
  if (listener_ != nullptr) {
    if (listener_->WantsEnd()) sax.endElementNs = &Callbacks::EndElement;
    if (listener_->WantsText()) {
      sax.characters = &Callbacks::Characters;
      sax.cdataBlock = &Callbacks::Characters;
    }
  }
  sax.internalSubset = &Callbacks::InternalSubset;
  sax.serror = &Callbacks::Error;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
  if (ctxt == nullptr) {
    Fail({Problem::Kind::Malformed, 0, 0, "the XML parser could not start"});
    return;
  }
  // Nothing beyond the bytes given is ever read, and no entity expanded
  // (no XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_DTDATTR).
  // XML_PARSE_HUGE stays off: the default limits bound the depth and the
  // length of names and attribute values.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
  context_ = ctxt;
}

PushParser::~PushParser() {
  if (auto* ctxt = static_cast<xmlParserCtxtPtr>(context_)) {
    xmlFreeParserCtxt(ctxt);
  }
}

void PushParser::Fail(Problem problem) {
  if (!problem_) problem_ = std::move(problem);
}

bool PushParser::Push(std::span<const std::uint8_t> bytes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context_);
  if (ctxt == nullptr || problem_ || finished_) return false;
  while (!bytes.empty() && !problem_) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), INT_MAX / 2);
    xmlParseChunk(ctxt, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(n), 0);
    bytes = bytes.subspan(n);
    if (!problem_ && ctxt->disableSAX != 0 && ctxt->wellFormed == 0) {
      Fail({Problem::Kind::Malformed, 0, 0, "not well-formed"});
    }
  }
  return !problem_;
}

void PushParser::Finish() {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context_);
  if (ctxt == nullptr || problem_ || finished_) return;
  finished_ = true;
  xmlParseChunk(ctxt, nullptr, 0, 1);
  if (!problem_ && ctxt->wellFormed == 0) Fail({Problem::Kind::Malformed, 0, 0, "not well-formed"});
}

}  // namespace zindrel::xml
