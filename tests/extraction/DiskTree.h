// Looking at a real folder tree from a test: a complete listing of it, to
// prove that an extraction wrote nothing but what it should; reading and
// removing files below a folder however deep they lie; a small tmpfs of
// its own, read-only or nearly full.
//
// Everything here walks with openat and never follows a symbolic link, and
// nothing holds more than two folders open at once: an entry name of 60,000
// bytes makes a tree 30,000 levels deep, past what a path, the open-file
// limit or std::filesystem::remove_all can take.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zindrel::test {

// A path below some folder, with each run of equal pieces counted once:
// {{"b.zip", 1}, {"a", 30000}, {"-Root.Bin", 1}}.
using TreePath = std::vector<std::pair<std::string, std::size_t>>;

inline TreePath Below(TreePath path, const std::string& piece, std::size_t times = 1) {
  if (!path.empty() && path.back().first == piece) {
    path.back().second += times;
  } else {
    path.emplace_back(piece, times);
  }
  return path;
}

// "b.zip/etc/x.Bin" as a TreePath; pieces of the text are cut at '/'.
inline TreePath PathOf(const std::string& text) {
  TreePath path;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/') {
      path = Below(std::move(path), text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return path;
}

inline std::string Describe(const TreePath& path) {
  std::string out;
  for (const auto& [piece, times] : path) {
    if (!out.empty()) out += '/';
    out += piece;
    if (times > 1) out += "{x" + std::to_string(times) + "}";
  }
  return out;
}

inline TreePath Parent(TreePath path) {
  if (!path.empty() && --path.back().second == 0) path.pop_back();
  return path;
}

struct TreeEntry {
  char type = '?';  // d folder, f file, l link, p FIFO, c b s devices and sockets
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::uint64_t contentHash = 0;  // files only
  std::string linkTarget;         // links only

  bool operator==(const TreeEntry&) const = default;
};

inline std::string Describe(const TreeEntry& e) {
  std::string out(1, e.type);
  out += " size " + std::to_string(e.size) + " mtime " + std::to_string(e.mtimeNs);
  if (e.type == 'f') out += " hash " + std::to_string(e.contentHash);
  if (e.type == 'l') out += " -> " + e.linkTarget;
  return out;
}

using Listing = std::map<TreePath, TreeEntry>;

namespace tree_detail {

inline void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

inline int OpenFolderAt(int at, const char* name) {
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) Fail(std::string("open folder ") + name);
  return fd;
}

inline std::vector<std::string> Names(int dir) {
  const int copy = ::dup(dir);
  if (copy == -1) Fail("dup");
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    Fail("fdopendir");
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

inline std::uint64_t HashFile(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd == -1) Fail("open " + name);
  std::uint64_t h = 1469598103934665603ull;
  unsigned char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      Fail("read " + name);
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) h = (h ^ buf[i]) * 1099511628211ull;
  }
  ::close(fd);
  return h;
}

inline TreeEntry Look(int dir, const std::string& name, bool hashFiles) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) Fail("stat " + name);
  TreeEntry e;
  e.size = static_cast<std::uint64_t>(st.st_size);
  e.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  switch (st.st_mode & S_IFMT) {
    case S_IFDIR: e.type = 'd'; break;
    case S_IFREG:
      e.type = 'f';
      if (hashFiles) e.contentHash = HashFile(dir, name);
      break;
    case S_IFLNK: {
      e.type = 'l';
      std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
      const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
      if (n < 0) Fail("readlink " + name);
      target.resize(static_cast<std::size_t>(n));
      e.linkTarget = target;
      break;
    }
    case S_IFIFO: e.type = 'p'; break;
    case S_IFCHR: e.type = 'c'; break;
    case S_IFBLK: e.type = 'b'; break;
    case S_IFSOCK: e.type = 's'; break;
    default: break;
  }
  return e;
}

// Visits every entry below root, parents before their children; leaving a
// folder goes back up through its "..", so only the folder in hand is open.
// visit(dir, path, name, entry) runs with dir open; afterLeaving(dir, path,
// name) runs in the parent once a folder's contents are done.
template <typename Visit, typename AfterLeaving>
void WalkTree(const std::filesystem::path& root, bool hashFiles, Visit visit, AfterLeaving afterLeaving) {
  struct Level {
    std::vector<std::string> folders;
    std::size_t next = 0;
  };
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) Fail("open " + root.string());
  TreePath path;
  const auto read = [&] {
    Level level;
    for (const std::string& name : Names(fd)) {
      const TreeEntry e = Look(fd, name, hashFiles);
      visit(fd, path, name, e);
      if (e.type == 'd') level.folders.push_back(name);
    }
    return level;
  };
  std::vector<Level> levels;
  levels.push_back(read());
  while (!levels.empty()) {
    Level& top = levels.back();
    if (top.next < top.folders.size()) {
      const std::string name = top.folders[top.next++];
      const int child = OpenFolderAt(fd, name.c_str());
      ::close(fd);
      fd = child;
      path = Below(std::move(path), name);
      levels.push_back(read());
      continue;
    }
    levels.pop_back();
    if (levels.empty()) break;
    const int parent = OpenFolderAt(fd, "..");
    ::close(fd);
    fd = parent;
    const std::string name = path.back().first;
    path = Parent(std::move(path));
    afterLeaving(fd, path, name);
  }
  ::close(fd);
}

}  // namespace tree_detail

// Every entry below root, links not followed, with its type, size,
// modification time and, for files, a hash of the bytes.
inline Listing Snapshot(const std::filesystem::path& root) {
  Listing out;
  tree_detail::WalkTree(
      root, true,
      [&](int, const TreePath& path, const std::string& name, const TreeEntry& e) { out[Below(path, name)] = e; },
      [](int, const TreePath&, const std::string&) {});
  return out;
}

// What changed between two listings of one tree.
struct TreeChanges {
  std::map<TreePath, TreeEntry> added;
  std::set<TreePath> removed;
  std::map<TreePath, std::pair<TreeEntry, TreeEntry>> changed;  // before, after
};

inline TreeChanges Compare(const Listing& before, const Listing& after) {
  TreeChanges c;
  for (const auto& [path, e] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      c.removed.insert(path);
    } else if (!(it->second == e)) {
      c.changed.emplace(path, std::make_pair(e, it->second));
    }
  }
  for (const auto& [path, e] : after) {
    if (before.count(path) == 0) c.added.emplace(path, e);
  }
  return c;
}

// Removes root and everything below it, links themselves and not what they
// point to.
inline void RemoveTree(const std::filesystem::path& root) {
  if (::access(root.c_str(), F_OK) != 0) return;
  tree_detail::WalkTree(
      root, false,
      [](int dir, const TreePath&, const std::string& name, const TreeEntry& e) {
        if (e.type != 'd') ::unlinkat(dir, name.c_str(), 0);
      },
      [](int dir, const TreePath&, const std::string& name) { ::unlinkat(dir, name.c_str(), AT_REMOVEDIR); });
  ::rmdir(root.c_str());
}

// Opens path below root for reading, a level at a time, never following a
// link; nullopt when any level is missing or a link.
inline std::optional<std::vector<std::uint8_t>> ReadBelow(const std::filesystem::path& root, const TreePath& path) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return std::nullopt;
  std::vector<std::string> pieces;
  for (const auto& [piece, times] : path) pieces.insert(pieces.end(), times, piece);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    const int next = ::openat(fd, pieces[i].c_str(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (last ? 0 : O_DIRECTORY));
    ::close(fd);
    if (next == -1) return std::nullopt;
    fd = next;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
  if (n != static_cast<ssize_t>(bytes.size())) return std::nullopt;
  return bytes;
}

// A temporary folder for trees that a disk makes and removes slowly, such as
// 30,000 nested folders: in memory (/dev/shm) where there is such a place
// with room for them, else in the system's temporary folder. Removed,
// however deep, when this goes away.
class ScratchDir {
 public:
  ScratchDir() {
    const std::filesystem::path shm = "/dev/shm";
    struct statvfs room {};
    const bool inMemory = ::access(shm.c_str(), W_OK | X_OK) == 0 && ::statvfs(shm.c_str(), &room) == 0 &&
                          room.f_favail >= 100000 && room.f_bavail * room.f_frsize >= (256u << 20);
    std::string pattern = ((inMemory ? shm : std::filesystem::temp_directory_path()) / "zindrel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() { RemoveTree(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A tmpfs of its own on an empty folder, unmounted when this goes away
// whatever happened meanwhile. Mounting needs the right to mount: check
// mounted() and skip the test when it is false.
class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& at, const std::string& options) : at_(at) {
    std::filesystem::create_directories(at_);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  ~TmpfsMount() {
    // Detached even while something still has a file open in it.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Turns a mount made writable (to put things in it) read-only.
  bool MakeReadOnly(const std::string& options) {
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.c_str()) == 0;
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace zindrel::test
