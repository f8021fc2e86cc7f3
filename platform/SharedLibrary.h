// A shared library opened while the program runs rather than when it
// starts: a library that only one command needs costs the other runs
// nothing.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace zindrel {

class SharedLibrary {
 public:
  // Opens fileName as the system's loader finds it: a bare file name goes
  // through the library search path. Null when it cannot be opened, with
  // the loader's own words in error, which always name the file.
  static std::unique_ptr<SharedLibrary> Open(const std::string& fileName, std::string& error);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of symbol, or null with the loader's words in error.
  void* Find(const char* symbol, std::string& error) const;

 private:
  SharedLibrary(void* handle, std::string fileName) : handle_(handle), fileName_(std::move(fileName)) {}
  void* handle_;
  std::string fileName_;
};

}  // namespace zindrel
