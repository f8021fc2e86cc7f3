#include "ui/FindingTexts.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <string>
#include <variant>

#include "analysis/RecordFields.h"
#include "analysis/Render.h"
#include "analysis/ResultRow.h"
#include "ui/FieldTexts.h"
#include "workers/TCheckThread.h"

namespace zindrel {

namespace {

QString Utf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString Value(const Finding& f, std::string_view key) {
  const FindingValue* v = f.Value(key);
  if (v == nullptr) return QStringLiteral("?");
  if (const auto* n = std::get_if<std::uint64_t>(&v->value)) {
    if (!IsCrcValue(f, key)) return QString::number(*n);
    // The number, then in brackets the bytes as the list's CRC32 column shows them.
    const auto crc = static_cast<std::uint32_t>(*n);
    return QStringLiteral("%1（%2）").arg(QString::fromStdString(CrcAsNumber(crc)), QString::fromStdString(CrcAsListed(crc)));
  }
  return Utf8(std::get<std::string>(v->value));
}

QString RecordKind(const QString& kind) {
  if (kind == QLatin1String("local")) return QStringLiteral("本地记录");
  if (kind == QLatin1String("central")) return QStringLiteral("目录区记录");
  if (kind == QLatin1String("end")) return QStringLiteral("结束标示记录");
  if (kind == QLatin1String("zip64-end")) return QStringLiteral("ZIP64结束标示记录");
  if (kind == QLatin1String("zip64-locator")) return QStringLiteral("ZIP64定位记录");
  return QStringLiteral("记录");
}

QString HeaderKind(const QString& header) {
  if (header == QLatin1String("local")) return QStringLiteral("本地记录头");
  if (header == QLatin1String("central")) return QStringLiteral("目录区记录");
  if (header == QLatin1String("descriptor")) return QStringLiteral("数据描述符");
  return header;
}

// "9 10" → "CRC32校验、压缩后尺寸", the list's own captions.
QString Cells(const QString& cells) {
  QStringList names;
  for (const QString& c : cells.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const int k = c.toInt();
    if (k >= 0 && k < ResultRow::kCellCount) {
      names << Utf8(kColumnCaptions[static_cast<std::size_t>(k) + 1]).trimmed();
    }
  }
  return names.join(QStringLiteral("、"));
}

}  // namespace

QString FindingFieldName(const QString& field) {
  static const std::map<QString, const char*> kNames = {
      {QStringLiteral("crc-32"), "CRC32校验"},
      {QStringLiteral("compressed-size"), "压缩后尺寸"},
      {QStringLiteral("uncompressed-size"), "原始尺寸"},
      {QStringLiteral("local-header-offset"), "Head偏移值"},
      {QStringLiteral("disk-start"), "磁盘开始号"},
      {QStringLiteral("entries-on-disk"), "本磁盘上记录总数"},
      {QStringLiteral("total-entries"), "目录区中记录总数"},
      {QStringLiteral("central-size"), "目录区尺寸大小"},
      {QStringLiteral("central-offset"), "目录区对第一张磁盘的偏移量"},
  };
  const auto it = kNames.find(field);
  return it == kNames.end() ? field : QString::fromUtf8(it->second);
}

namespace {

// zlib's reasons, which are English, in our words; zlib's own text follows
// as a detail for whoever searches for it.
QString InflateReason(const QString& reason, const QString& library) {
  static const std::map<QString, const char*> kReasons = {
      {QStringLiteral("invalid block type"), "压缩块的类型无效"},
      {QStringLiteral("invalid stored block lengths"), "存储块的长度与其校验值不符"},
      {QStringLiteral("too many length or distance symbols"), "长度或距离符号过多"},
      {QStringLiteral("invalid code lengths set"), "码长表无效"},
      {QStringLiteral("invalid bit length repeat"), "码长的重复无效"},
      {QStringLiteral("invalid code -- missing end-of-block"), "编码表中没有块结束符"},
      {QStringLiteral("invalid literal/lengths set"), "字面值与长度的编码表无效"},
      {QStringLiteral("invalid distances set"), "距离的编码表无效"},
      {QStringLiteral("invalid literal/length code"), "字面值或长度的编码无效"},
      {QStringLiteral("invalid distance code"), "距离的编码无效"},
      {QStringLiteral("invalid distance too far back"), "距离指向已解压数据之前"},
      {QStringLiteral("needs a preset dictionary"), "需要预置字典"},
      {QStringLiteral("insufficient memory"), "内存不足"},
      // libbz2's and liblzma's codes, in the core's words.
      {QStringLiteral("corrupt data"), "压缩数据已损坏"},
      {QStringLiteral("no bzip2 signature"), "开头没有bzip2标记"},
      {QStringLiteral("not an xz stream"), "不是XZ数据流"},
      {QStringLiteral("unsupported options"), "压缩参数不受支持"},
      {QStringLiteral("invalid LZMA properties"), "LZMA参数无效"},
      {QStringLiteral("the stream goes no further"), "数据流无法继续解压"},
      {QStringLiteral("the decoder takes no more input"), "解码器不再接受输入"},
  };
  const auto it = kReasons.find(reason);
  const QString ours = it == kReasons.end() ? QStringLiteral("压缩数据有误") : QString::fromUtf8(it->second);
  if (library.isEmpty()) return QStringLiteral("%1（%2）").arg(ours, reason);
  return QStringLiteral("%1（%2：%3）").arg(ours, library, reason);
}

QString Method(const Finding& f) {
  const FindingValue* v = f.Value("method");
  const auto* n = v ? std::get_if<std::uint64_t>(&v->value) : nullptr;
  if (n == nullptr) return QStringLiteral("?");
  const auto id = static_cast<std::uint16_t>(std::min<std::uint64_t>(*n, UINT16_MAX));
  return QStringLiteral("%1（%2）").arg(QString::number(*n), MethodName(MethodOf(id)));
}

// Each code's sentence, with {key} standing for the finding's value of key.
const std::map<std::string_view, const char*>& Templates() {
  static const std::map<std::string_view, const char*> kTemplates = {
      {"end-record-missing", "文件中没有PK结束标示：不是ZIP文件，或文件末尾已被截断"},
      {"end-record-truncated", "文件在结束标示记录中截断：22字节只有{available}字节，缺少{missing}字节"},
      {"comment-past-end", "ZIP文件注释长度为{length}字节，其后只有{available}字节"},
      {"disk-numbers", "结束标示记录位于磁盘{this_disk}，目录区开始于磁盘{start_disk}：分卷文件的一部分"},
      {"entry-counts-disagree", "本磁盘上记录总数{on_disk}与目录区中记录总数{total}不符"},
      {"entry-count-mismatch", "结束标示记录记载{recorded}条记录，目录区实有{walked}条"},
      {"central-offset-mismatch", "结束标示记录记载目录区偏移{recorded}，实际目录区在{found}"},
      {"central-size-mismatch", "结束标示记录记载目录区尺寸{recorded}字节，实际为{walked}字节"},
      {"central-signature-missing", "偏移{offset}处应为目录区记录，但没有目录区记录标示（504B0102）"},
      {"offsets-shifted", "所有偏移值都少了{shift}字节：ZIP数据前被加入了其它数据"},
      {"overlapping-records", "此{record}与偏移{other_start}处的{other_record}重叠"},
      {"record-past-end", "此{record}到{end}为止，超出文件末尾（文件大小{size}字节）"},
      {"shared-local-header", "{name}与目录区记录{other_start}共用偏移{offset}处的本地记录头"},
      {"local-header-missing", "{name}指向偏移{offset}，该处没有本地记录头"},
      {"local-mismatch", "{name}的本地记录头与目录区记录不符：{cells}"},
      {"duplicate-name", "{name}与目录区记录{other_start}的文件名相同"},
      {"name-dot-dot", "{name}含有“..”：解压时会跳出其文件夹"},
      {"name-absolute", "{name}是绝对路径：解压时会写到其文件夹之外"},
      {"name-zero-byte", "文件名（{name_hex}）在第{at}字节含有零字节"},
      {"name-invalid-utf8", "文件名（{name_hex}）标为UTF-8，但第{at}字节起不是有效的UTF-8"},
      {"zip64-locator-dangling", "ZIP64定位记录指向{offset}，该处没有ZIP64结束标示记录"},
      {"zip64-end-not-adjacent", "ZIP64结束标示记录与其定位记录之间有{length}字节"},
      {"zip64-end-overlaps-locator", "ZIP64结束标示记录（{record_offset}）声明的长度{record_size}伸入其定位记录"},
      {"zip64-locator-disks", "ZIP64定位记录记载ZIP64结束标示记录在磁盘{zip64_end_disk}，共{total_disks}个磁盘：分卷文件的一部分"},
      {"comment-holds-signature", "ZIP文件注释中含有{record}的标示（{offset}）：从后往前查找的程序在此停下，无法打开文件"},
      {"zip64-locator-dangling found", "ZIP64定位记录指向{offset}，该处没有ZIP64结束标示记录；它在定位记录之前（{found}）"},
      {"central-offset-mismatch none", "结束标示记录记载目录区偏移{recorded}，该处没有目录区"},
      {"zip64-disagrees", "结束标示记录的{field}为{classic}，ZIP64结束标示记录为{zip64}"},
      {"zip64-field-unexplained", "{field}为{value}（ZIP64标记），但没有ZIP64记录给出实际值"},
      {"ooxml-content-types-missing", "Office文档缺少[Content_Types].xml"},
      {"ooxml-rels-missing", "Office文档缺少_rels/.rels"},
      {"ooxml-part-name", "{name}不是有效的部件名"},
      {"ooxml-names-equal-ignoring-case", "{name}与目录区记录{other_start}的部件名仅大小写不同"},
      {"odf-mimetype-not-first", "mimetype的本地记录头在{offset}，但{first_offset}处还有更前面的记录"},
      {"odf-mimetype-compressed", "mimetype被压缩（压缩方式{method}），应为存储"},
      {"odf-mimetype-extra", "mimetype的本地记录头带有{length}字节的扩展字段"},
      {"odf-manifest-missing", "OpenDocument文档缺少META-INF/manifest.xml"},
      {"prefix-bytes", "第一个记录之前有{length}字节"},
      {"trailing-bytes", "结束标示记录及其注释之后还有{length}字节"},
      {"gap", "记录之间有{length}字节不属于任何记录"},
      {"orphan-local-header", "{name}的本地记录头没有目录区记录指向它"},
      {"duplicate-name-ignoring-case", "{name}与目录区记录{other_start}的文件名仅大小写不同"},
      {"name-backslash", "{name}含有反斜杠"},
      {"name-control-character", "文件名（{name_hex}）在第{at}字节含有控制字符"},
      {"name-empty", "记录没有文件名"},
      {"unusual-method", "{name}使用压缩方式{method}，许多软件只支持存储和Deflate"},
      {"strong-encryption", "{name}使用强加密（全局位标识第6位）"},
      {"ooxml-folder-entry", "{name}是文件夹记录，不是文档部件"},
      {"zip64-end-record", "有ZIP64结束标示记录，记载{entries}条记录"},
      {"zip64-entries", "{count}条记录的尺寸或偏移保存在ZIP64扩展信息中"},
      {"data-descriptors", "{count}条记录的CRC32和尺寸在数据之后（数据描述符）"},
      {"encrypted-entries", "{count}条记录已加密"},
      {"data-crc-mismatch", "{name}的数据CRC32为{found}，{header}记载为{expected}"},
      {"data-size-mismatch", "{name}的数据解压后为{found}字节，{header}记载为{expected}字节"},
      {"data-compressed-size-mismatch", "{name}的压缩数据占{found}字节，{header}记载为{expected}字节"},
      {"data-inflate-failed", "{name}的数据在第{consumed}字节处无法解压：{reason}"},
      {"data-longer-than-recorded",
       "{name}的数据解压后超过{header}记载的{expected}字节，解压到{produced}字节时停止"},
      {"data-needs-too-much-memory", "{name}的数据流需要{needed}字节的字典或窗口，超过上限{limit}字节，未解压"},
      {"data-truncated", "{name}的压缩数据未完：记载的{expected}字节只解压出{produced}字节"},
      {"data-past-end-of-file", "{name}的数据应到{end}，超出文件末尾（只有{available}字节）"},
      {"data-descriptor-mismatch", "{name}在偏移{at}处的数据描述符中{field}为{expected}，数据实际为{found}"},
      {"data-descriptor-unreadable", "{name}有数据描述符标志，但文件在偏移{at}处的数据描述符之前结束"},
      {"data-shifted", "ZIP数据前有{shift}字节：{count}条记录的数据都在其偏移值之后{shift}字节处读取"},
      {"package-xml-malformed", "部件“{part}”的XML格式错误（第{xml_line}行第{xml_column}列）：{reason}"},
      {"package-xml-dtd", "部件“{part}”在第{xml_line}行第{xml_column}列声明了DTD，Office不接受任何DTD"},
      {"package-xml-malformed nowhere", "部件“{part}”的XML格式错误：{reason}"},
      {"package-xml-dtd nowhere", "部件“{part}”声明了DTD，Office不接受任何DTD"},
      {"package-part-not-read", "部件“{part}”无法读取，未检查其XML（{reason}）"},
      {"ooxml-rels-target-missing", "“{part}”第{xml_line}行的关系{id}指向“{target}”，文档中没有部件“{resolved}”"},
      {"ooxml-rels-duplicate-id", "“{part}”第{xml_line}行的关系ID“{id}”与第{other_line}行重复"},
      {"ooxml-rels-self-target", "“{part}”第{xml_line}行的关系{id}指向它自己所在的关系部件"},
      {"ooxml-main-relationship", "“{part}”中有{count}个officeDocument关系，应恰好有一个指向主部件"},
      {"ooxml-content-type-missing", "部件“{part}”没有内容类型：既没有Override，也没有其扩展名的Default"},
      {"ooxml-override-part-missing", "“{part}”第{xml_line}行的Override指向部件“{target}”，文档中没有此部件"},
      {"ooxml-main-type-mismatch", "主部件“{part}”的内容类型为“{content_type}”，与文件扩展名{extension}不符"},
      {"ooxml-main-type-mismatch fits", "主部件“{part}”的内容类型为“{content_type}”，与文件扩展名{extension}不符（应为{fits}文件）"},
      {"odf-manifest-unlisted", "文件“{part}”未列在META-INF/manifest.xml中"},
      {"odf-manifest-file-missing", "META-INF/manifest.xml第{xml_line}行列出“{path}”，文档中没有此文件"},
      {"odf-mimetype-mismatch", "manifest第{xml_line}行给出的文档类型“{manifest}”与mimetype“{mimetype}”不符"},
      {"file-unreadable", "无法读取文件：{reason}"},
  };
  return kTemplates;
}

QString NotVerifiable(const Finding& f) {
  const QString reason = Value(f, "reason");
  const QString name = QStringLiteral("“%1”").arg(Value(f, "name"));
  if (reason == QLatin1String("encrypted")) return QStringLiteral("%1已加密，无法校验数据").arg(name);
  if (reason == QLatin1String("no-local-header")) return QStringLiteral("%1没有本地记录头，无法找到数据").arg(name);
  if (reason == QLatin1String("zip64")) {
    return QStringLiteral("%1的尺寸为ZIP64标记（4294967295），但没有ZIP64扩展信息给出实际值，未校验数据").arg(name);
  }
  return QStringLiteral("%1使用压缩方式%2，其数据无法校验（只校验存储、Deflate、bzip2、LZMA、zstd和XZ）")
      .arg(name, Method(f));
}

}  // namespace

QString SeverityText(Severity severity) {
  switch (severity) {
    case Severity::Error: return QStringLiteral("错误");
    case Severity::Warning: return QStringLiteral("警告");
    case Severity::Note: return QStringLiteral("提示");
  }
  return {};
}

QString FindingText(const Finding& f) {
  if (f.code == "data-not-verifiable") return NotVerifiable(f);
  // Codes whose sentence depends on a value being there have a variant for it.
  std::string key(f.code);
  if (f.code == "zip64-locator-dangling" && f.Value("found") != nullptr) key += " found";
  if (f.code == "central-offset-mismatch" && f.Value("found") == nullptr) key += " none";
  if (f.code == "ooxml-main-type-mismatch" && f.Value("fits") != nullptr) key += " fits";
  if ((f.code == "package-xml-malformed" || f.code == "package-xml-dtd") &&
      (f.Value("xml_line") == nullptr || f.Value("xml_column") == nullptr)) {
    key += " nowhere";
  }
  const auto it = Templates().find(key);
  if (it == Templates().end() && RecordFindingOf(f.code)) {
    // What a record's own decode found reads as the record window says it.
    QString text = RecordFindingText(f);
    if (const FindingValue* count = f.Value("count")) {
      text += QStringLiteral("（共%1条记录）").arg(std::get<std::uint64_t>(count->value));
    }
    return text;
  }
  if (it == Templates().end()) {
    // A code this window does not know: its code and values, as they are.
    QStringList parts{Utf8(f.code)};
    for (const FindingValue& v : f.values) parts << Utf8(v.key) + QLatin1Char('=') + Value(f, v.key);
    return parts.join(QLatin1Char(' '));
  }
  return FillFindingText(QString::fromUtf8(it->second), f);
}

QString FillFindingText(QString text, const Finding& f) {
  qsizetype open = text.indexOf(QLatin1Char('{'));
  while (open >= 0) {
    const qsizetype close = text.indexOf(QLatin1Char('}'), open);
    if (close < 0) break;
    const QString key = text.mid(open + 1, close - open - 1);
    QString value = Value(f, key.toStdString());
    if (key == QLatin1String("record") || key == QLatin1String("other_record")) value = RecordKind(value);
    if (key == QLatin1String("header")) value = HeaderKind(value);
    if (key == QLatin1String("cells")) value = Cells(value);
    if (key == QLatin1String("name")) value = QStringLiteral("“%1”").arg(value);
    if (key == QLatin1String("field")) value = FindingFieldName(value);
    if (key == QLatin1String("reason") && f.code == "data-inflate-failed") {
      value = InflateReason(value, f.Value("library") ? Value(f, "library") : QString());
    }
    text.replace(open, close - open + 1, value);
    open = text.indexOf(QLatin1Char('{'), open + value.size());
  }
  return text;
}

}  // namespace zindrel
