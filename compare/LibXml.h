// What every use of libxml2 in the comparison shares: starting the library,
// a pull reader over an entry's inflating data, and its errors kept as
// values instead of printed.
#pragma once

#include <libxml/xmlreader.h>

#include <memory>
#include <string>
#include <string_view>

#include "compare/EntryData.h"

namespace zindrel::libxml {

inline std::string_view Str(const xmlChar* s) {
  return s != nullptr ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// While one lives, libxml2's own complaints on this thread go nowhere: what
// matters reaches the comparison through the reader's handler.
class QuietErrors {
 public:
  QuietErrors();
  ~QuietErrors();
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
  xmlGenericErrorFunc generic_;
  void* genericContext_;
};

// A pull reader over an entry's data. Never reaches for the network or an
// external entity, and ends at a DTD as at an error; keeps the first error
// with its line.
class Reader {
 public:
  explicit Reader(EntryReader& data);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  xmlTextReaderPtr get() const { return reader_; }
  // The first error the parser reported (warnings are not errors).
  const std::string& error() const { return error_; }
  long errorLine() const { return errorLine_; }
  bool DataFailed() const { return data_.failed(); }
  // Advances; 1 on a node, 0 at the end, -1 on failure (error() says why).
  int Read();
  int Next();

 private:
  int Checked(int rc);
  static int Input(void* context, char* buffer, int len);
  static void OnError(void* context, xmlErrorPtr error);

  EntryReader& data_;
  xmlTextReaderPtr reader_ = nullptr;
  std::string error_;
  long errorLine_ = 0;
};

}  // namespace zindrel::libxml
