#include "ui/FieldTexts.h"

#include <QStringList>
#include <variant>

#include "analysis/Render.h"
#include "text/Text.h"
#include "ui/WindowText.h"

namespace zindrel {

namespace {

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

QString HostName(HostSystem host) {
  switch (host) {
    case HostSystem::MsDos: return QStringLiteral("MS-DOS/FAT");
    case HostSystem::Amiga: return QStringLiteral("Amiga");
    case HostSystem::OpenVms: return QStringLiteral("OpenVMS");
    case HostSystem::Unix: return QStringLiteral("Unix");
    case HostSystem::VmCms: return QStringLiteral("VM/CMS");
    case HostSystem::AtariSt: return QStringLiteral("Atari ST");
    case HostSystem::Os2Hpfs: return QStringLiteral("OS/2 HPFS");
    case HostSystem::Macintosh: return QStringLiteral("Macintosh");
    case HostSystem::ZSystem: return QStringLiteral("Z-System");
    case HostSystem::CpM: return QStringLiteral("CP/M");
    case HostSystem::WindowsNtfs: return QStringLiteral("Windows NTFS");
    case HostSystem::Mvs: return QStringLiteral("MVS");
    case HostSystem::Vse: return QStringLiteral("VSE");
    case HostSystem::AcornRisc: return QStringLiteral("Acorn RISC");
    case HostSystem::Vfat: return QStringLiteral("VFAT");
    case HostSystem::AlternateMvs: return QStringLiteral("MVS（备用）");
    case HostSystem::BeOs: return QStringLiteral("BeOS");
    case HostSystem::Tandem: return QStringLiteral("Tandem");
    case HostSystem::Os400: return QStringLiteral("OS/400");
    case HostSystem::Darwin: return QStringLiteral("OS X (Darwin)");
    case HostSystem::Unknown: return QStringLiteral("未知系统");
  }
  return QStringLiteral("未知系统");
}

QString FlagBitName(unsigned bit) {
  switch (KindOfFlagBit(bit)) {
    case FlagBitKind::Encrypted: return QStringLiteral("加密");
    case FlagBitKind::CompressionOption: return QStringLiteral("压缩选项");
    case FlagBitKind::DataDescriptor: return QStringLiteral("数据描述符");
    case FlagBitKind::EnhancedDeflation: return QStringLiteral("增强压缩");
    case FlagBitKind::PatchedData: return QStringLiteral("补丁数据");
    case FlagBitKind::StrongEncryption: return QStringLiteral("强加密");
    case FlagBitKind::Utf8: return QStringLiteral("UTF-8文件名");
    case FlagBitKind::CentralDirectoryEncrypted: return QStringLiteral("目录区加密");
    case FlagBitKind::Reserved: return QStringLiteral("保留");
  }
  return QStringLiteral("保留");
}

QString OptionName(CompressionOption option) {
  switch (option) {
    case CompressionOption::None: return {};
    case CompressionOption::DeflateNormal: return QStringLiteral("普通压缩");
    case CompressionOption::DeflateMaximum: return QStringLiteral("最大压缩");
    case CompressionOption::DeflateFast: return QStringLiteral("快速压缩");
    case CompressionOption::DeflateSuperFast: return QStringLiteral("超快压缩");
    case CompressionOption::Implode4kDictionary2Trees: return QStringLiteral("4K字典，2棵树");
    case CompressionOption::Implode4kDictionary3Trees: return QStringLiteral("4K字典，3棵树");
    case CompressionOption::Implode8kDictionary2Trees: return QStringLiteral("8K字典，2棵树");
    case CompressionOption::Implode8kDictionary3Trees: return QStringLiteral("8K字典，3棵树");
    case CompressionOption::LzmaNoEndMarker: return QStringLiteral("无结束标记");
    case CompressionOption::LzmaEndMarker: return QStringLiteral("有结束标记");
  }
  return {};
}

}  // namespace

QString MethodName(CompressionMethod method) {
  const std::string_view name = text::MethodName(WindowTextLanguage(), method);
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

namespace {

QString DosAttributeName(DosAttribute a) {
  switch (a) {
    case DosAttribute::ReadOnly: return QStringLiteral("只读");
    case DosAttribute::Hidden: return QStringLiteral("隐藏");
    case DosAttribute::System: return QStringLiteral("系统");
    case DosAttribute::VolumeLabel: return QStringLiteral("卷标");
    case DosAttribute::Directory: return QStringLiteral("目录");
    case DosAttribute::Archive: return QStringLiteral("存档");
  }
  return {};
}

QString FileTypeName(UnixFileType t) {
  switch (t) {
    case UnixFileType::None: return QStringLiteral("无类型位");
    case UnixFileType::Fifo: return QStringLiteral("管道");
    case UnixFileType::CharDevice: return QStringLiteral("字符设备");
    case UnixFileType::Directory: return QStringLiteral("目录");
    case UnixFileType::BlockDevice: return QStringLiteral("块设备");
    case UnixFileType::Regular: return QStringLiteral("普通文件");
    case UnixFileType::Symlink: return QStringLiteral("符号链接");
    case UnixFileType::Socket: return QStringLiteral("套接字");
    case UnixFileType::Unknown: return QStringLiteral("未知类型");
  }
  return {};
}

QString BlockName(ExtraBlockKind kind) {
  switch (kind) {
    case ExtraBlockKind::Zip64: return QStringLiteral("ZIP64扩展信息");
    case ExtraBlockKind::Ntfs: return QStringLiteral("NTFS时间");
    case ExtraBlockKind::ExtendedTimestamp: return QStringLiteral("扩展时间戳");
    case ExtraBlockKind::UnixUidGid: return QStringLiteral("Unix用户/组");
    case ExtraBlockKind::UnicodePath: return QStringLiteral("Unicode路径");
    case ExtraBlockKind::UnicodeComment: return QStringLiteral("Unicode注释");
    case ExtraBlockKind::Alignment: return QStringLiteral("对齐填充");
    case ExtraBlockKind::Aes: return QStringLiteral("AES加密");
    case ExtraBlockKind::AvInfo: return QStringLiteral("AV信息");
    case ExtraBlockKind::Os2: return QStringLiteral("OS/2属性");
    case ExtraBlockKind::OpenVms: return QStringLiteral("OpenVMS属性");
    case ExtraBlockKind::PkwareUnix: return QStringLiteral("Unix属性");
    case ExtraBlockKind::StrongEncryption: return QStringLiteral("强加密头");
    case ExtraBlockKind::InfoZipUnixOld: return QStringLiteral("Unix属性（旧）");
    case ExtraBlockKind::InfoZipUnixNew: return QStringLiteral("Unix用户/组（旧）");
    case ExtraBlockKind::AsiUnix: return QStringLiteral("ASi Unix属性");
    case ExtraBlockKind::JarMarker: return QStringLiteral("JAR标记");
    case ExtraBlockKind::AndroidAlignment: return QStringLiteral("Android对齐");
    case ExtraBlockKind::Unknown: return QStringLiteral("未知扩展块");
  }
  return QStringLiteral("未知扩展块");
}

QString Decoded(const DecodedText& d) {
  QString s = Utf8(d.text);
  if (d.undecodable != 0) s += QStringLiteral("（%1字节无法解码）").arg(d.undecodable);
  return s;
}

QString Utc(const UtcTimeMeaning& t) {
  QString s = QStringLiteral("%1-%2-%3 %4:%5:%6")
                  .arg(t.year)
                  .arg(Two(t.month), Two(t.day), Two(t.hour), Two(t.minute), Two(t.second));
  if (t.ticks != 0) s += QStringLiteral(".%1").arg(t.ticks, 7, 10, QLatin1Char('0'));
  return s + QStringLiteral(" UTC");
}

struct MeaningText {
  const RecordField& field;

  QString operator()(const NoMeaning&) const {
    // A CRC-32 means its number, written as other ZIP tools write it; the
    // value column has it in decimal, the bytes in file order.
    switch (field.id) {
      case FieldId::Crc32:
      case FieldId::UnicodePathCrc32:
      case FieldId::UnicodeCommentCrc32:
        if (field.value) return Utf8(CrcAsNumber(static_cast<std::uint32_t>(*field.value)));
        return {};
      default: return {};
    }
  }
  QString operator()(const SignatureMeaning& m) const {
    return m.matches ? QStringLiteral("标识正确") : QStringLiteral("标识不符");
  }
  QString operator()(const VersionMeaning& m) const {
    return QStringLiteral("%1，版本%2.%3").arg(HostName(m.host)).arg(m.major).arg(m.minor);
  }
  QString operator()(const FlagsMeaning& m) const {
    if (m.setBits.empty()) return QStringLiteral("无标志");
    QStringList parts;
    for (std::uint8_t bit : m.setBits) parts << QStringLiteral("位%1 %2").arg(bit).arg(FlagBitName(bit));
    QString s = parts.join(QStringLiteral("，"));
    if (m.option != CompressionOption::None) s += QStringLiteral("（%1）").arg(OptionName(m.option));
    return s;
  }
  QString operator()(const MethodMeaning& m) const { return MethodName(m.method); }
  QString operator()(const DosTimeMeaning& m) const {
    QString s = QStringLiteral("%1:%2:%3").arg(Two(m.hour), Two(m.minute), Two(m.second));
    return m.valid() ? s : s + QStringLiteral("（无效时间）");
  }
  QString operator()(const DosDateMeaning& m) const {
    QString s = QStringLiteral("%1年%2月%3日").arg(m.year).arg(m.month).arg(m.day);
    return m.valid() ? s : s + QStringLiteral("（无效日期）");
  }
  QString operator()(const ElsewhereMeaning& m) const {
    return m.where == ValueElsewhere::Zip64Block ? QStringLiteral("实际值在ZIP64扩展信息中")
                                                 : QStringLiteral("实际值在数据描述符中");
  }
  QString operator()(const InternalAttributesMeaning& m) const {
    return m.text ? QStringLiteral("文本文件") : QStringLiteral("二进制文件");
  }
  QString operator()(const ExternalAttributesMeaning& m) const {
    QStringList parts;
    for (DosAttribute a : m.dos) parts << DosAttributeName(a);
    QString s = parts.isEmpty() ? QStringLiteral("无DOS属性") : QStringLiteral("DOS：") + parts.join(QStringLiteral("，"));
    if (m.unix) {
      s += QStringLiteral("；Unix：%1 %2（%3）")
               .arg(QString::number(m.mode, 8), Utf8(m.modeText), FileTypeName(m.type));
    }
    return s;
  }
  QString operator()(const NameMeaning& m) const {
    if (m.utf8.text.empty() && m.gbk.text.empty() && m.missing == 0) return QStringLiteral("（空）");
    QString s = m.flaggedUtf8 ? QStringLiteral("UTF-8：%1（标志位11指定）；GBK：%2")
                              : QStringLiteral("GBK：%2；UTF-8：%1");
    s = s.arg(Decoded(m.utf8), Decoded(m.gbk));
    if (m.missing != 0) s += QStringLiteral("；%1字节超出文件末尾").arg(m.missing);
    return s;
  }
  QString operator()(const DecodedText& d) const { return Decoded(d); }
  QString operator()(const ExtraBlockMeaning& m) const { return BlockName(m.kind); }
  QString operator()(const UtcTimeMeaning& t) const { return Utc(t); }
  QString operator()(const TimestampFlagsMeaning& m) const {
    QStringList parts;
    if (m.modified) parts << QStringLiteral("修改时间");
    if (m.accessed) parts << QStringLiteral("访问时间");
    if (m.created) parts << QStringLiteral("创建时间");
    return parts.isEmpty() ? QStringLiteral("无时间") : QStringLiteral("含") + parts.join(QStringLiteral("、"));
  }
  QString operator()(const CrcCheckMeaning& m) const {
    if (!m.checked) return QStringLiteral("无法核对");
    return m.matches ? QStringLiteral("与文件名相符")
                     : QStringLiteral("与文件名不符（计算值%1）").arg(m.computed, 8, 16, QLatin1Char('0')).toUpper();
  }
  QString operator()(const AesVersionMeaning& m) const {
    switch (m.version) {
      case AesVendorVersion::Ae1: return QStringLiteral("AE-1（保存CRC32）");
      case AesVendorVersion::Ae2: return QStringLiteral("AE-2（不保存CRC32）");
      case AesVendorVersion::Unknown: return QStringLiteral("未知版本");
    }
    return {};
  }
  QString operator()(const AesStrengthMeaning& m) const {
    return m.keyBits != 0 ? QStringLiteral("%1位密钥").arg(m.keyBits) : QStringLiteral("未知强度");
  }
  QString operator()(const DataMeaning& m) const {
    QString s;
    switch (m.source) {
      case DataSizeSource::LocalHeader: s = QStringLiteral("长度取自本地记录头"); break;
      case DataSizeSource::LocalZip64: s = QStringLiteral("长度取自本地ZIP64扩展信息"); break;
      case DataSizeSource::CentralHeader: s = QStringLiteral("长度取自目录区记录"); break;
    }
    if (m.pastEnd) s += QStringLiteral("；超出文件末尾");
    return s;
  }
  QString operator()(const AgreementMeaning& m) const {
    if (m.agrees) return QStringLiteral("与目录区记录相符");
    const QString central = field.id == FieldId::DescriptorCrc32
                                ? Utf8(CrcAsNumber(static_cast<std::uint32_t>(m.central)))
                                : QString::number(m.central);
    return QStringLiteral("与目录区记录不符（目录区为%1）").arg(central);
  }
};

}  // namespace

QString FieldName(FieldId id) {
  switch (id) {
    case FieldId::Signature: return QStringLiteral("记录头标识");
    case FieldId::VersionMadeBy: return QStringLiteral("压缩PK-Ver");
    case FieldId::VersionNeeded: return QStringLiteral("解压PK-Ver");
    case FieldId::Flags: return QStringLiteral("全局位标识");
    case FieldId::Method: return QStringLiteral("压缩方式");
    case FieldId::ModTime: return QStringLiteral("最后修改时间");
    case FieldId::ModDate: return QStringLiteral("最后修改日期");
    case FieldId::Crc32: return QStringLiteral("CRC32校验");
    case FieldId::CompressedSize: return QStringLiteral("压缩后尺寸");
    case FieldId::UncompressedSize: return QStringLiteral("原始尺寸");
    case FieldId::NameLength: return QStringLiteral("文件名长度");
    case FieldId::ExtraLength: return QStringLiteral("扩展记录长度");
    case FieldId::CommentLength: return QStringLiteral("文件注释长度");
    case FieldId::DiskNumberStart: return QStringLiteral("磁盘开始号");
    case FieldId::InternalAttributes: return QStringLiteral("内部文件属性");
    case FieldId::ExternalAttributes: return QStringLiteral("外部文件属性");
    case FieldId::LocalHeaderOffset: return QStringLiteral("Head偏移值");
    case FieldId::Name: return QStringLiteral("文件名");
    case FieldId::Comment: return QStringLiteral("文件注释");
    case FieldId::ExtraBlockId: return QStringLiteral("扩展块标识");
    case FieldId::ExtraBlockSize: return QStringLiteral("扩展块长度");
    case FieldId::ExtraBlockData: return QStringLiteral("扩展块数据");
    case FieldId::ExtraBlockRest: return QStringLiteral("扩展块剩余字节");
    case FieldId::ExtraTail: return QStringLiteral("扩展字段尾部字节");
    case FieldId::Zip64UncompressedSize: return QStringLiteral("ZIP64原始尺寸");
    case FieldId::Zip64CompressedSize: return QStringLiteral("ZIP64压缩后尺寸");
    case FieldId::Zip64LocalHeaderOffset: return QStringLiteral("ZIP64 Head偏移值");
    case FieldId::Zip64DiskStart: return QStringLiteral("ZIP64磁盘开始号");
    case FieldId::NtfsReserved: return QStringLiteral("NTFS保留字节");
    case FieldId::NtfsTag: return QStringLiteral("NTFS属性标记");
    case FieldId::NtfsTagSize: return QStringLiteral("NTFS属性长度");
    case FieldId::NtfsModified: return QStringLiteral("NTFS修改时间");
    case FieldId::NtfsAccessed: return QStringLiteral("NTFS访问时间");
    case FieldId::NtfsCreated: return QStringLiteral("NTFS创建时间");
    case FieldId::NtfsTagData: return QStringLiteral("NTFS属性数据");
    case FieldId::TimestampFlags: return QStringLiteral("时间戳标志");
    case FieldId::TimestampModified: return QStringLiteral("修改时间（Unix）");
    case FieldId::TimestampAccessed: return QStringLiteral("访问时间（Unix）");
    case FieldId::TimestampCreated: return QStringLiteral("创建时间（Unix）");
    case FieldId::UnixVersion: return QStringLiteral("Unix块版本");
    case FieldId::UnixUidSize: return QStringLiteral("UID长度");
    case FieldId::UnixUid: return QStringLiteral("UID");
    case FieldId::UnixGidSize: return QStringLiteral("GID长度");
    case FieldId::UnixGid: return QStringLiteral("GID");
    case FieldId::UnicodePathVersion: return QStringLiteral("Unicode路径版本");
    case FieldId::UnicodePathCrc32: return QStringLiteral("文件名CRC32");
    case FieldId::UnicodePath: return QStringLiteral("Unicode路径");
    case FieldId::UnicodeCommentVersion: return QStringLiteral("Unicode注释版本");
    case FieldId::UnicodeCommentCrc32: return QStringLiteral("注释CRC32");
    case FieldId::UnicodeComment: return QStringLiteral("Unicode注释");
    case FieldId::AlignmentSignature: return QStringLiteral("对齐标识");
    case FieldId::AlignmentValue: return QStringLiteral("对齐值");
    case FieldId::AlignmentPadding: return QStringLiteral("填充字节");
    case FieldId::AesVendorVersion: return QStringLiteral("AES版本");
    case FieldId::AesVendorId: return QStringLiteral("AES厂商标识");
    case FieldId::AesStrength: return QStringLiteral("AES强度");
    case FieldId::AesMethod: return QStringLiteral("实际压缩方式");
    case FieldId::Data: return QStringLiteral("压缩数据");
    case FieldId::DescriptorSignature: return QStringLiteral("描述符标识");
    case FieldId::DescriptorCrc32: return QStringLiteral("描述符CRC32");
    case FieldId::DescriptorCompressedSize: return QStringLiteral("描述符压缩后尺寸");
    case FieldId::DescriptorUncompressedSize: return QStringLiteral("描述符原始尺寸");
  }
  return {};
}

QString FieldMeaningText(const RecordField& field) { return std::visit(MeaningText{field}, field.meaning); }

QString FieldValueText(const RecordField& field) {
  if (field.value) return QString::number(*field.value);
  if (const auto* name = std::get_if<NameMeaning>(&field.meaning)) {
    return Utf8(name->flaggedUtf8 ? name->utf8.text : name->gbk.text);
  }
  if (const auto* text = std::get_if<DecodedText>(&field.meaning)) return Utf8(text->text);
  return {};
}

QString RecordFindingText(const Finding& finding) {
  return QString::fromStdString(text::RecordFindingSentence(WindowTextLanguage(), finding));
}

}  // namespace zindrel
