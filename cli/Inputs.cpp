/*
 * Turns the paths given on a command line into the list of archives a command works on.
 * CollectInputs walks one given path at a time, appends what the walk found to files and relative,
 * and hands its notes on what was left out to Say, which writes each as a single line on err. The
 * two vectors grow in step, so the same index in both means the same file.
 */
#include "cli/Inputs.h"

#include <sys/stat.h>

#include "platform/TextCodec.h"

namespace zindrel::cli {

namespace {

std::string Shown(const std::string& path) { return Utf8ForDisplay(path, EscapeMode::Terminal); }

void Say(std::FILE* err, const WalkNote& note) {
  std::string line = "zindrel-cli: " + Shown(note.path) + ": ";
  switch (note.why) {
    case WalkSkip::Special: line += "skipped, not a regular file"; break;
    case WalkSkip::Link: line += "skipped, a symbolic link (--follow follows links)"; break;
    case WalkSkip::SubFolder: line += "skipped, a folder (-r walks into folders)"; break;
    case WalkSkip::Loop: line += "skipped, a folder already on the way down (a loop of links)"; break;
    case WalkSkip::Unreadable: line += "cannot list this folder: " + note.error.message(); break;
    case WalkSkip::NotZip: line += "skipped, not a ZIP file"; break;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), err);
}

// stat follows links, so a link to a folder counts as a folder; a path that stat cannot examine
// counts as not one.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Inputs CollectInputs(const std::vector<std::string>& given, const WalkOptions& options, std::FILE* err) {
  Inputs inputs;
  // One walk per path given, so that each file found knows the folder it
  // was found in; the walk treats the paths given one by one all the same.
  for (const std::string& path : given) {
    const bool folder = IsFolder(path);
    WalkResult walk = CollectArchives({path}, options);
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    for (std::string& file : walk.files) {
      // Given "docs", the file "docs/sub/a.zip" becomes "sub/a.zip". This must come before the
      // next line, which moves file away.
      inputs.relative.push_back(folder && file.starts_with(prefix) ? file.substr(prefix.size()) : std::string());
      inputs.files.push_back(std::move(file));
    }
    for (const WalkNote& note : walk.skipped) {
      Say(err, note);
      if (note.why == WalkSkip::Unreadable) inputs.listedAll = false;
    }
    if (walk.notZip != 0) {
      std::fprintf(err, "zindrel-cli: %s: %zu %s left out, not a ZIP file\n", Shown(path).c_str(), walk.notZip,
                   walk.notZip == 1 ? "file" : "files");
    }
    if (folder && walk.files.empty()) {
      std::fprintf(err, "zindrel-cli: %s: no ZIP file found in this folder\n", Shown(path).c_str());
    }
    inputs.anyFolder = inputs.anyFolder || folder;
  }
  std::fflush(err);
  return inputs;
}

}  // namespace zindrel::cli
