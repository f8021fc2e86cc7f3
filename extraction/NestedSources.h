// Extraction from files found inside files ("outer.docx!/word/embeddings/
// x.xlsx"): their records are cut out of the bytes the nested opener decodes,
// since no such file exists on disk; every other source and every output
// goes to the file system as before. A name the opener has not yet seen is
// looked for inside files, so that whoever listed the file may have used
// another opener.
#pragma once

#include <memory>
#include <string>

#include "analysis/NestedPackages.h"
#include "extraction/FileSystem.h"

namespace zindrel {

class NestedSources final : public ExtractionFileSystem {
 public:
  NestedSources(NestedOpener& nested, ExtractionFileSystem& files) : nested_(nested), files_(files) {}

  std::error_code OpenSource(const std::string& path, std::unique_ptr<SourceFile>& out) override;
  std::unique_ptr<Destination> OpenDestination(const std::string& folder) override {
    return files_.OpenDestination(folder);
  }

 private:
  NestedOpener& nested_;
  ExtractionFileSystem& files_;
};

}  // namespace zindrel
