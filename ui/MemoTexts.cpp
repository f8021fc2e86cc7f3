#include "ui/MemoTexts.h"

#include "extraction/FileSystem.h"
#include "platform/TextCodec.h"

namespace zindrel {

namespace {

QString Shown(const std::string& path) { return QString::fromStdString(Utf8ForDisplay(path)); }

}  // namespace

QString SystemReasonText(std::error_code error) {
  if (error == std::errc::no_such_file_or_directory) return QStringLiteral("文件不存在");
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return QStringLiteral("没有读取权限");
  }
  if (error == std::errc::is_a_directory) return QStringLiteral("这是文件夹");
  if (error == FileError::NotARegularFile) return QStringLiteral("不是普通文件");
  if (error == std::errc::io_error) return QStringLiteral("读取出错");
  if (error == std::errc::not_enough_memory) return QStringLiteral("内存不足");
  if (error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system) {
    return QStringLiteral("打开的文件过多");
  }
  // Anything rarer in the system's own words, which are all there is.
  if (error) return QStringLiteral("系统错误：") + QString::fromStdString(error.message());
  return QStringLiteral("原因不明");
}

QString ScanFailureLine(const std::string& path, const ScanError& error) {
  const QString file = Shown(path);
  switch (error.failure) {
    case ScanFailure::LoadFailed:
      return QStringLiteral("无法加载文件 %1：%2").arg(file, SystemReasonText(error.error));
    case ScanFailure::CentralUnreadable:
      return QStringLiteral("无法分析文件 %1：第 %2 个条目的目录区记录（偏移 %3）超出文件末尾")
          .arg(file).arg(error.entry).arg(error.offset);
    case ScanFailure::LocalUnreadable:
      return QStringLiteral("无法分析文件 %1：第 %2 个条目的本地记录头（偏移 %3）超出文件末尾")
          .arg(file).arg(error.entry).arg(error.offset);
    case ScanFailure::CentralNotListed:
    case ScanFailure::LocalNotListed:
      return QStringLiteral("无法分析文件 %1：第 %2 个条目的记录无法加入列表").arg(file).arg(error.entry);
  }
  return QStringLiteral("无法分析文件 %1").arg(file);
}

QStringList WalkLines(const std::vector<std::string>& chosen, const WalkResult& walk) {
  QStringList lines;
  for (const WalkNote& note : walk.skipped) {
    const QString path = Shown(note.path);
    switch (note.why) {
      case WalkSkip::NotZip: lines << QStringLiteral("已跳过非 ZIP 文件 %1").arg(path); break;
      case WalkSkip::SubFolder: lines << QStringLiteral("未进入子文件夹 %1").arg(path); break;
      case WalkSkip::Link: lines << QStringLiteral("未跟随链接 %1").arg(path); break;
      case WalkSkip::Loop: lines << QStringLiteral("未再次进入文件夹 %1（链接指回上层）").arg(path); break;
      case WalkSkip::Special: lines << QStringLiteral("已跳过特殊文件 %1（管道、设备或套接字）").arg(path); break;
      case WalkSkip::Unreadable:
        lines << QStringLiteral("无法读取文件夹 %1：%2").arg(path, SystemReasonText(note.error));
        break;
    }
  }
  if (walk.notZip != 0) lines << QStringLiteral("已跳过 %1 个非 ZIP 文件").arg(walk.notZip);
  // A path given by name is always taken: nothing taken means only folders
  // were chosen, and none of them holds a ZIP file.
  if (walk.files.empty() && !chosen.empty()) lines << QStringLiteral("所选文件夹中没有 ZIP 文件");
  return lines;
}

QString ExtractionLine(const ExtractionSummary& summary) {
  QString line = QStringLiteral("已提取 %1 个记录到 %2").arg(summary.written).arg(Shown(summary.destFolder));
  if (summary.failed != 0) line += QStringLiteral("，%1 行失败").arg(summary.failed);
  return line;
}

QString ExportLine(const std::string& path, bool written, std::uint64_t lines) {
  if (!written) return QStringLiteral("未能保存 Excel 表 %1").arg(Shown(path));
  return QStringLiteral("已保存 Excel 表 %1（%2 行）").arg(Shown(path)).arg(lines);
}

}  // namespace zindrel
