#include "ui/MemoTexts.h"

#include "extraction/FileSystem.h"
#include "platform/TextCodec.h"
#include "ui/WindowText.h"

namespace zindrel {

namespace {

QString Shown(const std::string& path) { return QString::fromStdString(Utf8ForDisplay(path)); }

QString Line(std::string_view key, const QString& path) { return WindowText(key, {TextValue("path", path)}); }

// A path as it lies beneath the chosen folder it was found in: the folder
// is said once, by the user's own choice, and the names are what differ.
QString BeneathChosen(const std::vector<std::string>& chosen, const std::string& path) {
  for (const std::string& folder : chosen) {
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    if (path.size() > prefix.size() && path.starts_with(prefix)) return Shown(path.substr(prefix.size()));
  }
  return Shown(path);
}

// The files that were no ZIP file: how many, the first few by name, and
// how many more.
QString NotZipLine(const std::vector<std::string>& chosen, const WalkResult& walk) {
  const std::uint64_t count = walk.notZip;
  if (walk.notZipFirst.empty()) return WindowText("window/memo-not-zip-count", {{"count", count}});
  QStringList names;
  for (const std::string& path : walk.notZipFirst) names << BeneathChosen(chosen, path);
  const QString joined = names.join(WindowText("window/memo-name-separator"));
  const auto named = static_cast<std::uint64_t>(names.size());
  const std::uint64_t rest = count > named ? count - named : 0;
  if (rest == 0) return WindowText("window/memo-not-zip-named", {{"count", count}, TextValue("names", joined)});
  return WindowText("window/memo-not-zip-named-more", {{"count", count}, TextValue("names", joined), {"rest", rest}});
}

}  // namespace

QString SystemReasonText(std::error_code error) {
  if (error == std::errc::no_such_file_or_directory) return WindowText("window/reason/no-such-file");
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return WindowText("window/reason/no-permission");
  }
  if (error == std::errc::is_a_directory) return WindowText("window/reason/is-a-folder");
  if (error == FileError::NotARegularFile) return WindowText("window/reason/not-regular");
  if (error == std::errc::io_error) return WindowText("window/reason/io");
  if (error == std::errc::not_enough_memory) return WindowText("window/reason/no-memory");
  if (error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system) {
    return WindowText("window/reason/too-many-files");
  }
  // Anything rarer in the system's own words, which are all there is.
  if (error) return WindowText("window/reason/system", {{"message", error.message()}});
  return WindowText("window/reason/unknown");
}

QString ScanFailureLine(const std::string& path, const ScanError& error) {
  const QString file = Shown(path);
  switch (error.failure) {
    case ScanFailure::LoadFailed:
      return WindowText("window/memo-load-failed", {TextValue("file", file), TextValue("reason", SystemReasonText(error.error))});
    case ScanFailure::CentralUnreadable:
      return WindowText("window/memo-central-past-end",
                        {TextValue("file", file), {"entry", std::uint64_t{error.entry}}, {"offset", error.offset}});
    case ScanFailure::LocalUnreadable:
      return WindowText("window/memo-local-past-end",
                        {TextValue("file", file), {"entry", std::uint64_t{error.entry}}, {"offset", error.offset}});
    case ScanFailure::CentralNotListed:
    case ScanFailure::LocalNotListed:
      return WindowText("window/memo-row-refused", {TextValue("file", file), {"entry", std::uint64_t{error.entry}}});
  }
  return WindowText("window/memo-unanalysed", {TextValue("file", file)});
}

QStringList WalkLines(const std::vector<std::string>& chosen, const WalkResult& walk) {
  QStringList lines;
  for (const WalkNote& note : walk.skipped) {
    const QString path = Shown(note.path);
    switch (note.why) {
      case WalkSkip::NotZip: lines << Line("window/memo-skipped-not-zip", path); break;
      case WalkSkip::SubFolder: lines << Line("window/memo-skipped-subfolder", path); break;
      case WalkSkip::Link: lines << Line("window/memo-skipped-link", path); break;
      case WalkSkip::Loop: lines << Line("window/memo-skipped-loop", path); break;
      case WalkSkip::Special: lines << Line("window/memo-skipped-special", path); break;
      case WalkSkip::Unreadable:
        lines << WindowText("window/memo-folder-unread", {TextValue("path", path), TextValue("reason", SystemReasonText(note.error))});
        break;
    }
  }
  if (walk.notZip != 0) lines << NotZipLine(chosen, walk);
  // A path given by name is always taken: nothing taken means only folders
  // were chosen, and none of them holds a ZIP file.
  if (walk.files.empty() && !chosen.empty()) lines << WindowText("window/memo-no-zip");
  return lines;
}

QString ExtractionLine(const ExtractionSummary& summary) {
  QString line = WindowText("window/memo-extracted",
                            {{"written", std::uint64_t{summary.written}}, TextValue("folder", Shown(summary.destFolder))});
  if (summary.failed != 0) line += WindowText("window/memo-extract-failed-lines", {{"failed", std::uint64_t{summary.failed}}});
  return line;
}

QString ExportLine(const std::string& path, bool written, std::uint64_t lines) {
  if (!written) return WindowText("window/memo-excel-unsaved", {TextValue("path", Shown(path))});
  return WindowText("window/memo-excel-saved", {TextValue("path", Shown(path)), {"lines", lines}});
}

}  // namespace zindrel
