/*
 * Opens a libxlsxwriter library and fills a table of function pointers from it by symbol name,
 * giving up at the first name not found. The table also owns the library, so holding the shared
 * pointer is what keeps its calls usable.
 */
#include "export/XlsxWriterCalls.h"

#include <cstring>
#include <mutex>

namespace zindrel {

namespace {

template <typename Function>
bool FindCall(const SharedLibrary& library, const char* name, Function& call, std::string& error) {
  void* address = library.Find(name, error);
  if (address == nullptr) return false;
  // The loader hands out functions as object pointers; copying the bits is
  // the conversion every compiler accepts without a warning.
  static_assert(sizeof call == sizeof address);
  std::memcpy(&call, &address, sizeof call);
  return true;
}

}  // namespace

std::shared_ptr<const XlsxWriterCalls> LoadXlsxWriter(const std::string& fileName, std::string& error) {
  auto calls = std::make_shared<XlsxWriterCalls>();
  calls->library = SharedLibrary::Open(fileName, error);
  if (!calls->library) return nullptr;
// Each listed call expands to one lookup, with #name as the symbol text; an early return discards
// the partly filled table.
#define ZINDREL_XLSXWRITER_FIND(name) \
  if (!FindCall(*calls->library, #name, calls->name, error)) return nullptr;
  ZINDREL_XLSXWRITER_CALLS(ZINDREL_XLSXWRITER_FIND)
#undef ZINDREL_XLSXWRITER_FIND
  return calls;
}

std::shared_ptr<const XlsxWriterCalls> BuiltXlsxWriter(std::string& error) {
  static std::mutex loading;
  static std::shared_ptr<const XlsxWriterCalls> loaded;
  const std::lock_guard<std::mutex> lock(loading);
  // The lock is held through the load, so a second caller waits and then shares the same table.
  if (!loaded) loaded = LoadXlsxWriter(ZINDREL_XLSXWRITER_FILE, error);
  return loaded;
}

}  // namespace zindrel
