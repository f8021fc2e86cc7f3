#include "ui/RepairTexts.h"

#include <QStringList>
#include <map>
#include <string>
#include <variant>

#include "analysis/Render.h"
#include "ui/FindingTexts.h"

namespace zindrel {

namespace {

QString Utf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString StringValue(const Finding& f, std::string_view key) {
  const FindingValue* v = f.Value(key);
  const auto* s = v ? std::get_if<std::string>(&v->value) : nullptr;
  return s ? Utf8(*s) : QString();
}

// Each reason's sentence, {key} standing for the entry's values.
const std::map<std::string_view, const char*>& ReasonTexts() {
  static const std::map<std::string_view, const char*> kTexts = {
      {"sound", "{name}：本地记录头、目录区记录与数据相符，原样写入偏移{new_offset}"},
      {"kept-unverified", "{name}：{why}，无法校验；两个记录头一致，数据完整地止于下一条记录之前，原样写入偏移{new_offset}"},
      {"local-header-moved",
       "{name}：本地记录头不在目录区记录所指的偏移{recorded_offset}，在偏移{found_offset}找到同名且相符的本地记录头，写入偏移{new_offset}"},
      {"headers-mended", "{name}：数据校验相符，但记录头中的其他值有改动（两个记录头不一致或严格的解压软件不接受），写入偏移{new_offset}"},
      {"end-record-rewritten", "结束记录按修复后的文件重写"},
      {"comment-left-out", "压缩包注释含有结束标示，解压软件会在此处停止查找，修复后的文件不写入此注释（{length}字节）"},
      {"from-local-header", "{name}：没有可用的目录区记录，按本地记录头和数据重建，写入偏移{new_offset}"},
      {"central-header-wrong", "{name}：目录区记录与数据不符，本地记录头相符，按数据重建，写入偏移{new_offset}"},
      {"local-header-wrong", "{name}：本地记录头与数据不符，目录区记录相符，按数据重建，写入偏移{new_offset}"},
      {"sizes-wrong", "{name}：CRC32校验相符，但记载的尺寸与数据不符，按数据重建，写入偏移{new_offset}"},
      {"mimetype-stored", "{name}：OpenDocument的mimetype被压缩或带有扩展字段，改为存储、不带扩展字段，写在最前"},
      {"local-header-missing", "{name}：目录区记录所指之处没有本地记录头，找不到数据，未写入"},
      {"data-corrupt", "{name}：数据无法解压，或其CRC32校验与记录头记载的都不符，未写入"},
      {"data-cut-off", "{name}：文件在其数据中截断，未写入"},
      {"no-recorded-crc", "{name}：全局位标识第3位已置，但数据之后没有记载CRC32的数据描述符，无法校验，未写入"},
      {"encrypted", "{name}：{why}，无法校验，且记录头不一致或看不出数据在哪里结束，未写入"},
      {"unsupported-method", "{name}：{why}，无法校验，且记录头不一致或看不出数据在哪里结束，未写入"},
      {"duplicate-name", "{name}：前面已有同名记录，保留前者，此条未写入"},
      {"shared-data", "{name}：与前面的记录共用同一本地记录头，保留前者，此条未写入"},
      {"not-in-directory", "{name}：完整的目录区中没有这条本地记录，未写入"},
      {"repair-written", "修复后的文件已保存为{output}：共{seen}条记录，恢复{recovered}条，丢失{lost_bytes}字节"},
      {"package-will-not-open", "修复后的文档缺少{parts}，Office软件无法打开"},
  };
  return kTexts;
}

QString HeaderName(const QString& header) {
  if (header == QLatin1String("central")) return QStringLiteral("目录区记录");
  if (header == QLatin1String("local")) return QStringLiteral("本地记录头");
  if (header == QLatin1String("end")) return QStringLiteral("结束记录");
  return header;
}

// Why an entry's data could not be verified.
QString WhyText(const Finding& f) {
  const QString why = StringValue(f, "why");
  if (why == QLatin1String("traditional-encryption")) return QStringLiteral("数据以传统方式加密");
  if (why == QLatin1String("strong-encryption")) return QStringLiteral("数据以强加密方式加密");
  if (why == QLatin1String("aes-encryption")) return QStringLiteral("数据以AES加密");
  const FindingValue* v = f.Value("method");
  const auto* method = v ? std::get_if<std::uint64_t>(&v->value) : nullptr;
  return QStringLiteral("数据的压缩方式%1无法解码").arg(method ? QString::number(*method) : QStringLiteral("?"));
}

// The fields repair names that the check's findings do not.
QString ChangedFieldName(const QString& field) {
  static const std::map<QString, const char*> kNames = {
      {QStringLiteral("version-made-by"), "压缩所用版本"}, {QStringLiteral("version-needed"), "解压所需版本"},
      {QStringLiteral("flags"), "全局位标识"},             {QStringLiteral("method"), "压缩方式"},
      {QStringLiteral("time"), "修改时间"},                {QStringLiteral("date"), "修改日期"},
      {QStringLiteral("internal-attributes"), "内部属性"}, {QStringLiteral("external-attributes"), "外部属性"},
      {QStringLiteral("name"), "文件名"},                  {QStringLiteral("extra"), "扩展字段"},
      {QStringLiteral("comment"), "注释"},                 {QStringLiteral("disk-number"), "本磁盘编号"},
  };
  const auto it = kNames.find(field);
  return it == kNames.end() ? FindingFieldName(field) : QString::fromUtf8(it->second);
}

// "central crc-32 1 2" a line → "目录区记录的CRC32校验由…改为…".
QString Changes(const Finding& f) {
  QStringList out;
  for (const QString& line : StringValue(f, "changes").split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList p = line.split(QLatin1Char(' '));
    if (p.size() != 4) continue;
    QString before = p[2] == QLatin1String("-") ? QStringLiteral("空") : p[2];
    QString after = p[3] == QLatin1String("-") ? QStringLiteral("空") : p[3];
    if (p[1] == QLatin1String("crc-32")) {
      before = QString::fromStdString(CrcAsNumber(static_cast<std::uint32_t>(p[2].toULongLong())));
      after = QString::fromStdString(CrcAsNumber(static_cast<std::uint32_t>(p[3].toULongLong())));
    }
    out << QStringLiteral("%1的%2由%3改为%4").arg(HeaderName(p[0]), ChangedFieldName(p[1]), before, after);
  }
  return out.join(QStringLiteral("，"));
}

QString NotWritten(const Finding& f) {
  const QString reason = StringValue(f, "reason");
  const QString output = StringValue(f, "output");
  if (reason == QLatin1String("nothing-recovered")) {
    return QStringLiteral("没有一条记录可以恢复，未写入%1").arg(output);
  }
  if (reason == QLatin1String("is-the-input")) return QStringLiteral("%1就是被修复的文件，不能覆盖它").arg(output);
  if (reason == QLatin1String("input-changed")) return QStringLiteral("修复期间文件被改动，未写入%1").arg(output);
  return QStringLiteral("无法写入%1：%2").arg(output, reason);
}

}  // namespace

QString RepairActionText(const Finding& f) {
  const QString action = StringValue(f, "action");
  if (action == QLatin1String("kept")) return QStringLiteral("保留");
  if (action == QLatin1String("rebuilt")) return QStringLiteral("重建");
  if (action == QLatin1String("dropped")) return QStringLiteral("丢弃");
  return SeverityText(f.severity);
}

QString RepairText(const Finding& f) {
  if (f.code == "repair-not-written") return NotWritten(f);
  const auto it = ReasonTexts().find(f.code);
  if (it == ReasonTexts().end() || (f.Value("action") == nullptr && f.Value("output") == nullptr &&
                                    f.code != "package-will-not-open" && f.code != "comment-left-out" &&
                                    f.code != "end-record-rewritten")) {
    return FindingText(f);
  }
  QString text = QString::fromUtf8(it->second);
  if (text.contains(QStringLiteral("{why}"))) text = text.replace(QStringLiteral("{why}"), WhyText(f));
  if (f.code == "package-will-not-open") {
    text = text.replace(QStringLiteral("{parts}"), StringValue(f, "parts").split(QLatin1Char('\n')).join(QStringLiteral("和")));
  }
  text = FillFindingText(text, f);
  const QString changes = Changes(f);
  if (!changes.isEmpty()) text += QStringLiteral("；") + changes;
  const QString lost = StringValue(f, "lost_ranges");
  if (!lost.isEmpty()) {
    // A line of the table, not a list: the first ranges, then how many more.
    constexpr qsizetype kShown = 20;
    QStringList ranges = lost.split(QLatin1Char('\n'));
    const qsizetype more = ranges.size() - kShown;
    if (more > 0) ranges.resize(kShown);
    text += QStringLiteral("，丢失的字节范围：") + ranges.join(QStringLiteral("、"));
    if (more > 0) text += QStringLiteral("等，另有%1处").arg(more);
  }
  return text;
}

}  // namespace zindrel
