// Files named on the command line as the descent into packages names them:
// "outer.docx!/word/embeddings/x.xlsx" is read from memory, so that a name
// `check --nested` printed can be given back to cat, inspect, extract,
// repair or diff as it stands.
#pragma once

#include <string>

#include "analysis/NestedPackages.h"
#include "cli/Nested.h"
#include "platform/FileBytes.h"

namespace zindrel::cli {

class InnerFileOpener final : public FileOpener {
 public:
  explicit InnerFileOpener(NestedLimits limits = {}) : nested_(disk_, limits, NestedName) {}

  // A file of that very name comes first; only a name no file has is
  // looked for inside files.
  OpenResult Open(const std::string& path) override {
    OpenResult opened = disk_.Open(path);
    if (opened.bytes || !nested_.Find(path)) return opened;
    return nested_.Open(path);
  }
  // For extraction, which reads its sources again.
  NestedOpener& nested() { return nested_; }

 private:
  DiskFileOpener disk_;
  NestedOpener nested_;
};

}  // namespace zindrel::cli
