#include "ui/CompareTexts.h"

#include <QStringList>
#include <variant>

#include "analysis/Render.h"
#include "platform/TextCodec.h"
#include "ui/FieldTexts.h"
#include "ui/FindingTexts.h"

namespace zindrel {

namespace {

QString Utf8(const std::string& s) { return QString::fromStdString(Utf8ForDisplay(s)); }

QString RecordText(RecordPart part) {
  switch (part) {
    case RecordPart::Central: return QStringLiteral("目录区记录");
    case RecordPart::Local: return QStringLiteral("本地记录头");
    case RecordPart::Descriptor: return QStringLiteral("数据描述符");
    case RecordPart::EndRecord: return QStringLiteral("结束标示记录");
    case RecordPart::Zip64EndRecord: return QStringLiteral("ZIP64结束标示记录");
    case RecordPart::None: return QStringLiteral("文件");
  }
  return {};
}

QString BlockText(std::uint16_t id) {
  return QStringLiteral("扩展字段块0x") + QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
}

QString EndFieldText(const std::string& key) {
  if (key == "this-disk") return QStringLiteral("当前磁盘编号");
  if (key == "central-start-disk") return QStringLiteral("目录区开始磁盘编号");
  if (key == "entries-on-disk") return QStringLiteral("本磁盘上记录总数");
  if (key == "total-entries") return QStringLiteral("目录区中记录总数");
  if (key == "comment") return QStringLiteral("ZIP 文件注释");
  if (key == "version-made-by") return QStringLiteral("压缩PK-Ver");
  if (key == "version-needed") return QStringLiteral("解压PK-Ver");
  return Utf8(key);
}

QString ReasonText(const std::string& code, const std::string& detail) {
  if (code == "no-local-header") return QStringLiteral("没有本地记录头，无法找到数据");
  if (code == "encrypted") return QStringLiteral("已加密");
  if (code == "method") return QStringLiteral("压缩方式%1，只能读取存储和Deflate的数据").arg(Utf8(detail));
  if (code == "inflate-failed") return QStringLiteral("无法解压：%1").arg(Utf8(detail));
  if (code == "truncated") return QStringLiteral("压缩数据未完");
  if (code == "past-end") return QStringLiteral("数据超出文件末尾");
  return Utf8(code);
}

QString OutcomeText(const std::string& outcome) {
  if (outcome == "ok") return QStringLiteral("分析完毕");
  if (outcome == "empty") return QStringLiteral("空文件");
  if (outcome == "no-end-record") return QStringLiteral("未发现PK结束标示");
  if (outcome == "load-failed") return QStringLiteral("加载文件出错");
  if (outcome == "central-unreadable") return QStringLiteral("解析PKROOT出错");
  if (outcome == "local-unreadable") return QStringLiteral("解析PKRecord出错");
  if (outcome == "stopped") return QStringLiteral("已停止");
  return Utf8(outcome);
}

QString Quoted(const QString& s) { return QStringLiteral("“%1”").arg(s); }

}  // namespace

QString LayerText(Layer layer) {
  switch (layer) {
    case Layer::Records: return QStringLiteral("记录层");
    case Layer::Parts: return QStringLiteral("部件层");
    case Layer::Content: return QStringLiteral("内容层");
  }
  return {};
}

QString ProfileText(Profile profile) {
  switch (profile) {
    case Profile::Timestamps: return QStringLiteral("时间戳");
    case Profile::Order: return QStringLiteral("条目顺序");
    case Profile::Compression: return QStringLiteral("压缩方式");
    case Profile::Rsid: return QStringLiteral("修订标识（rsid）");
    case Profile::Extra: return QStringLiteral("扩展字段");
  }
  return {};
}

QString HiddenText(Profile profile, std::uint64_t count) {
  switch (profile) {
    case Profile::Timestamps: return QStringLiteral("%1个时间戳").arg(count);
    case Profile::Order: return QStringLiteral("%1处条目顺序").arg(count);
    case Profile::Compression: return QStringLiteral("%1处压缩设置").arg(count);
    case Profile::Rsid: return QStringLiteral("%1个rsid").arg(count);
    case Profile::Extra: return QStringLiteral("%1处扩展字段").arg(count);
  }
  return {};
}

QString EntryText(const EntryPair& p) {
  const QString a = QString::fromStdString(NameForDisplay(p.nameA, p.utf8A));
  const QString b = QString::fromStdString(NameForDisplay(p.nameB, p.utf8B));
  switch (p.match) {
    case MatchKind::Exact: return a;
    case MatchKind::IgnoringCase: return QStringLiteral("%1 | %2（仅大小写不同）").arg(a, b);
    case MatchKind::Renamed: return QStringLiteral("%1 | %2（改名：CRC32和尺寸相同）").arg(a, b);
    case MatchKind::OnlyInA: return QStringLiteral("%1（只在A中）").arg(a);
    case MatchKind::OnlyInB: return QStringLiteral("%1（只在B中）").arg(b);
  }
  return a;
}

QString DifferenceText(const Difference& d) {
  const QString record = RecordText(d.record);
  const QString field = Utf8(d.field);
  switch (d.kind) {
    case DiffKind::ScanOutcome: return QStringLiteral("分析结果");
    case DiffKind::EntryOnlyInA: return QStringLiteral("只在A中的条目");
    case DiffKind::EntryOnlyInB: return QStringLiteral("只在B中的条目");
    case DiffKind::EntryUnlistedInA: return QStringLiteral("A的分析未能列出全部条目，此条目未列出");
    case DiffKind::EntryUnlistedInB: return QStringLiteral("B的分析未能列出全部条目，此条目未列出");
    case DiffKind::EntryOrder:
      return d.record == RecordPart::Local ? QStringLiteral("在本地记录中的顺序") : QStringLiteral("在目录区中的顺序");
    case DiffKind::Field: {
      QString t = record + QStringLiteral("：");
      if (d.blockId) t += BlockText(*d.blockId) + QStringLiteral("：");
      t += FieldName(d.fieldId.value_or(FieldId::Signature));
      if (d.field == "level-bits") t += QStringLiteral("（第1、2位：压缩级别）");
      if (d.field == "other-bits") t += QStringLiteral("（第1、2位以外）");
      return t;
    }
    case DiffKind::RecordOnlyInA: return QStringLiteral("只在A中的%1").arg(record);
    case DiffKind::RecordOnlyInB: return QStringLiteral("只在B中的%1").arg(record);
    case DiffKind::ExtraBlockOnlyInA: return QStringLiteral("%1：只在A中的%2").arg(record, BlockText(d.blockId.value_or(0)));
    case DiffKind::ExtraBlockOnlyInB: return QStringLiteral("%1：只在B中的%2").arg(record, BlockText(d.blockId.value_or(0)));
    case DiffKind::EndRecordField: return record + QStringLiteral("：") + EndFieldText(d.field);
    case DiffKind::Gap:
      if (d.field == "prefix") return QStringLiteral("第一个记录之前的字节");
      if (d.field == "trailing") return QStringLiteral("最后一个记录之后的字节");
      return QStringLiteral("%1之前的字节").arg(record);
    case DiffKind::FindingOnlyInA: return QStringLiteral("只在A中的结构检查结果");
    case DiffKind::FindingOnlyInB: return QStringLiteral("只在B中的结构检查结果");
    case DiffKind::PartOnlyInA: return QStringLiteral("只在A中的部件");
    case DiffKind::PartOnlyInB: return QStringLiteral("只在B中的部件");
    case DiffKind::ContentType: return QStringLiteral("内容类型");
    case DiffKind::RelationshipOnlyInA: return QStringLiteral("只在A中的关系（类型%1）").arg(Quoted(field));
    case DiffKind::RelationshipOnlyInB: return QStringLiteral("只在B中的关系（类型%1）").arg(Quoted(field));
    case DiffKind::ManifestEntryOnlyInA: return QStringLiteral("只在A中的清单条目");
    case DiffKind::ManifestEntryOnlyInB: return QStringLiteral("只在B中的清单条目");
    case DiffKind::ManifestMediaType: return QStringLiteral("清单中的媒体类型");
    case DiffKind::PackageXmlUnreadable: return QStringLiteral("无法读取的包XML");
    case DiffKind::Data: return QStringLiteral("数据");
    case DiffKind::DataUnreadable: return QStringLiteral("无法读取的数据");
    case DiffKind::XmlElementOnlyInA: return QStringLiteral("只在A中的XML元素");
    case DiffKind::XmlElementOnlyInB: return QStringLiteral("只在B中的XML元素");
    case DiffKind::XmlElement: return QStringLiteral("XML元素名");
    case DiffKind::XmlAttributeOnlyInA: return QStringLiteral("只在A中的XML属性%1").arg(Quoted(field));
    case DiffKind::XmlAttributeOnlyInB: return QStringLiteral("只在B中的XML属性%1").arg(Quoted(field));
    case DiffKind::XmlAttribute: return QStringLiteral("XML属性%1").arg(Quoted(field));
    case DiffKind::XmlText: return QStringLiteral("XML文本");
    case DiffKind::XmlProcessingInstruction: return QStringLiteral("XML处理指令");
    case DiffKind::XmlNotWellFormed: return QStringLiteral("格式不正确的XML");
    case DiffKind::ContentLimit: return QStringLiteral("此部件中还有更多差异，未列出");
  }
  return Utf8(std::string(DiffKindCode(d.kind)));
}

QString SideValueText(const Difference& d, const DiffSide& side) {
  return std::visit(
      [&](const auto& v) -> QString {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          switch (d.kind) {
            case DiffKind::Gap: return QStringLiteral("%1字节").arg(v);
            case DiffKind::Data: {
              QString s = QStringLiteral("%1字节").arg(v);
              if (side.crc) s += QStringLiteral("，CRC32 %1").arg(QString::fromStdString(CrcAsListed(*side.crc)));
              return s;
            }
            case DiffKind::EntryOrder: return QStringLiteral("第%1个").arg(v);
            case DiffKind::ExtraBlockOnlyInA:
            case DiffKind::ExtraBlockOnlyInB: return BlockText(static_cast<std::uint16_t>(v));
            case DiffKind::ContentLimit: return QStringLiteral("还有%1处").arg(v);
            default: return QString::number(v);
          }
        } else if constexpr (std::is_same_v<T, std::string>) {
          switch (d.kind) {
            case DiffKind::EntryOnlyInA:
            case DiffKind::EntryOnlyInB:
            case DiffKind::EntryUnlistedInA:
            case DiffKind::EntryUnlistedInB:
            case DiffKind::PartOnlyInA:
            case DiffKind::PartOnlyInB: return QString::fromStdString(NameForDisplay(v, true));
            case DiffKind::DataUnreadable: return ReasonText(v, side.path);
            case DiffKind::ScanOutcome: return OutcomeText(v);
            case DiffKind::ContentType:
            case DiffKind::ManifestMediaType:
            case DiffKind::ManifestEntryOnlyInA:
            case DiffKind::ManifestEntryOnlyInB: return v.empty() ? QStringLiteral("（无）") : Utf8(v);
            case DiffKind::XmlNotWellFormed:
            case DiffKind::PackageXmlUnreadable: return Utf8(v);
            default: return Quoted(Utf8(v));
          }
        } else if constexpr (std::is_same_v<T, RecordField>) {
          QString hex;
          for (std::size_t i = 0; i < v.raw.size() && i < 16; ++i) {
            if (i != 0) hex += QLatin1Char(' ');
            hex += QStringLiteral("%1").arg(v.raw[i], 2, 16, QLatin1Char('0')).toUpper();
          }
          if (v.raw.size() > 16) hex += QStringLiteral(" …");
          QString s = hex;
          const QString value = FieldValueText(v);
          if (!value.isEmpty()) s += QStringLiteral(" = ") + value;
          const QString meaning = FieldMeaningText(v);
          if (!meaning.isEmpty()) s += QStringLiteral("（%1）").arg(meaning);
          return s;
        } else {
          return SeverityText(v.severity) + QStringLiteral(" ") + FindingText(v);
        }
      },
      side.value);
}

QString SideWhereText(const Difference& d, const DiffSide& side) {
  QStringList parts;
  if (!side.path.empty() && d.kind != DiffKind::DataUnreadable) {
    parts << (d.kind == DiffKind::RelationshipOnlyInA || d.kind == DiffKind::RelationshipOnlyInB
                  ? QStringLiteral("Id %1").arg(Utf8(side.path))
                  : Utf8(side.path));
  }
  if (side.line) parts << QStringLiteral("第%1行").arg(*side.line);
  if (side.offset) parts << QStringLiteral("偏移%1").arg(*side.offset);
  return parts.join(QStringLiteral("，"));
}

QString VerdictText(const Comparison& c, const CompareSummary& s) {
  QString v;
  if (s.identical()) {
    v = QStringLiteral("相同");
  } else {
    QStringList layers;
    for (int l = 0; l < kLayerCount; ++l) {
      if ((c.layers & LayerBit(static_cast<Layer>(l))) == 0) continue;
      layers << QStringLiteral("%1%2处").arg(LayerText(static_cast<Layer>(l))).arg(s.byLayer[static_cast<std::size_t>(l)]);
    }
    v = QStringLiteral("%1处不同（%2）").arg(s.shown).arg(layers.join(QStringLiteral("，")));
  }
  QStringList hidden;
  for (int p = 0; p < kProfileCount; ++p) {
    const std::uint64_t n = s.hidden[static_cast<std::size_t>(p)];
    if (n != 0) hidden << HiddenText(static_cast<Profile>(p), n);
  }
  if (!hidden.isEmpty()) v += QStringLiteral("；已忽略：") + hidden.join(QStringLiteral("，"));
  return v;
}

}  // namespace zindrel
