// Packages inside packages: an entry whose content is itself a ZIP file (a
// workbook embedded in a document, a .jar in a .zip) analysed as a file of
// its own, named "outer.docx!/word/embeddings/x.xlsx".
//
// Nothing is written anywhere: the inner file is decoded into memory through
// the data reader, verified on the way, and read from there. How deep the
// descent goes and how many bytes all inner files may take together are
// bounded, since a small hostile archive can hold a large or endlessly
// nested one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/Findings.h"
#include "analysis/ScanRun.h"

namespace zindrel {

struct NestedLimits {
  unsigned depth = 3;                           // levels below the files named
  // Decoded, all inner files together, each counted once however often it
  // is opened; one file at a time is held in memory.
  std::uint64_t totalBytes = 512ull << 20;
};

// Whether content that begins with these bytes is a ZIP file: a local
// header's signature, or an empty archive's end record.
bool StartsLikeZip(std::span<const std::uint8_t> head);

// A separator that no entry name the list shows can be mistaken for.
inline constexpr std::string_view kNestedSeparator = "!/";

// Opens the files it is asked for through another opener, and the inner
// files it has found itself from memory.
//
// One opener may be shared: the window's workers open files through it
// while the window adds entries to it. Its own records are kept under a
// lock; decoding an inner file happens outside it.
class NestedOpener final : public FileOpener {
 public:
  NestedOpener(FileOpener& files, NestedLimits limits, NameText nameText);

  // An entry not descended into, and why: "depth" or "size".
  struct Refusal {
    std::string name;
    std::string reason;
  };
  struct Found {
    std::vector<std::string> names;  // the inner files, in the order of their entries
    std::vector<Refusal> refused;
  };
  // The entries of `path` (a file, or an inner file found before) whose
  // content is a ZIP file, each named "path!/entry" and ready to open;
  // none past the depth limit.
  Found Descend(const std::string& path);
  // Every inner file below `paths`, depth first: each file is followed by
  // the files inside it.
  std::vector<std::string> DescendAll(const std::vector<std::string>& paths, std::vector<Refusal>& refused);

  // Makes a name the descent gives ("file!/entry", "file!/entry!/entry")
  // openable, descending from the first part that the files' opener opens,
  // level by level. False when no part opens, or a level holds no entry of
  // that name whose content is a ZIP file within the depth limit.
  bool Find(const std::string& path);

  // Makes `name` the inner file of `parent` stored as rawName, one level
  // below it. False, and nothing made, when that is past the depth limit.
  bool Add(const std::string& name, const std::string& parent, std::string rawName);

  OpenResult Open(const std::string& path) override;
  bool IsNested(const std::string& path) const;
  std::uint64_t used() const;

 private:
  struct Inner {
    std::string parent;
    std::string rawName;  // as stored
    unsigned depth = 1;
  };
  // Depth below the files named that an inner file of `parent` would have;
  // the caller holds the lock.
  unsigned DepthBelow(const std::string& parent) const;

  FileOpener& files_;
  NestedLimits limits_;
  NameText nameText_;
  mutable std::mutex mutex_;  // over inner_, used_ and counted_
  std::map<std::string, Inner> inner_;
  std::uint64_t used_ = 0;  // bytes of the inner files decoded so far, each counted once
  std::set<std::string> counted_;
};

}  // namespace zindrel
