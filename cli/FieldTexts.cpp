#include "cli/FieldTexts.h"
#include "cli/Language.h"

#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "analysis/Render.h"
#include "text/Text.h"

namespace zindrel::cli {

namespace {

std::string Hex(std::uint64_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

std::string TwoDigits(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", v);
  return buf;
}

std::string Quoted(const DecodedText& t) {
  std::string s = "\"" + t.text + "\"";
  if (t.undecodable != 0) {
    s += " (" + Decimal(t.undecodable) + (t.undecodable == 1 ? " byte" : " bytes") + " not decodable)";
  }
  return s;
}

std::string Join(const std::string& a, std::string_view sep, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + std::string(sep) + b;
}

std::string SignatureText(FieldId id, ResultRow::Kind kind, bool matches) {
  switch (id) {
    case FieldId::Signature:
      if (kind == ResultRow::Kind::Central) {
        return matches ? "central directory header (PK 01 02)" : "not the central directory header signature";
      }
      return matches ? "local file header (PK 03 04)" : "not the local file header signature";
    case FieldId::DescriptorSignature: return "data descriptor (PK 07 08)";
    case FieldId::AlignmentSignature: return matches ? "alignment signature 0xA028" : "not the alignment signature 0xA028";
    case FieldId::AesVendorId: return matches ? "\"AE\"" : "not \"AE\"";
    default: return matches ? "as expected" : "not as expected";
  }
}

std::string VersionText(FieldId id, const VersionMeaning& m) {
  std::string s = "format " + Decimal(m.major) + "." + Decimal(m.minor);
  // A writer seldom fills the high byte of "version needed"; say so only
  // when one did.
  if (id == FieldId::VersionMadeBy || m.hostByte != 0) {
    s = "host " + Decimal(m.hostByte) + " (" + std::string(HostName(m.host)) + "), " + s;
  }
  return s;
}

std::string FlagsText(const FlagsMeaning& m) {
  std::string s;
  for (std::uint8_t bit : m.setBits) {
    const FlagBitKind kind = KindOfFlagBit(bit);
    if (kind == FlagBitKind::CompressionOption) continue;  // said once below
    s = Join(s, "; ", "bit " + Decimal(bit) + ": " + std::string(FlagBitName(kind)));
  }
  if (m.option != CompressionOption::None) {
    s = Join(s, "; ", "bits 1-2: " + std::string(OptionName(m.option)));
  } else {
    for (std::uint8_t bit : m.setBits) {
      if (KindOfFlagBit(bit) == FlagBitKind::CompressionOption) {
        s = Join(s, "; ", "bit " + Decimal(bit) + ": compression option, undefined for this method");
      }
    }
  }
  return s.empty() ? "no bits set" : s;
}

std::string DosTimeText(const DosTimeMeaning& t) {
  std::string s = TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
  std::string bad;
  if (!t.hourValid) bad = Join(bad, ", ", "hour");
  if (!t.minuteValid) bad = Join(bad, ", ", "minute");
  if (!t.secondValid) bad = Join(bad, ", ", "second");
  if (!bad.empty()) s += " (invalid " + bad + ")";
  return s;
}

std::string DosDateText(const DosDateMeaning& d) {
  std::string s = Decimal(d.year) + "-" + TwoDigits(d.month) + "-" + TwoDigits(d.day);
  std::string bad;
  if (!d.monthValid) bad = Join(bad, ", ", "month");
  if (!d.dayValid) bad = Join(bad, ", ", "day");
  if (!bad.empty()) s += " (invalid " + bad + ")";
  return s;
}

std::string ExternalText(const ExternalAttributesMeaning& m) {
  std::string dos;
  for (DosAttribute a : m.dos) dos = Join(dos, ", ", std::string(DosAttributeName(a)));
  std::string s = "MS-DOS: " + (dos.empty() ? std::string("none") : dos);
  if (m.unix) {
    char octal[16];
    std::snprintf(octal, sizeof octal, "%06o", static_cast<unsigned>(m.mode));
    s += "; Unix mode " + std::string(octal) + " " + m.modeText + " (" +
         std::string(UnixFileTypeName(m.type)) + ")";
  }
  return s;
}

std::string NameText(FieldId id, const NameMeaning& m) {
  std::string s;
  if (m.flaggedUtf8) {
    s = "UTF-8 (bit 11): " + Quoted(m.utf8) + "; as GBK: " + Quoted(m.gbk);
  } else {
    s = "GBK: " + Quoted(m.gbk) + "; as UTF-8: " + Quoted(m.utf8);
  }
  if (id == FieldId::Comment && m.utf8.text.empty() && m.missing == 0) s = "none";
  if (m.missing != 0) s += "; " + Decimal(m.missing) + " bytes lie past the end of the file";
  return s;
}

std::string UtcText(FieldId id, const UtcTimeMeaning& t) {
  // Both clocks count from 1601 or later, so the year is never negative.
  std::string s = Decimal(static_cast<std::uint64_t>(t.year)) + "-" + TwoDigits(t.month) + "-" +
                  TwoDigits(t.day) + " " + TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" +
                  TwoDigits(t.second);
  const bool filetime = id == FieldId::NtfsModified || id == FieldId::NtfsAccessed || id == FieldId::NtfsCreated;
  if (filetime) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%07u", static_cast<unsigned>(t.ticks));
    s += frac;
  }
  return s + " UTC";
}

std::string TimestampFlagsText(const TimestampFlagsMeaning& m) {
  std::string s;
  if (m.modified) s = Join(s, ", ", "modified");
  if (m.accessed) s = Join(s, ", ", "accessed");
  if (m.created) s = Join(s, ", ", "created");
  return s.empty() ? "no times" : "times: " + s;
}

std::string CrcText(FieldId id, const CrcCheckMeaning& m) {
  const std::string what = id == FieldId::UnicodePathCrc32 ? "the header's name" : "the header's comment";
  if (!m.checked) return "not checked: no " + std::string(id == FieldId::UnicodePathCrc32 ? "name" : "comment") + " to check against";
  if (m.matches) return "matches " + what;
  return "does not match " + what + " (its CRC-32 is " + Hex(m.computed, 8) + "): readers ignore this block";
}

std::string DataText(const RecordField& f, const DataMeaning& m) {
  std::string s;
  if (f.width == 0) {
    s = "no data";
  } else {
    const std::uint64_t last = f.width - 1 > UINT64_MAX - f.offset ? UINT64_MAX : f.offset + (f.width - 1);
    s = "bytes " + Decimal(f.offset) + " to " + Decimal(last) + ", not read";
  }
  switch (m.source) {
    case DataSizeSource::LocalHeader: s += "; size from the local header"; break;
    case DataSizeSource::LocalZip64: s += "; size from the local ZIP64 block"; break;
    case DataSizeSource::CentralHeader: s += "; size from the central header (flag bit 3)"; break;
  }
  if (m.pastEnd) s += "; runs past the end of the file";
  return s;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string_view FieldName(FieldId id) {
  switch (id) {
    case FieldId::Signature: return "signature";
    case FieldId::VersionMadeBy: return "version made by";
    case FieldId::VersionNeeded: return "version needed";
    case FieldId::Flags: return "general-purpose flag";
    case FieldId::Method: return "compression method";
    case FieldId::ModTime: return "modification time";
    case FieldId::ModDate: return "modification date";
    case FieldId::Crc32: return "CRC-32";
    case FieldId::CompressedSize: return "compressed size";
    case FieldId::UncompressedSize: return "uncompressed size";
    case FieldId::NameLength: return "name length";
    case FieldId::ExtraLength: return "extra field length";
    case FieldId::CommentLength: return "comment length";
    case FieldId::DiskNumberStart: return "disk number start";
    case FieldId::InternalAttributes: return "internal attributes";
    case FieldId::ExternalAttributes: return "external attributes";
    case FieldId::LocalHeaderOffset: return "local header offset";
    case FieldId::Name: return "name";
    case FieldId::Comment: return "comment";
    case FieldId::ExtraBlockId: return "extra block id";
    case FieldId::ExtraBlockSize: return "extra block size";
    case FieldId::ExtraBlockData: return "extra block data";
    case FieldId::ExtraBlockRest: return "extra block, not decoded";
    case FieldId::ExtraTail: return "extra field tail";
    case FieldId::Zip64UncompressedSize: return "ZIP64: uncompressed size";
    case FieldId::Zip64CompressedSize: return "ZIP64: compressed size";
    case FieldId::Zip64LocalHeaderOffset: return "ZIP64: local header offset";
    case FieldId::Zip64DiskStart: return "ZIP64: disk start";
    case FieldId::NtfsReserved: return "NTFS: reserved";
    case FieldId::NtfsTag: return "NTFS: tag";
    case FieldId::NtfsTagSize: return "NTFS: tag size";
    case FieldId::NtfsModified: return "NTFS: modified";
    case FieldId::NtfsAccessed: return "NTFS: accessed";
    case FieldId::NtfsCreated: return "NTFS: created";
    case FieldId::NtfsTagData: return "NTFS: tag data";
    case FieldId::TimestampFlags: return "timestamp: flags";
    case FieldId::TimestampModified: return "timestamp: modified";
    case FieldId::TimestampAccessed: return "timestamp: accessed";
    case FieldId::TimestampCreated: return "timestamp: created";
    case FieldId::UnixVersion: return "Unix: version";
    case FieldId::UnixUidSize: return "Unix: UID size";
    case FieldId::UnixUid: return "Unix: UID";
    case FieldId::UnixGidSize: return "Unix: GID size";
    case FieldId::UnixGid: return "Unix: GID";
    case FieldId::UnicodePathVersion: return "Unicode path: version";
    case FieldId::UnicodePathCrc32: return "Unicode path: name CRC-32";
    case FieldId::UnicodePath: return "Unicode path";
    case FieldId::UnicodeCommentVersion: return "Unicode comment: version";
    case FieldId::UnicodeCommentCrc32: return "Unicode comment: comment CRC-32";
    case FieldId::UnicodeComment: return "Unicode comment";
    case FieldId::AlignmentSignature: return "alignment: signature";
    case FieldId::AlignmentValue: return "alignment: padding value";
    case FieldId::AlignmentPadding: return "alignment: padding";
    case FieldId::AesVendorVersion: return "AES: vendor version";
    case FieldId::AesVendorId: return "AES: vendor id";
    case FieldId::AesStrength: return "AES: strength";
    case FieldId::AesMethod: return "AES: actual method";
    case FieldId::Data: return "data";
    case FieldId::DescriptorSignature: return "descriptor: signature";
    case FieldId::DescriptorCrc32: return "descriptor: CRC-32";
    case FieldId::DescriptorCompressedSize: return "descriptor: compressed size";
    case FieldId::DescriptorUncompressedSize: return "descriptor: uncompressed size";
  }
  return "field";
}

std::string_view HostName(HostSystem host) {
  switch (host) {
    case HostSystem::MsDos: return "MS-DOS, OS/2 FAT";
    case HostSystem::Amiga: return "Amiga";
    case HostSystem::OpenVms: return "OpenVMS";
    case HostSystem::Unix: return "Unix";
    case HostSystem::VmCms: return "VM/CMS";
    case HostSystem::AtariSt: return "Atari ST";
    case HostSystem::Os2Hpfs: return "OS/2 HPFS";
    case HostSystem::Macintosh: return "Macintosh";
    case HostSystem::ZSystem: return "Z-System";
    case HostSystem::CpM: return "CP/M";
    case HostSystem::WindowsNtfs: return "Windows NTFS";
    case HostSystem::Mvs: return "MVS";
    case HostSystem::Vse: return "VSE";
    case HostSystem::AcornRisc: return "Acorn RISC OS";
    case HostSystem::Vfat: return "VFAT";
    case HostSystem::AlternateMvs: return "alternate MVS";
    case HostSystem::BeOs: return "BeOS";
    case HostSystem::Tandem: return "Tandem";
    case HostSystem::Os400: return "OS/400";
    case HostSystem::Darwin: return "macOS (Darwin)";
    case HostSystem::Unknown: return "unknown host";
  }
  return "unknown host";
}

std::string_view MethodName(CompressionMethod method) { return text::MethodName(OutputLanguage(), method); }

std::string_view FlagBitName(FlagBitKind kind) {
  switch (kind) {
    case FlagBitKind::Encrypted: return "encrypted";
    case FlagBitKind::CompressionOption: return "compression option";
    case FlagBitKind::DataDescriptor: return "data descriptor follows the data";
    case FlagBitKind::EnhancedDeflation: return "enhanced deflation";
    case FlagBitKind::PatchedData: return "patched data";
    case FlagBitKind::StrongEncryption: return "strong encryption";
    case FlagBitKind::Utf8: return "name and comment in UTF-8";
    case FlagBitKind::CentralDirectoryEncrypted: return "central directory encrypted";
    case FlagBitKind::Reserved: return "reserved";
  }
  return "reserved";
}

std::string_view OptionName(CompressionOption option) {
  switch (option) {
    case CompressionOption::None: return "none";
    case CompressionOption::DeflateNormal: return "normal compression";
    case CompressionOption::DeflateMaximum: return "maximum compression";
    case CompressionOption::DeflateFast: return "fast compression";
    case CompressionOption::DeflateSuperFast: return "super fast compression";
    case CompressionOption::Implode4kDictionary2Trees: return "4K dictionary, 2 Shannon-Fano trees";
    case CompressionOption::Implode4kDictionary3Trees: return "4K dictionary, 3 Shannon-Fano trees";
    case CompressionOption::Implode8kDictionary2Trees: return "8K dictionary, 2 Shannon-Fano trees";
    case CompressionOption::Implode8kDictionary3Trees: return "8K dictionary, 3 Shannon-Fano trees";
    case CompressionOption::LzmaNoEndMarker: return "no end-of-stream marker";
    case CompressionOption::LzmaEndMarker: return "end-of-stream marker";
  }
  return "none";
}

std::string_view DosAttributeName(DosAttribute attribute) {
  switch (attribute) {
    case DosAttribute::ReadOnly: return "read-only";
    case DosAttribute::Hidden: return "hidden";
    case DosAttribute::System: return "system";
    case DosAttribute::VolumeLabel: return "volume label";
    case DosAttribute::Directory: return "directory";
    case DosAttribute::Archive: return "archive";
  }
  return "attribute";
}

std::string_view UnixFileTypeName(UnixFileType type) {
  switch (type) {
    case UnixFileType::None: return "no file type";
    case UnixFileType::Fifo: return "FIFO";
    case UnixFileType::CharDevice: return "character device";
    case UnixFileType::Directory: return "directory";
    case UnixFileType::BlockDevice: return "block device";
    case UnixFileType::Regular: return "regular file";
    case UnixFileType::Symlink: return "symbolic link";
    case UnixFileType::Socket: return "socket";
    case UnixFileType::Unknown: return "unknown file type";
  }
  return "unknown file type";
}

std::string_view ExtraBlockName(ExtraBlockKind kind) {
  switch (kind) {
    case ExtraBlockKind::Zip64: return "ZIP64 extended information";
    case ExtraBlockKind::Ntfs: return "NTFS times";
    case ExtraBlockKind::ExtendedTimestamp: return "extended timestamp";
    case ExtraBlockKind::UnixUidGid: return "Unix UID/GID";
    case ExtraBlockKind::UnicodePath: return "Unicode path";
    case ExtraBlockKind::UnicodeComment: return "Unicode comment";
    case ExtraBlockKind::Alignment: return "alignment padding";
    case ExtraBlockKind::Aes: return "AES encryption";
    case ExtraBlockKind::AvInfo: return "AV info";
    case ExtraBlockKind::Os2: return "OS/2 attributes";
    case ExtraBlockKind::OpenVms: return "OpenVMS attributes";
    case ExtraBlockKind::PkwareUnix: return "Unix (PKWARE)";
    case ExtraBlockKind::StrongEncryption: return "strong encryption header";
    case ExtraBlockKind::InfoZipUnixOld: return "Unix (Info-ZIP, old)";
    case ExtraBlockKind::InfoZipUnixNew: return "Unix UID/GID (Info-ZIP, 16-bit)";
    case ExtraBlockKind::AsiUnix: return "Unix (ASi)";
    case ExtraBlockKind::JarMarker: return "JAR marker";
    case ExtraBlockKind::AndroidAlignment: return "Android alignment";
    case ExtraBlockKind::Unknown: return "unknown block";
  }
  return "unknown block";
}

std::string DescribeMeaning(const RecordField& f, ResultRow::Kind kind) {
  return std::visit(
      Overloaded{
          [&](const NoMeaning&) -> std::string {
            switch (f.id) {
              case FieldId::Crc32:
              case FieldId::UnicodePathCrc32:
              case FieldId::UnicodeCommentCrc32: return f.value ? Hex(*f.value, 8) : std::string();
              default: return {};
            }
          },
          [&](const SignatureMeaning& m) { return SignatureText(f.id, kind, m.matches); },
          [&](const VersionMeaning& m) { return VersionText(f.id, m); },
          [&](const FlagsMeaning& m) { return FlagsText(m); },
          [&](const MethodMeaning& m) { return std::string(MethodName(m.method)); },
          [&](const DosTimeMeaning& m) { return DosTimeText(m); },
          [&](const DosDateMeaning& m) { return DosDateText(m); },
          [&](const ElsewhereMeaning& m) -> std::string {
            switch (m.where) {
              case ValueElsewhere::Zip64Block: return "in the ZIP64 extra block";
              case ValueElsewhere::DataDescriptor: return "in the data descriptor (flag bit 3)";
            }
            return {};
          },
          [&](const InternalAttributesMeaning& m) -> std::string { return m.text ? "text" : "binary"; },
          [&](const ExternalAttributesMeaning& m) { return ExternalText(m); },
          [&](const NameMeaning& m) { return NameText(f.id, m); },
          [&](const DecodedText& m) { return Quoted(m); },
          [&](const ExtraBlockMeaning& m) { return std::string(ExtraBlockName(m.kind)); },
          [&](const UtcTimeMeaning& m) { return UtcText(f.id, m); },
          [&](const TimestampFlagsMeaning& m) { return TimestampFlagsText(m); },
          [&](const CrcCheckMeaning& m) { return CrcText(f.id, m); },
          [&](const AesVersionMeaning& m) -> std::string {
            switch (m.version) {
              case AesVendorVersion::Ae1: return "AE-1 (CRC-32 kept)";
              case AesVendorVersion::Ae2: return "AE-2 (CRC-32 not kept)";
              case AesVendorVersion::Unknown: return "unknown vendor version";
            }
            return {};
          },
          [&](const AesStrengthMeaning& m) -> std::string {
            return m.keyBits == 0 ? "unknown strength" : "AES-" + Decimal(m.keyBits);
          },
          [&](const DataMeaning& m) { return DataText(f, m); },
          [&](const AgreementMeaning& m) -> std::string {
            if (m.agrees) return "agrees with the central header";
            return "the central header says " +
                   (f.id == FieldId::DescriptorCrc32 ? Hex(m.central, 8) : Decimal(m.central));
          },
      },
      f.meaning);
}

std::string DescribeFinding(const Finding& finding) {
  if (RecordFindingOf(finding.code)) return text::RecordFindingSentence(OutputLanguage(), finding);
  std::string s(finding.code);
  for (const FindingValue& v : finding.values) {
    s += " " + std::string(v.key) + "=";
    if (const auto* n = std::get_if<std::uint64_t>(&v.value)) {
      s += Decimal(*n);
    } else {
      s += std::get<std::string>(v.value);
    }
  }
  return s;
}

}  // namespace zindrel::cli
