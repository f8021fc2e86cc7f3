#include "platform/FolderWalk.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <utility>

#include "analysis/EndRecord.h"
#include "analysis/ZipRecords.h"
#include "platform/FileBytes.h"

namespace zindrel {

namespace fs = std::filesystem;

bool LooksLikeZip(const std::string& path) {
  const OpenResult opened = OpenFileBytes(path);
  if (!opened.bytes) return true;
  std::array<std::uint8_t, 4> first{};
  if (ReadExact(*opened.bytes, 0, first) &&
      (first == kLocalSignature || first == kEndSignature || first == kDescriptorSignature)) {
    return true;
  }
  return FindEndRecord(*opened.bytes).has_value();
}

namespace {

// A folder's identity, so that a link back up is met once, not forever.
struct FolderId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderId&) const = default;
};

class Walker {
 public:
  Walker(const WalkOptions& options, WalkResult& result) : options_(options), result_(result) {}

  // The first kNotZipNamed of the files met that were no ZIP file, by path.
  std::vector<std::string> TakeNotZipFirst() { return std::move(notZipFirst_); }

  // Every file beneath folder, unsorted, into found.
  void Folder(const std::string& folder, std::vector<std::string>& found) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return;
    const FolderId id{st.st_dev, st.st_ino};
    if (!onTheWay_.insert(id).second) {
      result_.skipped.push_back({folder, WalkSkip::Loop, {}});
      return;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      result_.skipped.push_back({folder, WalkSkip::Unreadable, ec});
      onTheWay_.erase(id);
      return;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      names.push_back(it->path().filename().string());
    }
    if (ec) result_.skipped.push_back({folder, WalkSkip::Unreadable, ec});
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const std::string& name : names) {
      if (Stopped()) break;
      Entry(prefix + name, found);
    }
    onTheWay_.erase(id);
  }

 private:
  bool Stopped() {
    if (!result_.stopped && options_.stop) result_.stopped = options_.stop();
    return result_.stopped;
  }

  void Entry(const std::string& path, std::vector<std::string>& found) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      found.push_back(path);  // gone or unreadable: the run says which
      return;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!options_.follow) {
        result_.skipped.push_back({path, WalkSkip::Link, {}});
        return;
      }
      if (::stat(path.c_str(), &st) != 0) {
        found.push_back(path);  // a dangling link: the run says so
        return;
      }
    }
    if (S_ISDIR(st.st_mode)) {
      if (!options_.recursive) {
        result_.skipped.push_back({path, WalkSkip::SubFolder, {}});
        return;
      }
      Folder(path, found);
    } else if (S_ISREG(st.st_mode)) {
      if (LooksLikeZip(path)) {
        found.push_back(path);
      } else {
        ++result_.notZip;
        // The folder is listed in no order: keep the least paths met so far.
        const auto at = std::lower_bound(notZipFirst_.begin(), notZipFirst_.end(), path);
        if (at - notZipFirst_.begin() < static_cast<std::ptrdiff_t>(kNotZipNamed)) {
          notZipFirst_.insert(at, path);
          if (notZipFirst_.size() > kNotZipNamed) notZipFirst_.pop_back();
        }
      }
    } else {
      result_.skipped.push_back({path, WalkSkip::Special, {}});
    }
  }

  const WalkOptions& options_;
  WalkResult& result_;
  std::set<FolderId> onTheWay_;
  std::vector<std::string> notZipFirst_;
};

}  // namespace

WalkResult CollectArchives(const std::vector<std::string>& given, const WalkOptions& options) {
  WalkResult result;
  for (const std::string& path : given) {
    if (options.stop && options.stop()) result.stopped = true;
    if (result.stopped) break;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      result.files.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    const std::size_t notesBefore = result.skipped.size();
    Walker walker(options, result);
    walker.Folder(path, found);
    for (std::string& name : walker.TakeNotZipFirst()) {
      if (result.notZipFirst.size() < kNotZipNamed) result.notZipFirst.push_back(std::move(name));
    }
    std::sort(found.begin(), found.end());
    std::stable_sort(result.skipped.begin() + static_cast<std::ptrdiff_t>(notesBefore), result.skipped.end(),
                     [](const WalkNote& a, const WalkNote& b) { return a.path < b.path; });
    result.files.insert(result.files.end(), std::make_move_iterator(found.begin()),
                        std::make_move_iterator(found.end()));
  }
  return result;
}

}  // namespace zindrel
