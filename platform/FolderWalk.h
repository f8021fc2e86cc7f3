// Turning the paths a user gave (files and folders) into the files to
// analyse: the one walk the command line and the window share.
#pragma once

#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace zindrel {

struct WalkOptions {
  bool recursive = false;  // descend into folders below the ones given
  bool follow = false;     // follow symbolic links met inside a folder
  // Asked before each entry: a walk of a large tree on a worker ends soon
  // after its run is stopped, rather than once every file was looked at.
  std::function<bool()> stop = nullptr;
};

// Why an entry met inside a folder was not taken. A path given by name is
// always taken, whatever it is: the analysis then says what it found there.
enum class WalkSkip {
  NotZip,        // a regular file with neither a local header first nor an end record
  SubFolder,     // a folder met without recursive
  Link,          // a symbolic link met without follow
  Loop,          // a folder already on the way down (a link back up)
  Special,       // a FIFO, device or socket: never opened
  Unreadable,    // a folder that could not be listed
};

struct WalkNote {
  std::string path;
  WalkSkip why;
  std::error_code error;  // for Unreadable
};

// How many of the files that were no ZIP file a walk keeps the paths of:
// enough to say which they were, however many a folder holds.
inline constexpr std::size_t kNotZipNamed = 3;

struct WalkResult {
  std::vector<std::string> files;  // in the order to analyse them
  std::vector<WalkNote> skipped;   // quietly left-out NotZip files are not here
  std::size_t notZip = 0;          // files inside folders that were no ZIP file
  // The first kNotZipNamed of those, folder by folder as given, each
  // folder's in the order of their paths.
  std::vector<std::string> notZipFirst;
  bool stopped = false;            // options.stop ended the walk: files is partial
};

// Each given path in turn: a folder stands for the ZIP files in it (and
// beneath it, when recursive), sorted by their path's bytes so that two
// runs list them alike; anything else is taken as it is. A file inside a
// folder is taken when it begins with a local header or an end record, or
// holds an end record near its end (a self-extractor, a renamed document):
// its name's extension does not matter. A file that cannot be opened is
// taken too, so that the run reports it.
WalkResult CollectArchives(const std::vector<std::string>& given, const WalkOptions& options);

// True when the file at path looks like a ZIP file as above, or cannot be
// opened to tell.
bool LooksLikeZip(const std::string& path);

}  // namespace zindrel
