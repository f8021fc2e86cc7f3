#include "compare/LibXml.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "package/Xml.h"

namespace zindrel::libxml {

namespace {

void Silent(void*, xmlErrorPtr) {}
void SilentGeneric(void*, const char*, ...) {}

// The package layer starts libxml2 for everyone, once.
void StartOnce() { xml::StartLibrary(); }

}  // namespace

QuietErrors::QuietErrors()
    : structured_(xmlStructuredError),
      structuredContext_(xmlStructuredErrorContext),
      generic_(xmlGenericError),
      genericContext_(xmlGenericErrorContext) {
  StartOnce();
  xmlSetStructuredErrorFunc(nullptr, Silent);
  xmlSetGenericErrorFunc(nullptr, SilentGeneric);
}

QuietErrors::~QuietErrors() {
  xmlSetStructuredErrorFunc(structuredContext_, structured_);
  xmlSetGenericErrorFunc(genericContext_, generic_);
}

Reader::Reader(EntryReader& data) : data_(data) {
  StartOnce();
  // No entity substitution and no DTD loading: a hostile part cannot make
  // the parser read a file or the network. CDATA reads as text, as in
  // canonical form.
  reader_ = xmlReaderForIO(&Reader::Input, nullptr, this, nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT | XML_PARSE_BIG_LINES);
  if (reader_ == nullptr) {
    error_ = "the XML reader could not start";
  } else {
    xmlTextReaderSetStructuredErrorHandler(reader_, &Reader::OnError, this);
  }
}

Reader::~Reader() {
  if (reader_ != nullptr) xmlFreeTextReader(reader_);
}

int Reader::Read() {
  if (reader_ == nullptr) return -1;
  return Checked(xmlTextReaderRead(reader_));
}

int Reader::Next() {
  if (reader_ == nullptr) return -1;
  return Checked(xmlTextReaderNext(reader_));
}

int Reader::Checked(int rc) {
  // Office accepts no DTD in a part, and the package check says so. Read on,
  // each reference to an entity would stay a node of its own: a part of
  // "&a;" repeated holds them all until its element ends.
  if (rc == 1 && error_.empty() && xmlTextReaderNodeType(reader_) == XML_READER_TYPE_DOCUMENT_TYPE) {
    // The reader keeps no line for it; the package check gives one.
    error_ = "a DTD, which no package part may have";
  }
  return error_.empty() ? rc : -1;
}

int Reader::Input(void* context, char* buffer, int len) {
  auto* self = static_cast<Reader*>(context);
  const std::size_t n = self->data_.Read(
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(len)));
  if (n == 0 && self->data_.failed()) return -1;
  return static_cast<int>(n);
}

void Reader::OnError(void* context, xmlErrorPtr error) {
  auto* self = static_cast<Reader*>(context);
  if (error == nullptr || error->level < XML_ERR_ERROR || !self->error_.empty()) return;
  std::string message = error->message != nullptr ? error->message : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  self->error_ = message.empty() ? "not well-formed" : message;
  self->errorLine_ = error->line;
}

}  // namespace zindrel::libxml
