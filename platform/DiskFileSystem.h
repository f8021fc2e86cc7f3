// Extraction on the real file system.
//
// Output goes only below the chosen folder: every level under it is opened
// relative to the level above without following symbolic links, so a link
// that lies in the destination tree (planted there or left by an earlier
// run) never leads a record out of it. Folders are made once per run and
// kept open, so a run of a hundred thousand records does not walk its tree a
// hundred thousand times.
#pragma once

#include "extraction/FileSystem.h"

namespace zindrel {

class DiskFileSystem final : public ExtractionFileSystem {
 public:
  std::error_code OpenSource(const std::string& path, std::unique_ptr<SourceFile>& out) override;
  std::unique_ptr<Destination> OpenDestination(const std::string& folder) override;
};

// Why nothing could be made in an existing folder, asked once before a run
// rather than learnt from every record; empty when the system lets this
// process write there. Where that cannot be asked, empty: each record then
// says for itself.
std::error_code WhyFolderRefusesWriting(const std::string& folder);

}  // namespace zindrel
