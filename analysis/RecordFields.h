// Every field of one listed record, with where it sits and what it means.
//
// The list shows a record as 22 cells; this takes one line of it apart down
// to the byte: each field of the fixed part, the name, the comment, each
// block of the extra field and its sub-values, and for a local header the
// entry's data and its data descriptor. Each field knows its absolute offset
// and width, so a hex view can light up exactly its bytes.
//
// Meanings are values, not sentences: enums and numbers a renderer turns into
// words of its own language. Every enum below is complete, and FieldMeaning is
// a closed variant, so a renderer written as switches and std::visit is
// checked for exhaustiveness by the compiler.
//
// Nothing here trusts a length: a name, extra field, block or descriptor that
// runs past the bytes yields what is there, and a Finding says so.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/Findings.h"
#include "analysis/ResultRow.h"

namespace zindrel {

// ---------------------------------------------------------------------------
// Which field a RecordField is. The key (FieldKey) is stable for scripts.

enum class FieldId : std::uint8_t {
  // Fixed part. A local header has neither version made by nor anything
  // after the extra-field length.
  Signature,
  VersionMadeBy,
  VersionNeeded,
  Flags,
  Method,
  ModTime,
  ModDate,
  Crc32,
  CompressedSize,
  UncompressedSize,
  NameLength,
  ExtraLength,
  CommentLength,
  DiskNumberStart,
  InternalAttributes,
  ExternalAttributes,
  LocalHeaderOffset,
  // Variable part.
  Name,
  Comment,
  // Extra field: each block is an id and a size, then its data.
  ExtraBlockId,
  ExtraBlockSize,
  ExtraBlockData,  // an unknown block's data, or what is there of one that overruns
  ExtraBlockRest,  // bytes of a known block beyond (or short of) what it decodes
  ExtraTail,       // bytes left at the end that are no block: 1 to 3, or zero padding
  // 0x0001 ZIP64 extended information.
  Zip64UncompressedSize,
  Zip64CompressedSize,
  Zip64LocalHeaderOffset,
  Zip64DiskStart,
  // 0x000A NTFS: four reserved bytes, then tagged attributes.
  NtfsReserved,
  NtfsTag,
  NtfsTagSize,
  NtfsModified,
  NtfsAccessed,
  NtfsCreated,
  NtfsTagData,  // the data of a tag other than 1
  // 0x5455 extended timestamp.
  TimestampFlags,
  TimestampModified,
  TimestampAccessed,
  TimestampCreated,
  // 0x7875 Unix UID/GID.
  UnixVersion,
  UnixUidSize,
  UnixUid,
  UnixGidSize,
  UnixGid,
  // 0x7075 Unicode path and 0x6375 Unicode comment.
  UnicodePathVersion,
  UnicodePathCrc32,
  UnicodePath,
  UnicodeCommentVersion,
  UnicodeCommentCrc32,
  UnicodeComment,
  // 0xA220 alignment padding.
  AlignmentSignature,
  AlignmentValue,
  AlignmentPadding,
  // 0x9901 AES encryption.
  AesVendorVersion,
  AesVendorId,
  AesStrength,
  AesMethod,
  // Local header only: what follows the header.
  Data,  // never read; raw stays empty
  DescriptorSignature,
  DescriptorCrc32,
  DescriptorCompressedSize,
  DescriptorUncompressedSize,
};
inline constexpr int kFieldIdCount = static_cast<int>(FieldId::DescriptorUncompressedSize) + 1;

// "signature", "version-made-by", ..., "descriptor-uncompressed-size".
std::string_view FieldKey(FieldId id);

// ---------------------------------------------------------------------------
// The enums meanings are made of.

// The high byte of "version made by" (and of "version needed").
enum class HostSystem : std::uint8_t {
  MsDos = 0,
  Amiga = 1,
  OpenVms = 2,
  Unix = 3,
  VmCms = 4,
  AtariSt = 5,
  Os2Hpfs = 6,
  Macintosh = 7,
  ZSystem = 8,
  CpM = 9,
  WindowsNtfs = 10,
  Mvs = 11,
  Vse = 12,
  AcornRisc = 13,
  Vfat = 14,
  AlternateMvs = 15,
  BeOs = 16,
  Tandem = 17,
  Os400 = 18,
  Darwin = 19,
  Unknown,  // 20 to 255
};
inline constexpr int kHostSystemCount = static_cast<int>(HostSystem::Unknown) + 1;

// What a general-purpose flag bit stands for.
enum class FlagBitKind : std::uint8_t {
  Encrypted,                  // bit 0
  CompressionOption,          // bits 1 and 2; see CompressionOption
  DataDescriptor,             // bit 3
  EnhancedDeflation,          // bit 4
  PatchedData,                // bit 5
  StrongEncryption,           // bit 6
  Utf8,                       // bit 11
  CentralDirectoryEncrypted,  // bit 13
  Reserved,                   // 7 to 10, 12, 14, 15
};
inline constexpr int kFlagBitKindCount = static_cast<int>(FlagBitKind::Reserved) + 1;
FlagBitKind KindOfFlagBit(unsigned bit);

// Bits 1 and 2 read as the entry's method defines them.
enum class CompressionOption : std::uint8_t {
  None,  // the method gives them no meaning
  DeflateNormal,
  DeflateMaximum,
  DeflateFast,
  DeflateSuperFast,
  Implode4kDictionary2Trees,
  Implode4kDictionary3Trees,
  Implode8kDictionary2Trees,
  Implode8kDictionary3Trees,
  LzmaNoEndMarker,
  LzmaEndMarker,
};
inline constexpr int kCompressionOptionCount = static_cast<int>(CompressionOption::LzmaEndMarker) + 1;

enum class CompressionMethod : std::uint8_t {
  Stored,          // 0
  Shrunk,          // 1
  Reduced1,        // 2..5: reduced with compression factor 1..4
  Reduced2,
  Reduced3,
  Reduced4,
  Imploded,        // 6
  Deflated,        // 8
  Deflate64,       // 9
  Terse,           // 10
  Bzip2,           // 12
  Lzma,            // 14
  IbmTerse,        // 18
  Lz77,            // 19
  ZstdDeprecated,  // 20, the id zstd had before 93
  Zstd,            // 93
  Mp3,             // 94
  Xz,              // 95
  Jpeg,            // 96
  WavPack,         // 97
  Ppmd,            // 98
  Aes,             // 99: the real method is in the 0x9901 block
  Unknown,
};
CompressionMethod MethodOf(std::uint16_t method);

// MS-DOS attribute bits in the low byte of the external attributes.
enum class DosAttribute : std::uint8_t {
  ReadOnly = 0,
  Hidden = 1,
  System = 2,
  VolumeLabel = 3,
  Directory = 4,
  Archive = 5,
};
inline constexpr int kDosAttributeCount = static_cast<int>(DosAttribute::Archive) + 1;

// The file type bits (mode & 0170000) of a Unix mode.
enum class UnixFileType : std::uint8_t {
  None,  // no type bits: some writers store permissions only
  Fifo,
  CharDevice,
  Directory,
  BlockDevice,
  Regular,
  Symlink,
  Socket,
  Unknown,  // a value no Unix uses
};
inline constexpr int kUnixFileTypeCount = static_cast<int>(UnixFileType::Unknown) + 1;

// The extra-field blocks Zindrel names. The first eight are decoded; the rest
// are only named and shown as hex.
enum class ExtraBlockKind : std::uint8_t {
  Zip64,              // 0x0001
  Ntfs,               // 0x000A
  ExtendedTimestamp,  // 0x5455
  UnixUidGid,         // 0x7875
  UnicodePath,        // 0x7075
  UnicodeComment,     // 0x6375
  Alignment,          // 0xA220
  Aes,                // 0x9901
  AvInfo,             // 0x0007
  Os2,                // 0x0009
  OpenVms,            // 0x000C
  PkwareUnix,         // 0x000D
  StrongEncryption,   // 0x0017
  InfoZipUnixOld,     // 0x5855
  InfoZipUnixNew,     // 0x7855
  AsiUnix,            // 0x756E
  JarMarker,          // 0xCAFE
  AndroidAlignment,   // 0xD935
  Unknown,
};
inline constexpr int kExtraBlockKindCount = static_cast<int>(ExtraBlockKind::Unknown) + 1;
ExtraBlockKind ExtraBlockKindOf(std::uint16_t id);

// AE-1 stores the CRC-32, AE-2 stores zero in its place.
enum class AesVendorVersion : std::uint8_t { Ae1, Ae2, Unknown };

// Where the size of a local entry's data was taken from.
enum class DataSizeSource : std::uint8_t {
  LocalHeader,   // the local header's compressed size
  LocalZip64,    // its ZIP64 block, the header holding 0xFFFFFFFF
  CentralHeader, // flag bit 3 leaves the local size zero; the central header's, ZIP64 resolved
};

// ---------------------------------------------------------------------------
// Meanings. Fields whose value says all carry NoMeaning.

struct NoMeaning {
  friend bool operator==(const NoMeaning&, const NoMeaning&) = default;
};

// Signatures and magic numbers: whether the bytes are the expected ones.
struct SignatureMeaning {
  bool matches = false;
  friend bool operator==(const SignatureMeaning&, const SignatureMeaning&) = default;
};

// Version made by / needed: host in the high byte, version × 10 in the low.
struct VersionMeaning {
  std::uint8_t hostByte = 0;
  HostSystem host = HostSystem::MsDos;
  std::uint8_t major = 0;  // 63 → 6
  std::uint8_t minor = 0;  //    → 3
  friend bool operator==(const VersionMeaning&, const VersionMeaning&) = default;
};

struct FlagsMeaning {
  std::vector<std::uint8_t> setBits;  // ascending; KindOfFlagBit names each
  CompressionOption option = CompressionOption::None;
  friend bool operator==(const FlagsMeaning&, const FlagsMeaning&) = default;
};

struct MethodMeaning {
  CompressionMethod method = CompressionMethod::Unknown;
  friend bool operator==(const MethodMeaning&, const MethodMeaning&) = default;
};

// An MS-DOS time: second is twice the stored value, so 62 is possible.
struct DosTimeMeaning {
  std::uint8_t hour = 0, minute = 0, second = 0;
  bool hourValid = true, minuteValid = true, secondValid = true;
  bool valid() const { return hourValid && minuteValid && secondValid; }
  friend bool operator==(const DosTimeMeaning&, const DosTimeMeaning&) = default;
};

// An MS-DOS date. A day past its month's end (30 February) is invalid too:
// readers that normalise it land on a different day from those that refuse it.
struct DosDateMeaning {
  std::uint16_t year = 1980;
  std::uint8_t month = 0, day = 0;
  bool monthValid = true, dayValid = true;
  bool valid() const { return monthValid && dayValid; }
  friend bool operator==(const DosDateMeaning&, const DosDateMeaning&) = default;
};

// A value kept somewhere else: a size, offset or disk number whose field
// holds the ZIP64 marker (all ones), or a local CRC-32 or size that flag
// bit 3 leaves zero because the data descriptor carries it.
enum class ValueElsewhere : std::uint8_t { Zip64Block, DataDescriptor };
struct ElsewhereMeaning {
  ValueElsewhere where = ValueElsewhere::Zip64Block;
  friend bool operator==(const ElsewhereMeaning&, const ElsewhereMeaning&) = default;
};

struct InternalAttributesMeaning {
  bool text = false;  // bit 0
  friend bool operator==(const InternalAttributesMeaning&, const InternalAttributesMeaning&) = default;
};

struct ExternalAttributesMeaning {
  std::vector<DosAttribute> dos;  // the set bits of the low byte, ascending
  bool unix = false;              // host is Unix: the high 16 bits are a mode
  std::uint32_t mode = 0;         // when unix; shown in octal
  UnixFileType type = UnixFileType::None;
  std::string modeText;           // when unix: "-rw-r--r--", type letter first
  friend bool operator==(const ExternalAttributesMeaning&, const ExternalAttributesMeaning&) = default;
};

// Bytes decoded one way: UTF-8 text, with U+FFFD for each byte that does not
// decode (the raw bytes are in the field, so nothing is lost).
struct DecodedText {
  std::string text;
  std::uint32_t undecodable = 0;
  friend bool operator==(const DecodedText&, const DecodedText&) = default;
};

// A name or comment, decoded both ways; flag bit 11 says which one readers use.
struct NameMeaning {
  DecodedText utf8;
  DecodedText gbk;  // code page 936
  bool flaggedUtf8 = false;
  std::uint64_t missing = 0;  // declared bytes that lie past the end of the file
  friend bool operator==(const NameMeaning&, const NameMeaning&) = default;
};

struct ExtraBlockMeaning {
  ExtraBlockKind kind = ExtraBlockKind::Unknown;
  friend bool operator==(const ExtraBlockMeaning&, const ExtraBlockMeaning&) = default;
};

// A moment in UTC from a FILETIME or a Unix time.
struct UtcTimeMeaning {
  std::int64_t year = 1970;
  std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t ticks = 0;  // 100-nanosecond units past the second (FILETIME only)
  friend bool operator==(const UtcTimeMeaning&, const UtcTimeMeaning&) = default;
};

// 0x5455's flag byte: which of the three times the local block carries.
struct TimestampFlagsMeaning {
  bool modified = false, accessed = false, created = false;
  friend bool operator==(const TimestampFlagsMeaning&, const TimestampFlagsMeaning&) = default;
};

// A CRC-32 checked against the bytes it covers. Unchecked when there is
// nothing to check it with (a Unicode comment block in a local header).
struct CrcCheckMeaning {
  bool checked = false;
  bool matches = false;
  std::uint32_t computed = 0;
  friend bool operator==(const CrcCheckMeaning&, const CrcCheckMeaning&) = default;
};

struct AesVersionMeaning {
  AesVendorVersion version = AesVendorVersion::Unknown;
  friend bool operator==(const AesVersionMeaning&, const AesVersionMeaning&) = default;
};

struct AesStrengthMeaning {
  std::uint16_t keyBits = 0;  // 128, 192, 256; 0 for a value that is none of 1..3
  friend bool operator==(const AesStrengthMeaning&, const AesStrengthMeaning&) = default;
};

struct DataMeaning {
  DataSizeSource source = DataSizeSource::LocalHeader;
  bool pastEnd = false;  // the data's last byte lies past the end of the file
  friend bool operator==(const DataMeaning&, const DataMeaning&) = default;
};

// A descriptor value compared with the central header's (ZIP64 resolved).
struct AgreementMeaning {
  bool agrees = false;
  std::uint64_t central = 0;
  friend bool operator==(const AgreementMeaning&, const AgreementMeaning&) = default;
};

using FieldMeaning =
    std::variant<NoMeaning, SignatureMeaning, VersionMeaning, FlagsMeaning, MethodMeaning,
                 DosTimeMeaning, DosDateMeaning, ElsewhereMeaning, InternalAttributesMeaning,
                 ExternalAttributesMeaning, NameMeaning, DecodedText, ExtraBlockMeaning,
                 UtcTimeMeaning, TimestampFlagsMeaning, CrcCheckMeaning, AesVersionMeaning,
                 AesStrengthMeaning, DataMeaning, AgreementMeaning>;

// ---------------------------------------------------------------------------
// The decode.

struct RecordField {
  FieldId id = FieldId::Signature;
  std::uint64_t offset = 0;  // absolute, in the file
  std::uint64_t width = 0;   // bytes, as declared
  // The bytes as read: fewer than width when the field runs past the end of
  // the file. Always empty for Data, which is never read.
  std::vector<std::uint8_t> raw;
  // The field as a number, little-endian; unset for texts and byte runs, and
  // when raw is short.
  std::optional<std::uint64_t> value;
  FieldMeaning meaning;
};

// A run of bytes in the file; size may be 0.
struct ByteSpan {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// What can be wrong with a record's variable parts. FindingCode gives the
// stable text a Finding carries.
enum class RecordFinding : std::uint8_t {
  NamePastEnd,          // error: the name runs past the end of the file
  ExtraPastEnd,         // error: the extra field does
  CommentPastEnd,       // error: the comment does
  ExtraBlockOverruns,   // error: a block's size runs past the extra field's end
  ExtraFieldTail,       // warning: 1..3 bytes after the last block
  ExtraBlockShort,      // warning: a known block lacks bytes its contents need
  ExtraBlockLong,       // note: a known block has bytes past its contents
  UnicodeCrcMismatch,   // warning: a Unicode path/comment block no longer fits its header
  InvalidDosTime,       // warning
  InvalidDosDate,       // warning
  DataPastEnd,          // error: the entry's data runs past the end of the file
  DescriptorPastEnd,    // error: flag bit 3, but the descriptor does not fit in the file
  DescriptorDisagrees,  // warning: its CRC-32 or a size differs from the central header
  DescriptorNotLocated, // note: flag bit 3, but no central header to find it with
  ExtraFieldPadding,    // note: zero bytes after the last block, as aligners pad
  ExtraBlockRepeated,   // warning: a block id a header already has; readers take either one
  UnicodeVersion,       // warning: a Unicode path/comment block of a version other than 1, which readers skip
  UnicodeNotUtf8,       // warning: its text is not UTF-8
  UnicodePathDiffers,   // warning: a sound Unicode path names another file than the plain ASCII name
  Zip64BlockLong,       // warning: a central ZIP64 block holds more than its saturated fields need
};
inline constexpr int kRecordFindingCount = static_cast<int>(RecordFinding::Zip64BlockLong) + 1;

// "name-past-end", ..., "zip64-block-long".
std::string_view FindingCode(RecordFinding finding);
// The one severity each finding always has.
Severity SeverityOf(RecordFinding finding);
// The enum behind a Finding's code, if this decoder made it.
std::optional<RecordFinding> RecordFindingOf(std::string_view code);

// The values those findings carry, by key:
//   NamePastEnd, ExtraPastEnd, CommentPastEnd: "declared", "available"
//   ExtraBlockOverruns: "id", "declared", "available"
//   ExtraFieldTail: "available"
//   ExtraBlockShort: "id", "needed", "available"
//   ExtraBlockLong: "id", "decoded", "declared"
//   UnicodeCrcMismatch: "id", "stored", "computed"
//   InvalidDosTime, InvalidDosDate: "value"
//   DataPastEnd: "end", "file-size"
//   DescriptorPastEnd: "needed", "available"
//   DescriptorDisagrees: "field" (a FieldKey), "descriptor", "central"
//   ExtraFieldPadding: "length"
//   ExtraBlockRepeated: "id", "first" (where the block with that id first starts)
//   UnicodeVersion: "id", "version"
//   UnicodeNotUtf8: "id", "undecodable" (bytes that are not UTF-8)
//   UnicodePathDiffers: "unicode_path", "header_name" (both as UTF-8 text,
//     control characters as \xNN)
//   Zip64BlockLong: "id", "decoded", "declared"

struct RecordDecode {
  ResultRow::Kind kind = ResultRow::Kind::Central;
  std::uint64_t start = 0;
  // The header with its name and extra field (and, central, its comment), as
  // declared: a hex view clips it to the file.
  ByteSpan header;
  std::optional<ByteSpan> data;        // local only
  std::optional<ByteSpan> descriptor;  // local with flag bit 3, when located
  std::vector<RecordField> fields;     // in file order within each part
  std::vector<Finding> findings;

  // The first field with this id, if any.
  const RecordField* Find(FieldId id) const;
};

// What DecodeRecordFields finds about a row, without its fields: the same
// findings, for callers that walk every record and want only what is wrong.
// A record with no extra field, a valid time and date, and no descriptor to
// find costs no decode at all.
std::vector<Finding> RecordFindings(const ByteSource& bytes, const ResultRow& row,
                                    const ResultRow* central = nullptr);

// Decodes one line of the list. bytes is the file the row was read from.
// For a local row, central is the central row that points to it: with flag
// bit 3 it says where the data ends and so where the descriptor lies, and
// what the descriptor should agree with. Without it the descriptor is not
// looked for.
RecordDecode DecodeRecordFields(const ByteSource& bytes, const ResultRow& row,
                                const ResultRow* central = nullptr);

// The CRC-32 of ZIP (and of the Unicode blocks' header checks).
std::uint32_t Crc32Of(std::span<const std::uint8_t> bytes);

}  // namespace zindrel
