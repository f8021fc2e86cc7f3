// libxlsxwriter's calls, found in the library once it is loaded instead of
// bound when the program starts: only a run that writes a workbook pays
// for the library and for what it pulls in (a ZIP writer, a hash library).
// Each pointer has the type of the declaration in the library's header, so
// the compiler checks every call against it as before.
#pragma once

#include <xlsxwriter.h>

#include <memory>
#include <string>

#include "platform/SharedLibrary.h"

// Every call the workbook makes, listed once: the table's members and the
// lookups that fill them come from this list, so none is left unfilled.
#define ZINDREL_XLSXWRITER_CALLS(X) \
  X(workbook_new_opt)               \
  X(workbook_add_worksheet)         \
  X(workbook_add_format)            \
  X(workbook_close)                 \
  X(lxw_workbook_free)              \
  X(lxw_strerror)                   \
  X(format_set_bold)                \
  X(format_set_font_color)          \
  X(worksheet_write_string)         \
  X(worksheet_write_number)         \
  X(worksheet_write_boolean)        \
  X(worksheet_set_column)           \
  X(worksheet_freeze_panes)

namespace zindrel {

struct XlsxWriterCalls {
#define ZINDREL_XLSXWRITER_MEMBER(name) decltype(&::name) name = nullptr;
  ZINDREL_XLSXWRITER_CALLS(ZINDREL_XLSXWRITER_MEMBER)
#undef ZINDREL_XLSXWRITER_MEMBER

  // Keeps the calls above valid for as long as the table lives.
  std::unique_ptr<SharedLibrary> library;
};

// Loads the library fileName names and finds every call in it. Null when
// the library cannot be loaded or lacks a call, with the loader's words,
// naming the library, in error.
std::shared_ptr<const XlsxWriterCalls> LoadXlsxWriter(const std::string& fileName, std::string& error);

// The library the program was built against, loaded by the first caller
// from any thread and kept from then on. A failure is not kept: a later
// call tries again.
std::shared_ptr<const XlsxWriterCalls> BuiltXlsxWriter(std::string& error);

}  // namespace zindrel
