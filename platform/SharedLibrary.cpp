#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace zindrel {

namespace {

// The loader's words, with the file named in front when they leave it out,
// so that a message always says which library.
std::string Naming(const std::string& fileName, std::string said) {
  if (said.find(fileName) == std::string::npos) said = fileName + ": " + said;
  return said;
}

}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& fileName, std::string& error) {
  // Every symbol is bound now, so that a library missing one of its own
  // dependencies fails here, as a value, and not in the middle of a call.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* said = dlerror();
    error = Naming(fileName, said != nullptr ? said : "cannot open shared object file");
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle, fileName));
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::Find(const char* symbol, std::string& error) const {
  dlerror();  // only an error raised by this lookup may count
  void* address = dlsym(handle_, symbol);
  const char* said = dlerror();
  if (said == nullptr && address != nullptr) return address;
  // A symbol may be defined as null; no caller can use one.
  error = Naming(fileName_, said != nullptr ? std::string(said) : std::string(symbol) + ": undefined symbol");
  return nullptr;
}

}  // namespace zindrel
