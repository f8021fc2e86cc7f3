// Every field of a record, checked against headers decoded by hand: the bytes
// are written out below field by field, and each expected offset, width and
// value was worked out from them on paper, not by the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/RecordFields.h"
#include "analysis/RowBuilders.h"
#include "support/ZipWriter.h"

namespace zindrel {
namespace {

using test::Bytes;
using test::Cat;
using test::HexBytes;
using test::ZipWriter;

// One row of a hand-worked table. The offset is absolute in the file, not relative to the record,
// and the width is what the header declares, so a field cut off by the end of the file still has
// its full width here.
struct Expected {
  FieldId id;
  std::uint64_t offset;
  std::uint64_t width;
  // Compared as an optional, so an expected 0 does not match a field without a number. Left empty
  // for fields that are plain bytes, such as names and padding, and for a number too wide to hold,
  // such as the 9-byte uid further down.
  std::optional<std::uint64_t> value;
};

// whole: every field's bytes are all in the file.
void ExpectFields(const RecordDecode& d, const std::vector<Expected>& want, bool whole = true) {
  // An ASSERT in a helper leaves only the helper: it keeps the loop from indexing past the shorter
  // list, but the calling test goes on with its later checks.
  ASSERT_EQ(d.fields.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const RecordField& f = d.fields[i];
    // The same id comes back many times in one record, once per extra block for the block id, so a
    // failure has to show the index as well as the key.
    SCOPED_TRACE("field " + std::to_string(i) + " " + std::string(FieldKey(want[i].id)));
    // Comparing the keys instead of the enumerators makes a failure print two readable names.
    EXPECT_EQ(FieldKey(f.id), FieldKey(want[i].id));
    EXPECT_EQ(f.offset, want[i].offset);
    EXPECT_EQ(f.width, want[i].width);
    EXPECT_EQ(f.value, want[i].value);
    // The raw bytes are those found in the file, so they match the width only when nothing is cut
    // off. The entry's data is left out because the decoder locates it without reading it, and its
    // raw bytes stay empty at any width.
    if (whole && f.id != FieldId::Data) {
      EXPECT_EQ(f.raw.size(), f.width);
    }
  }
}

// Returns the meaning of the nth field with this id, counted from 0 in file order, as a reference
// into the decode, which must outlive its use. It throws instead of returning something empty,
// since a reference needs a target; GoogleTest reports the exception as a failure and ends that
// test.
template <typename M>
const M& MeaningOf(const RecordDecode& d, FieldId id, int nth = 0) {
  for (const RecordField& f : d.fields) {
    // The count goes down only on a matching id, because && skips the right side otherwise. With
    // nth = 2 the first match sees 2, the second 1 and the third 0, which is the one taken.
    if (f.id == id && nth-- == 0) {
      const M* m = std::get_if<M>(&f.meaning);
      // A field found with another alternative in its variant ends the search with its own
      // message, so a wrong type is not mistaken for a missing field.
      if (m == nullptr) throw std::runtime_error("wrong meaning type for " + std::string(FieldKey(id)));
      return *m;
    }
  }
  throw std::runtime_error("no field " + std::string(FieldKey(id)));
}

// Keeps the decoder's order and any repeats, so comparing the result with a list checks which
// findings were made, how many, and in what order.
std::vector<std::string> Codes(const RecordDecode& d) {
  std::vector<std::string> out;
  for (const Finding& f : d.findings) out.emplace_back(f.code);
  return out;
}

// Gives the first finding with this code, or null when there is none, which some callers treat as
// the expected outcome. The pointer goes into the decode's own list and is good only while that
// decode lives.
const Finding* FindingWith(const RecordDecode& d, RecordFinding what) {
  for (const Finding& f : d.findings) {
    if (f.code == FindingCode(what)) return &f;
  }
  return nullptr;
}

// Throws when the key is missing, and std::get throws when the value is held as another type, so a
// number stored as text fails the test too.
std::uint64_t NumberIn(const Finding& f, std::string_view key) {
  const FindingValue* v = f.Value(key);
  if (v == nullptr) throw std::runtime_error("no value " + std::string(key));
  return std::get<std::uint64_t>(v->value);
}

// Builds the row and decodes it in one step, with the offset pointing at the signature. The byte
// source ends with this call, and callers often pass a temporary file as well, so whatever the
// returned decode holds must be its own copy and not a view into the source.
RecordDecode DecodeCentral(const Bytes& file, std::uint64_t at) {
  const MemoryByteSource bytes(file);
  const CentralStep step = BuildCentralRow(bytes, at, 1);
  if (step.status != DecodeStatus::Row) throw std::runtime_error("no central row");
  return DecodeRecordFields(bytes, step.row);
}

// The local header at localAt, with the central header at centralAt when given.
RecordDecode DecodeLocal(const Bytes& file, std::uint64_t localAt, std::optional<std::uint64_t> centralAt) {
  // The local row is built first and is enough by itself. The central row is added only when its
  // offset is given, and its pointer has to last just for the decoding call. Without it the
  // decoder has no outside word on the data's size, which the descriptor tests depend on.
  const MemoryByteSource bytes(file);
  const LocalStep step = BuildLocalRow(bytes, localAt);
  if (step.status != DecodeStatus::Row) throw std::runtime_error("no local row");
  if (!centralAt) return DecodeRecordFields(bytes, step.row);
  const CentralStep c = BuildCentralRow(bytes, *centralAt, 1);
  if (c.status != DecodeStatus::Row) throw std::runtime_error("no central row");
  return DecodeRecordFields(bytes, step.row, &c.row);
}

// --- A central header with every block Zindrel decodes --------------------

// 100 bytes of something else first, so every offset below is absolute.
constexpr std::uint64_t kAt = 100;

// The parts add up: a 46-byte fixed header, 8 bytes of name, 158 of extra field and 4 of comment
// make 216 bytes, from 100 up to 316. The ten blocks take 28, 36, 9, 15, 19, 15, 12, 11, 7 and 6
// bytes. Adding or resizing one moves every later offset and changes the declared extra length.
// The overrunning block stands last because its declared size would swallow any block after it.
Bytes CentralWithEveryBlock() {
  return Cat({
      Bytes(kAt, 0xEE),
      HexBytes("50 4B 01 02"   // 100 signature
               "3F 03"         // 104 made by: Unix, 6.3
               "2D 00"         // 106 needed: 4.5
               "86 00"         // 108 flags: bits 1, 2, 7
               "08 00"         // 110 deflated
               "CA 73"         // 112 14:30:20
               "5D 58"         // 114 2024-02-29
               "78 56 34 12"   // 116 CRC-32
               "FF FF FF FF"   // 120 compressed size: in ZIP64
               "FF FF FF FF"   // 124 uncompressed size: in ZIP64
               "08 00"         // 128 name length
               "9E 00"         // 130 extra length 158
               "04 00"         // 132 comment length
               "00 00"         // 134 disk
               "01 00"         // 136 internal: text
               "20 00 A4 81"   // 138 external: archive; Unix 0100644
               "FF FF FF FF"), // 142 local header offset: in ZIP64
      HexBytes("CE C4 B5 B5 2E 78 6D 6C"),  // 146 name "文档.xml" in code page 936
      // 154 ZIP64: uncompressed, compressed, offset (disk is not marked)
      HexBytes("01 00 18 00  89 67 45 23 01 00 00 00  00 00 00 00 01 00 00 00  05 00 00 00 00 00 00 00"),
      // 182 NTFS: reserved, tag 1 of 24 bytes, then mtime, atime, ctime
      HexBytes("0A 00 20 00  00 00 00 00  01 00 18 00  87 7C 87 D2 1B 6B DA 01"
               "00 80 3E D5 DE B1 9D 01  00 00 00 00 00 00 00 00"),
      // 218 extended timestamp: flags say all three, a central copy has the mtime only
      HexBytes("55 54 05 00  07  FC 94 E0 65"),
      // 227 Unix UID/GID: version 1, 4-byte uid 1000, 4-byte gid 1000
      HexBytes("75 78 0B 00  01  04 E8 03 00 00  04 E8 03 00 00"),
      // 242 Unicode path: version 1, CRC-32 of the stored name, "文档.xml" in UTF-8
      HexBytes("75 70 0F 00  01  2A ED 24 2E  E6 96 87 E6 A1 A3 2E 78 6D 6C"),
      // 261 Unicode comment: version 1, a CRC-32 made for some other comment, "备注"
      HexBytes("75 63 0B 00  01  EF BE AD DE  E5 A4 87 E6 B3 A8"),
      // 276 alignment: signature A028, value 0, 4 bytes of padding
      HexBytes("20 A2 08 00  28 A0  00 00  00 00 00 00"),
      // 288 AES: AE-2, "AE", 256 bits, deflated
      HexBytes("01 99 07 00  02 00  41 45  03  08 00"),
      // 299 a block nobody defined
      HexBytes("EF BE 03 00  AA BB CC"),
      // 306 a PKWARE Unix block declaring 16 bytes where 2 are left
      HexBytes("0D 00 10 00  11 22"),
      HexBytes("B1 B8 D7 A2"),  // 312 comment "备注" in code page 936
  });
}

// Works in three passes over one decode: first the position and number of every field, then the
// meaning given to those numbers, then the findings. A wrong offset therefore shows up in the
// first pass, before the meanings built on it fail.
TEST(RecordFields, CentralHeaderEveryFieldDecodedByHand) {
  const RecordDecode d = DecodeCentral(CentralWithEveryBlock(), kAt);
  EXPECT_EQ(d.kind, ResultRow::Kind::Central);
  // The second member is a length, not an end: 100 + 216 = 316, the size of the file. The
  // parentheses around the braces keep the preprocessor from splitting the macro's arguments at
  // the comma.
  EXPECT_EQ(d.header, (ByteSpan{100, 216}));
  EXPECT_FALSE(d.data);
  EXPECT_FALSE(d.descriptor);
  // The rows leave no gap: each offset is the one before plus its width, up to 312 + 4 = 316.
  // Numbers are little-endian, so the bytes 3F 03 read as 0x033F. The ZIP64 block has no disk
  // field, because the header's disk number is 0 and not its marker.
  ExpectFields(d, {
      {FieldId::Signature, 100, 4, 0x02014B50},
      {FieldId::VersionMadeBy, 104, 2, 0x033F},
      {FieldId::VersionNeeded, 106, 2, 45},
      {FieldId::Flags, 108, 2, 0x86},
      {FieldId::Method, 110, 2, 8},
      {FieldId::ModTime, 112, 2, 0x73CA},
      {FieldId::ModDate, 114, 2, 0x585D},
      {FieldId::Crc32, 116, 4, 0x12345678},
      {FieldId::CompressedSize, 120, 4, 0xFFFFFFFF},
      {FieldId::UncompressedSize, 124, 4, 0xFFFFFFFF},
      {FieldId::NameLength, 128, 2, 8},
      {FieldId::ExtraLength, 130, 2, 158},
      {FieldId::CommentLength, 132, 2, 4},
      {FieldId::DiskNumberStart, 134, 2, 0},
      {FieldId::InternalAttributes, 136, 2, 1},
      {FieldId::ExternalAttributes, 138, 4, 0x81A40020},
      {FieldId::LocalHeaderOffset, 142, 4, 0xFFFFFFFF},
      {FieldId::Name, 146, 8, std::nullopt},
      {FieldId::ExtraBlockId, 154, 2, 0x0001},
      {FieldId::ExtraBlockSize, 156, 2, 24},
      {FieldId::Zip64UncompressedSize, 158, 8, 0x123456789},
      {FieldId::Zip64CompressedSize, 166, 8, 0x100000000},
      {FieldId::Zip64LocalHeaderOffset, 174, 8, 5},
      {FieldId::ExtraBlockId, 182, 2, 0x000A},
      {FieldId::ExtraBlockSize, 184, 2, 32},
      {FieldId::NtfsReserved, 186, 4, 0},
      {FieldId::NtfsTag, 190, 2, 1},
      {FieldId::NtfsTagSize, 192, 2, 24},
      {FieldId::NtfsModified, 194, 8, 133536906201234567},
      {FieldId::NtfsAccessed, 202, 8, 116444736000000000},
      {FieldId::NtfsCreated, 210, 8, 0},
      {FieldId::ExtraBlockId, 218, 2, 0x5455},
      {FieldId::ExtraBlockSize, 220, 2, 5},
      {FieldId::TimestampFlags, 222, 1, 7},
      {FieldId::TimestampModified, 223, 4, 1709217020},
      {FieldId::ExtraBlockId, 227, 2, 0x7875},
      {FieldId::ExtraBlockSize, 229, 2, 11},
      {FieldId::UnixVersion, 231, 1, 1},
      {FieldId::UnixUidSize, 232, 1, 4},
      {FieldId::UnixUid, 233, 4, 1000},
      {FieldId::UnixGidSize, 237, 1, 4},
      {FieldId::UnixGid, 238, 4, 1000},
      {FieldId::ExtraBlockId, 242, 2, 0x7075},
      {FieldId::ExtraBlockSize, 244, 2, 15},
      {FieldId::UnicodePathVersion, 246, 1, 1},
      {FieldId::UnicodePathCrc32, 247, 4, 0x2E24ED2A},
      {FieldId::UnicodePath, 251, 10, std::nullopt},
      {FieldId::ExtraBlockId, 261, 2, 0x6375},
      {FieldId::ExtraBlockSize, 263, 2, 11},
      {FieldId::UnicodeCommentVersion, 265, 1, 1},
      {FieldId::UnicodeCommentCrc32, 266, 4, 0xDEADBEEF},
      {FieldId::UnicodeComment, 270, 6, std::nullopt},
      {FieldId::ExtraBlockId, 276, 2, 0xA220},
      {FieldId::ExtraBlockSize, 278, 2, 8},
      {FieldId::AlignmentSignature, 280, 2, 0xA028},
      {FieldId::AlignmentValue, 282, 2, 0},
      {FieldId::AlignmentPadding, 284, 4, std::nullopt},
      {FieldId::ExtraBlockId, 288, 2, 0x9901},
      {FieldId::ExtraBlockSize, 290, 2, 7},
      {FieldId::AesVendorVersion, 292, 2, 2},
      {FieldId::AesVendorId, 294, 2, 0x4541},
      {FieldId::AesStrength, 296, 1, 3},
      {FieldId::AesMethod, 297, 2, 8},
      {FieldId::ExtraBlockId, 299, 2, 0xBEEF},
      {FieldId::ExtraBlockSize, 301, 2, 3},
      {FieldId::ExtraBlockData, 303, 3, std::nullopt},
      {FieldId::ExtraBlockId, 306, 2, 0x000D},
      {FieldId::ExtraBlockSize, 308, 2, 16},
      {FieldId::ExtraBlockData, 310, 2, std::nullopt},
      {FieldId::Comment, 312, 4, std::nullopt},
  });

  // The raw bytes are the file's, in file order.
  EXPECT_EQ(d.fields[6].raw, HexBytes("5D 58"));
  // Two fields carry this id, at 303 and at 310. Find gives the first, the undefined block's three
  // bytes, and not the two left of the overrunning block.
  EXPECT_EQ(d.Find(FieldId::ExtraBlockData)->raw, HexBytes("AA BB CC"));

  EXPECT_EQ(MeaningOf<SignatureMeaning>(d, FieldId::Signature), SignatureMeaning{true});
  // The high byte is the host and the low byte is ten times the major version plus the minor:
  // 0x033F is host 3 and 63, so 6.3. In the next check 45 has a zero high byte, which reads as
  // MS-DOS, and gives 4.5.
  EXPECT_EQ(MeaningOf<VersionMeaning>(d, FieldId::VersionMadeBy), (VersionMeaning{3, HostSystem::Unix, 6, 3}));
  EXPECT_EQ(MeaningOf<VersionMeaning>(d, FieldId::VersionNeeded), (VersionMeaning{0, HostSystem::MsDos, 4, 5}));
  // 0x86 is 0x80 + 0x04 + 0x02, so bits 7, 2 and 1. Bits 1 and 2 name a compression option only
  // together with the method, here 8; bit 7 is listed although it adds nothing to the option.
  EXPECT_EQ(MeaningOf<FlagsMeaning>(d, FieldId::Flags),
            (FlagsMeaning{{1, 2, 7}, CompressionOption::DeflateSuperFast}));
  EXPECT_EQ(MeaningOf<MethodMeaning>(d, FieldId::Method).method, CompressionMethod::Deflated);
  // 0x73CA is 14 << 11 | 30 << 5 | 10. Seconds are stored in steps of two, so the 10 means 20, and
  // an odd second cannot be expressed.
  EXPECT_EQ(MeaningOf<DosTimeMeaning>(d, FieldId::ModTime), (DosTimeMeaning{14, 30, 20}));
  // 0x585D is 44 << 9 | 2 << 5 | 29, with years counted from 1980, which gives 2024.
  EXPECT_EQ(MeaningOf<DosDateMeaning>(d, FieldId::ModDate), (DosDateMeaning{2024, 2, 29}));
  // A CRC-32 is just a number, so it carries no meaning. The three fields below hold 0xFFFFFFFF,
  // and for them the meaning says that the real value stands in the ZIP64 block.
  EXPECT_TRUE(std::holds_alternative<NoMeaning>(d.Find(FieldId::Crc32)->meaning));
  for (FieldId id : {FieldId::CompressedSize, FieldId::UncompressedSize, FieldId::LocalHeaderOffset}) {
    EXPECT_EQ(MeaningOf<ElsewhereMeaning>(d, id).where, ValueElsewhere::Zip64Block) << FieldKey(id);
  }
  // The disk number is 0 and not 0xFFFF, so it is its own value and does not point to the ZIP64
  // block.
  EXPECT_TRUE(std::holds_alternative<NoMeaning>(d.Find(FieldId::DiskNumberStart)->meaning));
  EXPECT_TRUE(MeaningOf<InternalAttributesMeaning>(d, FieldId::InternalAttributes).text);
  // 0x81A40020 holds two things: the low byte 0x20 is the DOS archive attribute, and the upper 16
  // bits, 0x81A4, are octal 100644. The upper half counts as a mode here because the made-by host
  // is Unix.
  const auto& ext = MeaningOf<ExternalAttributesMeaning>(d, FieldId::ExternalAttributes);
  EXPECT_EQ(ext.dos, std::vector<DosAttribute>{DosAttribute::Archive});
  EXPECT_TRUE(ext.unix);
  EXPECT_EQ(ext.mode, 0100644u);
  EXPECT_EQ(ext.type, UnixFileType::Regular);
  EXPECT_EQ(ext.modeText, "-rw-r--r--");

  // The name is not flagged UTF-8, so code page 936 is what readers use; as
  // UTF-8 the same bytes are CE (bad), C4 B5 (U+0135), B5 (bad).
  const auto& name = MeaningOf<NameMeaning>(d, FieldId::Name);
  EXPECT_FALSE(name.flaggedUtf8);
  EXPECT_EQ(name.gbk, (DecodedText{"文档.xml", 0}));
  // The second member counts the replacements: the two bad bytes each become U+FFFD, written EF BF
  // BD, while the valid pair between them is kept. The dot after the last escape matters, since a
  // hex escape runs on for as long as hex digits follow.
  EXPECT_EQ(name.utf8, (DecodedText{"\xEF\xBF\xBD\xC4\xB5\xEF\xBF\xBD.xml", 2}));
  EXPECT_EQ(name.missing, 0u);
  EXPECT_EQ(MeaningOf<NameMeaning>(d, FieldId::Comment).gbk.text, "备注");

  // In file order, so the kth kind belongs to the kth block id in the record. The last one is
  // still named by its id although its size overruns and its contents are given only as bytes.
  const std::vector<ExtraBlockKind> kinds = {
      ExtraBlockKind::Zip64,       ExtraBlockKind::Ntfs,           ExtraBlockKind::ExtendedTimestamp,
      ExtraBlockKind::UnixUidGid,  ExtraBlockKind::UnicodePath,    ExtraBlockKind::UnicodeComment,
      ExtraBlockKind::Alignment,   ExtraBlockKind::Aes,            ExtraBlockKind::Unknown,
      ExtraBlockKind::PkwareUnix};
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    EXPECT_EQ(MeaningOf<ExtraBlockMeaning>(d, FieldId::ExtraBlockId, static_cast<int>(k)).kind, kinds[k]) << k;
  }

  // FILETIME counts steps of 100 ns from 1601. The last seven digits of 133536906201234567 are the
  // fraction, 1234567, and the rest is whole seconds, the same second as the extended timestamp
  // below.
  EXPECT_EQ(MeaningOf<UtcTimeMeaning>(d, FieldId::NtfsModified), (UtcTimeMeaning{2024, 2, 29, 14, 30, 20, 1234567}));
  EXPECT_EQ(MeaningOf<UtcTimeMeaning>(d, FieldId::NtfsAccessed), (UtcTimeMeaning{1970, 1, 1, 0, 0, 0, 0}));
  // Zero is decoded like any other count, to the first moment of 1601. It is not treated as a
  // missing time and brings no finding.
  EXPECT_EQ(MeaningOf<UtcTimeMeaning>(d, FieldId::NtfsCreated), (UtcTimeMeaning{1601, 1, 1, 0, 0, 0, 0}));
  // The meaning repeats the flags as stored, all three set, although just one time follows. In a
  // central header that is no short block, which is why the findings below do not mention it.
  EXPECT_EQ(MeaningOf<TimestampFlagsMeaning>(d, FieldId::TimestampFlags), (TimestampFlagsMeaning{true, true, true}));
  EXPECT_EQ(MeaningOf<UtcTimeMeaning>(d, FieldId::TimestampModified), (UtcTimeMeaning{2024, 2, 29, 14, 30, 20, 0}));

  // The members say whether there was something to check against, whether the two agree, and the
  // CRC-32 computed from the stored bytes. The path block matches the name in code page 936, the
  // form in which the header stores it, not its UTF-8 form. The comment block has a text to check
  // against too, but fails with a computed 0xB966C857.
  EXPECT_EQ(MeaningOf<CrcCheckMeaning>(d, FieldId::UnicodePathCrc32), (CrcCheckMeaning{true, true, 0x2E24ED2A}));
  EXPECT_EQ(MeaningOf<DecodedText>(d, FieldId::UnicodePath), (DecodedText{"文档.xml", 0}));
  EXPECT_EQ(MeaningOf<CrcCheckMeaning>(d, FieldId::UnicodeCommentCrc32), (CrcCheckMeaning{true, false, 0xB966C857}));
  EXPECT_EQ(MeaningOf<DecodedText>(d, FieldId::UnicodeComment), (DecodedText{"备注", 0}));

  EXPECT_TRUE(MeaningOf<SignatureMeaning>(d, FieldId::AlignmentSignature).matches);
  EXPECT_EQ(MeaningOf<AesVersionMeaning>(d, FieldId::AesVendorVersion).version, AesVendorVersion::Ae2);
  EXPECT_TRUE(MeaningOf<SignatureMeaning>(d, FieldId::AesVendorId).matches);
  // The stored strength is a code and not a size: 3 stands for 256-bit keys.
  EXPECT_EQ(MeaningOf<AesStrengthMeaning>(d, FieldId::AesStrength).keyBits, 256);
  EXPECT_EQ(MeaningOf<MethodMeaning>(d, FieldId::AesMethod).method, CompressionMethod::Deflated);

  // Two findings: the comment block's CRC, and the block that overruns.
  ASSERT_EQ(Codes(d), (std::vector<std::string>{"unicode-crc-mismatch", "extra-block-overruns"}));
  // The range covers the whole block and its end is inclusive: 4 bytes of block header and 11 of
  // data from 261 end at 275. The size check before this makes both indexes valid.
  const Finding& crc = d.findings[0];
  EXPECT_EQ(crc.severity, Severity::Warning);
  EXPECT_EQ(crc.start, 261u);
  EXPECT_EQ(crc.end, 275u);
  EXPECT_EQ(NumberIn(crc, "stored"), 0xDEADBEEFu);
  EXPECT_EQ(NumberIn(crc, "computed"), 0xB966C857u);
  // The range stops where the extra field does, at 311, after the block's 4 header bytes and the 2
  // that are left. The declared 16 appears only as a value, because a range built from it would
  // run into the comment and past it.
  const Finding& overrun = d.findings[1];
  EXPECT_EQ(overrun.severity, Severity::Error);
  EXPECT_EQ(overrun.start, 306u);
  EXPECT_EQ(overrun.end, 311u);
  EXPECT_EQ(NumberIn(overrun, "id"), 0x000Du);
  EXPECT_EQ(NumberIn(overrun, "declared"), 16u);
  EXPECT_EQ(NumberIn(overrun, "available"), 2u);
}

// --- A local header with a UTF-8 name and a data descriptor -----------------

TEST(RecordFields, LocalHeaderUtf8NameDataAndDescriptor) {
  ZipWriter w;
  // The header's 30 bytes, 17 of name and 23 of extra field end at 70, the five data bytes at 75
  // and the descriptor at 91. The extra field is 13 + 8 + 2 bytes. Writing it raw keeps the
  // helper's own ideas about sizes out of the bytes under test.
  w.Raw(Cat({
      HexBytes("50 4B 03 04"   // 0 signature
               "14 00"         // 4 needed: 2.0
               "08 08"         // 6 flags: bits 3 and 11
               "08 00"         // 8 deflated
               "7D BF"         // 10 23:59:58
               "21 00"         // 12 1980-01-01
               "00 00 00 00"   // 14 CRC-32: in the descriptor
               "00 00 00 00"   // 18 compressed size: in the descriptor
               "00 00 00 00"   // 22 uncompressed size: in the descriptor
               "11 00"         // 26 name length 17
               "17 00"),       // 28 extra length 23
      // 30 "目录/文件.txt" in UTF-8
      HexBytes("E7 9B AE E5 BD 95 2F E6 96 87 E4 BB B6 2E 74 78 74"),
      // 47 extended timestamp, local: mtime and atime (0x80000000 is 1901, the field is signed)
      HexBytes("55 54 09 00  03  FC 94 E0 65  00 00 00 80"),
      // 60 alignment as Office writers make it, then two zero bytes of padding
      HexBytes("20 A2 04 00  28 A0  00 00"),
      HexBytes("00 00"),
      HexBytes("01 02 03 04 05"),                                      // 70 five bytes of data
      HexBytes("50 4B 07 08  BE BA FE CA  05 00 00 00  09 00 00 00"),  // 75 descriptor
  }));
  // The local header has zeros for the CRC-32 and both sizes, so this central header supplies the
  // 5 that leads from the data to the descriptor, and the three values the descriptor is compared
  // with. The name equals the local one byte for byte, given that the source is compiled as UTF-8.
  test::CentralHeader c;
  c.flags = 0x0808;
  c.method = 8;
  c.crc = 0xCAFEBABE;
  c.compressedSize = 5;
  c.uncompressedSize = 9;
  c.name = "目录/文件.txt";
  const std::uint64_t centralAt = w.Central(c);
  w.End();

  const RecordDecode d = DecodeLocal(w.bytes(), 0, centralAt);
  EXPECT_EQ(d.kind, ResultRow::Kind::Local);
  // The header span ends before the data. Data and descriptor have spans of their own, and the
  // three meet without a gap: 0 + 70 = 70 and 70 + 5 = 75.
  EXPECT_EQ(d.header, (ByteSpan{0, 70}));
  EXPECT_EQ(d.data, (ByteSpan{70, 5}));
  EXPECT_EQ(d.descriptor, (ByteSpan{75, 16}));
  // One list runs through header, data and descriptor. The data is a single field whose width
  // comes from the central header, since the local size field at 18 reads 0, and the descriptor's
  // four fields follow it.
  ExpectFields(d, {
      {FieldId::Signature, 0, 4, 0x04034B50},
      {FieldId::VersionNeeded, 4, 2, 20},
      {FieldId::Flags, 6, 2, 0x0808},
      {FieldId::Method, 8, 2, 8},
      {FieldId::ModTime, 10, 2, 0xBF7D},
      {FieldId::ModDate, 12, 2, 0x0021},
      {FieldId::Crc32, 14, 4, 0},
      {FieldId::CompressedSize, 18, 4, 0},
      {FieldId::UncompressedSize, 22, 4, 0},
      {FieldId::NameLength, 26, 2, 17},
      {FieldId::ExtraLength, 28, 2, 23},
      {FieldId::Name, 30, 17, std::nullopt},
      {FieldId::ExtraBlockId, 47, 2, 0x5455},
      {FieldId::ExtraBlockSize, 49, 2, 9},
      {FieldId::TimestampFlags, 51, 1, 3},
      {FieldId::TimestampModified, 52, 4, 1709217020},
      {FieldId::TimestampAccessed, 56, 4, 0x80000000},
      {FieldId::ExtraBlockId, 60, 2, 0xA220},
      {FieldId::ExtraBlockSize, 62, 2, 4},
      {FieldId::AlignmentSignature, 64, 2, 0xA028},
      {FieldId::AlignmentValue, 66, 2, 0},
      {FieldId::ExtraTail, 68, 2, std::nullopt},
      {FieldId::Data, 70, 5, std::nullopt},
      {FieldId::DescriptorSignature, 75, 4, 0x08074B50},
      {FieldId::DescriptorCrc32, 79, 4, 0xCAFEBABE},
      {FieldId::DescriptorCompressedSize, 83, 4, 5},
      {FieldId::DescriptorUncompressedSize, 87, 4, 9},
  });

  // With method 8 and bits 1 and 2 both clear the option is normal deflate, not none.
  EXPECT_EQ(MeaningOf<FlagsMeaning>(d, FieldId::Flags), (FlagsMeaning{{3, 11}, CompressionOption::DeflateNormal}));
  EXPECT_EQ(KindOfFlagBit(3), FlagBitKind::DataDescriptor);
  EXPECT_EQ(KindOfFlagBit(11), FlagBitKind::Utf8);
  EXPECT_EQ(MeaningOf<DosTimeMeaning>(d, FieldId::ModTime), (DosTimeMeaning{23, 59, 58}));
  EXPECT_EQ(MeaningOf<DosDateMeaning>(d, FieldId::ModDate), (DosDateMeaning{1980, 1, 1}));
  // A zero here is not the value itself: with flag bit 3 set the meaning sends the reader to the
  // descriptor.
  for (FieldId id : {FieldId::Crc32, FieldId::CompressedSize, FieldId::UncompressedSize}) {
    EXPECT_EQ(MeaningOf<ElsewhereMeaning>(d, id).where, ValueElsewhere::DataDescriptor) << FieldKey(id);
  }
  const auto& name = MeaningOf<NameMeaning>(d, FieldId::Name);
  EXPECT_TRUE(name.flaggedUtf8);
  EXPECT_EQ(name.utf8, (DecodedText{"目录/文件.txt", 0}));
  // Both readings are made whatever the flag says, so a user can compare them. The same 17 bytes
  // make different text in code page 936.
  EXPECT_NE(name.gbk.text, name.utf8.text);
  EXPECT_EQ(MeaningOf<TimestampFlagsMeaning>(d, FieldId::TimestampFlags), (TimestampFlagsMeaning{true, true, false}));
  // Read as signed, 0x80000000 is -2147483648 seconds, which lies before 1970. An unsigned reading
  // would give a date in 2038 instead.
  EXPECT_EQ(MeaningOf<UtcTimeMeaning>(d, FieldId::TimestampAccessed), (UtcTimeMeaning{1901, 12, 13, 20, 45, 52, 0}));
  // Two bytes cannot hold the 4-byte header of another block, so they are a tail. Because both are
  // zero they count as padding and bring only a note; the table of broken extra fields has nonzero
  // tails, which get a different code.
  EXPECT_EQ(d.Find(FieldId::ExtraTail)->raw, HexBytes("00 00"));
  EXPECT_TRUE(d.Find(FieldId::Data)->raw.empty());
  // The first member tells where the size came from, here the central header; the second is true
  // when the data would run past the end of the file.
  EXPECT_EQ(MeaningOf<DataMeaning>(d, FieldId::Data), (DataMeaning{DataSizeSource::CentralHeader, false}));
  EXPECT_EQ(MeaningOf<SignatureMeaning>(d, FieldId::DescriptorSignature), SignatureMeaning{true});
  EXPECT_EQ(MeaningOf<AgreementMeaning>(d, FieldId::DescriptorCrc32), (AgreementMeaning{true, 0xCAFEBABE}));
  EXPECT_EQ(MeaningOf<AgreementMeaning>(d, FieldId::DescriptorCompressedSize), (AgreementMeaning{true, 5}));
  EXPECT_EQ(MeaningOf<AgreementMeaning>(d, FieldId::DescriptorUncompressedSize), (AgreementMeaning{true, 9}));

  ASSERT_EQ(Codes(d), std::vector<std::string>{"extra-field-padding"});
  EXPECT_EQ(d.findings[0].severity, Severity::Note);
  EXPECT_EQ(d.findings[0].start, 68u);
  EXPECT_EQ(d.findings[0].end, 69u);
}

// --- Tables of cases ------------------------------------------------------------

// Headers dated 1980-01-01: the writer's default date 0 is no date, and
// would add a finding to every case.
test::CentralHeader NewCentral() {
  test::CentralHeader h;
  h.date = 0x0021;
  return h;
}
test::LocalHeader NewLocal() {
  test::LocalHeader l;
  l.date = 0x0021;
  return l;
}

// One central header at offset 0, nothing else.
Bytes OneCentral(const test::CentralHeader& c) {
  // Neither a local header nor an end record is needed, because the row builder is handed the
  // offset and does not search for it. With the header at 0, offsets in the file equal offsets
  // within the header.
  ZipWriter w;
  w.Central(c);
  return w.bytes();
}

// Parts out of range are kept as decoded, neither clamped nor dropped, and each has its own mark.
// The test also ties the findings to the marks: there is a finding exactly when some part of the
// time or the date is out of range.
TEST(RecordFields, DosTimesAndDatesOutOfRangeAreInvalid) {
  struct Case {
    std::uint16_t time, date;
    DosTimeMeaning wantTime;
    DosDateMeaning wantDate;
  };
  // The booleans after the numbers say whether the hour, minute and second, or the month and day,
  // are in range, and are true when left out. For example 0x0780 is 60 << 5, so minute 60 with a
  // sound hour and second, and 0x01A1 is 13 << 5 | 1, so month 13. In the last rows the day is
  // held against the month's real length, leap years included.
  const Case cases[] = {
      {0x0000, 0x0021, {0, 0, 0}, {1980, 1, 1}},
      {0xBF7D, 0xFF9F, {23, 59, 58}, {2107, 12, 31}},
      {0xC000, 0x0001, {24, 0, 0, false}, {1980, 0, 1, false}},                    // hour 24, month 0
      {0x0780, 0x01A1, {0, 60, 0, true, false}, {1980, 13, 1, false}},             // minute 60, month 13
      {0x001E, 0x0020, {0, 0, 60, true, true, false}, {1980, 1, 0, true, false}},  // second 60, day 0
      {0xFFFF, 0xFFFF, {31, 63, 62, false, false, false}, {2107, 15, 31, false, true}},  // no month to hold the day against
      {0x001F, (43 << 9) | (2 << 5) | 29, {0, 0, 62, true, true, false}, {2023, 2, 29, true, false}},
      {0x0000, (20 << 9) | (2 << 5) | 29, {0, 0, 0}, {2000, 2, 29}},                 // 2000 is a leap year
      {0x0000, (120 << 9) | (2 << 5) | 29, {0, 0, 0}, {2100, 2, 29, true, false}},  // 2100 is not
      {0x0000, (44 << 9) | (4 << 5) | 31, {0, 0, 0}, {2024, 4, 31, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.time) + " " + std::to_string(c.date));
    test::CentralHeader h = NewCentral();
    h.time = c.time;
    h.date = c.date;
    const RecordDecode d = DecodeCentral(OneCentral(h), 0);
    EXPECT_EQ(MeaningOf<DosTimeMeaning>(d, FieldId::ModTime), c.wantTime);
    EXPECT_EQ(MeaningOf<DosDateMeaning>(d, FieldId::ModDate), c.wantDate);
    const Finding* badTime = FindingWith(d, RecordFinding::InvalidDosTime);
    const Finding* badDate = FindingWith(d, RecordFinding::InvalidDosDate);
    // The expected meaning decides whether a finding must exist, so a valid time that is reported
    // fails just as an invalid one that is not.
    EXPECT_EQ(badTime != nullptr, !c.wantTime.valid());
    EXPECT_EQ(badDate != nullptr, !c.wantDate.valid());
    // EXPECT does not stop the test, so the pointer may still be null here. The time field is at
    // offset 12 of a central header, which starts the file in this test.
    if (badTime) {
      EXPECT_EQ(badTime->start, 12u);
    }
    if (badDate) {
      EXPECT_EQ(NumberIn(*badDate, "value"), c.date);
    }
  }
}

// The upper half of the attributes is a Unix mode only when the high byte of the made-by field
// says so: 0x031E is host 3, while 0x0014 and 0x0A3F are hosts 0 and 10. The DOS attributes in the
// low byte are read for every row.
TEST(RecordFields, ExternalAttributesUnixModeOnlyFromUnixHosts) {
  struct Case {
    std::uint16_t madeBy;
    std::uint32_t external;
    std::vector<DosAttribute> dos;
    bool unix;
    UnixFileType type;
    const char* text;
  };
  using D = DosAttribute;
  using T = UnixFileType;
  // The modes are octal and shifted into the upper half; the u suffix matters, since 0100644 << 16
  // reaches bit 31. Setuid, setgid and sticky replace an execute letter, in lower case when that
  // execute bit is set and in upper case when it is not: 04755 gives rws, 02644 gives r-S, 01776
  // gives rwT. Type bits that are all zero and type bits that match no type both print a question
  // mark, but have different types.
  const Case cases[] = {
      {0x031E, 0100644u << 16, {}, true, T::Regular, "-rw-r--r--"},
      {0x031E, (040755u << 16) | 0x10, {D::Directory}, true, T::Directory, "drwxr-xr-x"},
      {0x031E, 0120777u << 16, {}, true, T::Symlink, "lrwxrwxrwx"},
      {0x031E, 0104755u << 16, {}, true, T::Regular, "-rwsr-xr-x"},
      {0x031E, 0102644u << 16, {}, true, T::Regular, "-rw-r-Sr--"},
      {0x031E, 041777u << 16, {}, true, T::Directory, "drwxrwxrwt"},
      {0x031E, 041776u << 16, {}, true, T::Directory, "drwxrwxrwT"},
      {0x031E, 010600u << 16, {}, true, T::Fifo, "prw-------"},
      {0x031E, 020620u << 16, {}, true, T::CharDevice, "crw--w----"},
      {0x031E, 060660u << 16, {}, true, T::BlockDevice, "brw-rw----"},
      {0x031E, 0140755u << 16, {}, true, T::Socket, "srwxr-xr-x"},
      {0x031E, 0000644u << 16, {}, true, T::None, "?rw-r--r--"},
      {0x031E, 0170000u << 16, {}, true, T::Unknown, "?---------"},
      {0x031E, (0100444u << 16) | 0x21, {D::ReadOnly, D::Archive}, true, T::Regular, "-r--r--r--"},
      // MS-DOS and NTFS hosts: the high bits are no mode, whatever they hold.
      {0x0014, (0100644u << 16) | 0x3F,
       {D::ReadOnly, D::Hidden, D::System, D::VolumeLabel, D::Directory, D::Archive}, false, T::None, ""},
      {0x0A3F, 0x20, {D::Archive}, false, T::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::CentralHeader h = NewCentral();
    h.versionMadeBy = c.madeBy;
    h.externalAttributes = c.external;
    const RecordDecode d = DecodeCentral(OneCentral(h), 0);
    const auto& m = MeaningOf<ExternalAttributesMeaning>(d, FieldId::ExternalAttributes);
    EXPECT_EQ(m.dos, c.dos);
    EXPECT_EQ(m.unix, c.unix);
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.modeText, c.text);
    // For other hosts the mode must be 0 even when the upper half holds something: the 0x0014 row
    // stores 0100644 there and still expects 0.
    EXPECT_EQ(m.mode, c.unix ? c.external >> 16 : 0);
  }
}

// Bits 1 and 2 depend on the method. 0x0002 means maximum deflate with method 8, an 8k dictionary
// with method 6 and an end marker with method 14. With no bits set, method 14 still has an option
// of its own, where method 0 has none.
TEST(RecordFields, FlagBitsAndMethodsNamed) {
  struct Case {
    std::uint16_t flags, method;
    std::vector<std::uint8_t> bits;
    CompressionOption option;
    CompressionMethod named;
  };
  using O = CompressionOption;
  using M = CompressionMethod;
  const Case cases[] = {
      {0x0000, 0, {}, O::None, M::Stored},
      {0x0002, 8, {1}, O::DeflateMaximum, M::Deflated},
      {0x0004, 9, {2}, O::DeflateFast, M::Deflate64},
      {0x0006, 8, {1, 2}, O::DeflateSuperFast, M::Deflated},
      {0x0002, 6, {1}, O::Implode8kDictionary2Trees, M::Imploded},
      {0x0004, 6, {2}, O::Implode4kDictionary3Trees, M::Imploded},
      {0x0002, 14, {1}, O::LzmaEndMarker, M::Lzma},
      {0x0000, 14, {}, O::LzmaNoEndMarker, M::Lzma},
      {0x0006, 12, {1, 2}, O::None, M::Bzip2},  // bzip2 gives bits 1 and 2 no meaning
      {0xFFFF, 99, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, O::None, M::Aes},
      {0x2041, 1, {0, 6, 13}, O::None, M::Shrunk},
      {0, 2, {}, O::None, M::Reduced1},
      {0, 5, {}, O::None, M::Reduced4},
      {0, 7, {}, O::None, M::Unknown},
      {0, 10, {}, O::None, M::Terse},
      {0, 18, {}, O::None, M::IbmTerse},
      {0, 19, {}, O::None, M::Lz77},
      {0, 20, {}, O::None, M::ZstdDeprecated},
      {0, 93, {}, O::None, M::Zstd},
      {0, 94, {}, O::None, M::Mp3},
      {0, 95, {}, O::None, M::Xz},
      {0, 96, {}, O::None, M::Jpeg},
      {0, 97, {}, O::None, M::WavPack},
      {0, 98, {}, O::None, M::Ppmd},
      {0, 100, {}, O::None, M::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " method " + std::to_string(c.method));
    test::CentralHeader h = NewCentral();
    h.flags = c.flags;
    h.method = c.method;
    const RecordDecode d = DecodeCentral(OneCentral(h), 0);
    EXPECT_EQ(MeaningOf<FlagsMeaning>(d, FieldId::Flags), (FlagsMeaning{c.bits, c.option}));
    EXPECT_EQ(MeaningOf<MethodMeaning>(d, FieldId::Method).method, c.named);
  }
  // The kind of a bit is looked up by its number alone, without the method, so bits 1 and 2 both
  // come out as a compression option and the table above settles which one.
  const FlagBitKind kinds[16] = {
      FlagBitKind::Encrypted,        FlagBitKind::CompressionOption, FlagBitKind::CompressionOption,
      FlagBitKind::DataDescriptor,   FlagBitKind::EnhancedDeflation, FlagBitKind::PatchedData,
      FlagBitKind::StrongEncryption, FlagBitKind::Reserved,          FlagBitKind::Reserved,
      FlagBitKind::Reserved,         FlagBitKind::Reserved,          FlagBitKind::Utf8,
      FlagBitKind::Reserved,         FlagBitKind::CentralDirectoryEncrypted, FlagBitKind::Reserved,
      FlagBitKind::Reserved};
  for (unsigned bit = 0; bit < 16; ++bit) EXPECT_EQ(KindOfFlagBit(bit), kinds[bit]) << bit;
}

// A central header first, then its local header (flag bit 3, zeros in the
// header), five bytes of data and the descriptor bytes given, which end the file.
struct DescriptorCase {
  const char* what;
  Bytes descriptor;
  // What the central header claims, and so what the descriptor is compared with. A size of
  // 0xFFFFFFFF is the marker: the real one then has to be in the ZIP64 block given as the central
  // extra field.
  std::uint32_t centralCrc = 0xCAFEBABE;
  std::uint32_t centralCompressed = 5;
  std::uint32_t centralUncompressed = 9;
  Bytes centralExtra;
  Bytes localExtra;
  std::uint64_t length;            // of the descriptor found
  std::vector<FieldId> ids;        // its fields
  // One entry for each descriptor field with a value to compare, so the signature is not among
  // them. A field that the end of the file cuts off counts as not agreeing.
  std::vector<bool> agrees;        // CRC-32, compressed, uncompressed
  std::vector<std::string> codes;  // the findings
};

// Builds the file in the order described above, decodes the local header at its offset with the
// central header at 0, and hands back where the descriptor starts. The descriptor is the last
// thing written, so a shortened one also shortens the file.
RecordDecode DecodeDescriptorCase(const DescriptorCase& c, std::uint64_t& descriptorAt) {
  ZipWriter w;
  test::CentralHeader central = NewCentral();
  central.flags = 0x0008;
  central.crc = c.centralCrc;
  central.compressedSize = c.centralCompressed;
  central.uncompressedSize = c.centralUncompressed;
  central.name = "a.bin";
  central.extra = c.centralExtra;
  // The local header starts right after the central one: 46 fixed bytes, 5 of the name and the
  // extra field. Without an extra field that is 51. A longer name would have to change the 5 as
  // well.
  central.localHeaderOffset = static_cast<std::uint32_t>(46 + 5 + c.centralExtra.size());
  w.Central(central);
  test::LocalHeader local = NewLocal();
  local.flags = 0x0008;
  local.name = "a.bin";
  local.extra = c.localExtra;
  // Five bytes, to match the default central compressed size of 5. The decoder goes that far from
  // the start of the data to reach the descriptor, so another length here would make it look in
  // the wrong place.
  local.data = HexBytes("01 02 03 04 05");
  local.compressedSize = 0;
  local.uncompressedSize = 0;
  const std::uint64_t localAt = w.Local(local);
  descriptorAt = w.Raw(c.descriptor);
  return DecodeLocal(w.bytes(), localAt, 0);
}

TEST(RecordFields, DataDescriptorFoundAfterTheCentralSizeAndCompared) {
  using F = FieldId;
  const std::vector<FieldId> withSig = {F::DescriptorSignature, F::DescriptorCrc32, F::DescriptorCompressedSize,
                                        F::DescriptorUncompressedSize};
  const std::vector<FieldId> noSig = {F::DescriptorCrc32, F::DescriptorCompressedSize, F::DescriptorUncompressedSize};
  // ZIP64 keeps the uncompressed size first, 9, and then the compressed size, 5. A data descriptor
  // has them the other way round, as the cases below show.
  const Bytes zip64Central = HexBytes("01 00 10 00  09 00 00 00 00 00 00 00  05 00 00 00 00 00 00 00");
  // Expected lengths follow from two choices, a signature or none and sizes of 4 or 8 bytes: 4 + 4
  // + 4 + 4 = 16, 12 without the signature, 24 with ZIP64 sizes and 20 with those but no
  // signature. The case cut short has 10 bytes in the file yet still expects 16, the length its
  // form calls for, and reports the cut alone, not a disagreement for each missing value.
  const DescriptorCase cases[] = {
      {"signature", HexBytes("50 4B 07 08  BE BA FE CA  05 00 00 00  09 00 00 00"), 0xCAFEBABE, 5, 9, {}, {}, 16,
       withSig, {true, true, true}, {}},
      {"no signature", HexBytes("BE BA FE CA  05 00 00 00  09 00 00 00"), 0xCAFEBABE, 5, 9, {}, {}, 12, noSig,
       {true, true, true}, {}},
      {"ZIP64 by the central marker, signature",
       HexBytes("50 4B 07 08  BE BA FE CA  05 00 00 00 00 00 00 00  09 00 00 00 00 00 00 00"), 0xCAFEBABE,
       0xFFFFFFFF, 0xFFFFFFFF, zip64Central, {}, 24, withSig, {true, true, true}, {}},
      // A streaming writer does not know the sizes when it writes the local
      // block, and leaves both zero.
      {"ZIP64 by a local ZIP64 block, no signature",
       HexBytes("BE BA FE CA  05 00 00 00 00 00 00 00  09 00 00 00 00 00 00 00"), 0xCAFEBABE, 5, 9, {},
       HexBytes("01 00 10 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"), 20, noSig, {true, true, true}, {}},
      {"disagrees on CRC-32 and uncompressed size",
       HexBytes("50 4B 07 08  BF BA FE CA  05 00 00 00  0A 00 00 00"), 0xCAFEBABE, 5, 9, {}, {}, 16, withSig,
       {false, true, false}, {"descriptor-disagrees", "descriptor-disagrees"}},
      // A CRC-32 that happens to read PK 07 08: the next four bytes are the
      // size, not the CRC-32 again, so there is no signature.
      {"CRC-32 equal to the signature", HexBytes("50 4B 07 08  05 00 00 00  09 00 00 00"), 0x08074B50, 5, 9, {},
       {}, 12, noSig, {true, true, true}, {}},
      {"file ends inside it", HexBytes("50 4B 07 08  BE BA FE CA  05 00"), 0xCAFEBABE, 5, 9, {}, {}, 16, withSig,
       {true, false, false}, {"descriptor-past-end"}},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint64_t at = 0;
    const RecordDecode d = DecodeDescriptorCase(c, at);
    ASSERT_TRUE(d.descriptor);
    EXPECT_EQ(*d.descriptor, (ByteSpan{at, c.length}));
    std::vector<FieldId> ids;
    std::vector<bool> agrees;
    std::uint64_t next = at;
    for (const RecordField& f : d.fields) {
      // Skips the header and data fields in front of the descriptor. From there each field has to
      // start where the last one ended, and the widths have to add up to the whole descriptor,
      // also when the file stops inside it.
      if (f.offset < at) continue;
      ids.push_back(f.id);
      EXPECT_EQ(f.offset, next);
      next += f.width;
      if (const auto* a = std::get_if<AgreementMeaning>(&f.meaning)) agrees.push_back(a->agrees);
    }
    EXPECT_EQ(next, at + c.length);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(agrees, c.agrees);
    EXPECT_EQ(Codes(d), c.codes);
  }
}

TEST(RecordFields, DataDescriptorDisagreementNamesTheFieldAndBothValues) {
  // The compressed size reads 6 where the central header says 5, and the other two agree. The
  // lists of fields, agreements and codes stay empty because this test checks the single finding
  // itself.
  DescriptorCase c{"size", HexBytes("BE BA FE CA  06 00 00 00  09 00 00 00"), 0xCAFEBABE, 5, 9, {}, {}, 12, {}, {}, {}};
  std::uint64_t at = 0;
  const RecordDecode d = DecodeDescriptorCase(c, at);
  const Finding* f = FindingWith(d, RecordFinding::DescriptorDisagrees);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::get<std::string>(f->Value("field")->value), "descriptor-compressed-size");
  EXPECT_EQ(NumberIn(*f, "descriptor"), 6u);
  EXPECT_EQ(NumberIn(*f, "central"), 5u);
  // Without a signature the CRC-32 takes the first four bytes, so the compressed size is at 4 to
  // 7, the end being inclusive.
  EXPECT_EQ(f->start, at + 4);
  EXPECT_EQ(f->end, at + 7);
  // Located by the central size, the data ends where the descriptor starts.
  EXPECT_EQ(d.data, (ByteSpan{at - 5, 5}));
}

TEST(RecordFields, DataDescriptorNotLookedForWithoutTheCentralHeader) {
  ZipWriter w;
  test::LocalHeader l = NewLocal();
  l.flags = 0x0008;
  l.name = "a";
  l.data = HexBytes("01 02 03");
  l.compressedSize = 0;
  l.uncompressedSize = 0;
  w.Local(l);
  const RecordDecode d = DecodeLocal(w.bytes(), 0, std::nullopt);
  EXPECT_FALSE(d.descriptor);
  // The header is 30 bytes plus one of name, and its size field says 0. With no central header to
  // correct that, the data span is empty although three bytes follow, and the finding says the
  // descriptor could not be located.
  EXPECT_EQ(d.data, (ByteSpan{31, 0}));
  EXPECT_EQ(Codes(d), std::vector<std::string>{"descriptor-not-located"});
}

// In a central header the block holds just the values whose 32-bit or 16-bit fields carry the
// marker, so a value's position depends on which others are there. Marking only the offset puts it
// at 0; with both sizes marked as well it is at 16.
TEST(RecordFields, Zip64BlockHoldsOnlyTheMarkedValuesInOrder) {
  struct Case {
    const char* what;
    // Picks the builder. A local header has neither a local header offset nor a disk number, so
    // those two columns go unused in the local rows.
    bool local;
    std::uint32_t uncompressed, compressed, offset;
    std::uint16_t disk;
    std::size_t blockSize;
    std::vector<std::pair<FieldId, std::uint64_t>> fields;  // id, offset in the block's data
    std::vector<std::string> codes;
  };
  constexpr std::uint32_t X = 0xFFFFFFFF;
  using F = FieldId;
  // Each size or offset takes 8 bytes and the disk number 4, so compressed size and disk need 12
  // and all four need 28. A block too small gives the values that fit, and one too large gives its
  // remainder as a separate field.
  const Case cases[] = {
      {"nothing marked", false, 1, 1, 1, 0, 0, {}, {}},
      {"offset only", false, 1, 1, X, 0, 8, {{F::Zip64LocalHeaderOffset, 0}}, {}},
      {"compressed and disk", false, 1, X, 1, 0xFFFF, 12, {{F::Zip64CompressedSize, 0}, {F::Zip64DiskStart, 8}}, {}},
      {"all four", false, X, X, X, 0xFFFF, 28,
       {{F::Zip64UncompressedSize, 0}, {F::Zip64CompressedSize, 8}, {F::Zip64LocalHeaderOffset, 16},
        {F::Zip64DiskStart, 24}},
       {}},
      {"both sizes, room for one", false, X, X, 1, 0, 8, {{F::Zip64UncompressedSize, 0}}, {"extra-block-short"}},
      // A reader taking values by position would read the second as the
      // compressed size: a warning, where another block's spare bytes are a note.
      {"one size, room for two", false, X, 1, 1, 0, 16, {{F::Zip64UncompressedSize, 0}, {F::ExtraBlockRest, 8}},
       {"zip64-block-long"}},
      // The compressed size it gives is far past this small file's end.
      {"local: both sizes", true, X, X, 0, 0, 16, {{F::Zip64UncompressedSize, 0}, {F::Zip64CompressedSize, 8}},
       {"data-past-end"}},
      // A local block holds both sizes whatever the header's fields say, as
      // a writer that seeks back to fill in the header leaves it; the data
      // is as long as the header says.
      {"local: both sizes, neither field marked", true, 0, 0, 0, 0, 16,
       {{F::Zip64UncompressedSize, 0}, {F::Zip64CompressedSize, 8}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes extra = HexBytes("01 00");
    extra.push_back(static_cast<std::uint8_t>(c.blockSize));
    extra.push_back(0);
    // Counting up from 1 makes the bytes differ by position. The second value reads 09 to 10 in
    // hex, a huge number, which is why the local case that uses it as the compressed size runs
    // past the end of the file.
    for (std::size_t i = 0; i < c.blockSize; ++i) extra.push_back(static_cast<std::uint8_t>(i + 1));
    RecordDecode d;
    std::uint64_t dataAt = 0;
    if (c.local) {
      test::LocalHeader l = NewLocal();
      l.name = "n";
      l.extra = extra;
      l.uncompressedSize = c.uncompressed;
      l.compressedSize = c.compressed;
      ZipWriter w;
      w.Local(l);
      d = DecodeLocal(w.bytes(), 0, std::nullopt);
      // Start of the block's contents: 30 bytes of header, 1 of name and 4 of block id and size,
      // so 35. In a central header it is 46 + 1 + 4 = 51.
      dataAt = 30 + 1 + 4;
    } else {
      test::CentralHeader h = NewCentral();
      h.name = "n";
      h.extra = extra;
      h.uncompressedSize = c.uncompressed;
      h.compressedSize = c.compressed;
      h.localHeaderOffset = c.offset;
      h.diskNumberStart = c.disk;
      d = DecodeCentral(OneCentral(h), 0);
      dataAt = 46 + 1 + 4;
    }
    std::vector<std::pair<FieldId, std::uint64_t>> got;
    for (const RecordField& f : d.fields) {
      // Drops the fixed header, the name and the block's own id and size, which lie before its
      // contents. The entry's data and the comment come after them, or at the same offset when the
      // block is empty, so they are excluded by id.
      if (f.offset >= dataAt && f.id != FieldId::Data && f.id != FieldId::Comment) {
        got.emplace_back(f.id, f.offset - dataAt);
      }
    }
    EXPECT_EQ(got, c.fields);
    EXPECT_EQ(Codes(d), c.codes);
  }
}

// A central header named "n" whose extra field is given (its declared length
// may exceed it), optionally with the file cut after `keep` bytes.
RecordDecode CentralWithExtra(const Bytes& extra, std::optional<std::uint16_t> declared = std::nullopt,
                              std::optional<std::size_t> keep = std::nullopt) {
  test::CentralHeader h = NewCentral();
  h.name = "n";
  h.extra = extra;
  // Left empty, the header declares the real length of the extra bytes.
  h.extraLength = declared;
  Bytes file = OneCentral(h);
  // Cuts the finished file, so the header still declares its full lengths. The extra field starts
  // at 47, and a limit of 47 + 6 leaves six bytes of it.
  if (keep) file.resize(*keep);
  return DecodeCentral(file, 0);
}

TEST(RecordFields, ExtraFieldThatDoesNotAddUpGivesWhatIsThere) {
  struct Case {
    const char* what;
    Bytes extra;
    std::optional<std::uint16_t> declared;
    std::optional<std::size_t> keep;
    std::vector<Expected> fields;  // from the extra field on
    std::vector<std::string> codes;
  };
  using F = FieldId;
  const std::uint64_t x = 47;  // where the extra field starts
  // The rule behind the rows is that bytes in the file are not dropped: what cannot be decoded
  // comes out as a tail, a remainder or block data with its offset. The Unix block of 6 bytes uses
  // 1 + 1 + 1 + 1 + 1 = 5, leaving one as a remainder. A uid of 9 bytes does not fit a 64-bit
  // number, so it has a width but no value, and the gid of size 0 is a field of width 0.
  const Case cases[] = {
      {"one stray byte", HexBytes("AB"), {}, {}, {{F::ExtraTail, x, 1, {}}}, {"extra-field-tail"}},
      {"three stray bytes after a block", HexBytes("EF BE 00 00  01 02 03"), {}, {},
       {{F::ExtraBlockId, x, 2, 0xBEEF}, {F::ExtraBlockSize, x + 2, 2, 0}, {F::ExtraTail, x + 4, 3, {}}},
       {"extra-field-tail"}},
      {"a block too big for the field", HexBytes("EF BE 09 00  01 02"), {}, {},
       {{F::ExtraBlockId, x, 2, 0xBEEF}, {F::ExtraBlockSize, x + 2, 2, 9}, {F::ExtraBlockData, x + 4, 2, {}}},
       {"extra-block-overruns"}},
      {"AES block without its method", HexBytes("01 99 05 00  02 00 41 45 03"), {}, {},
       {{F::ExtraBlockId, x, 2, 0x9901}, {F::ExtraBlockSize, x + 2, 2, 5}, {F::AesVendorVersion, x + 4, 2, 2},
        {F::AesVendorId, x + 6, 2, 0x4541}, {F::AesStrength, x + 8, 1, 3}},
       {"extra-block-short"}},
      {"Unix block with a byte to spare", HexBytes("75 78 06 00  01 01 05 01 06 FF"), {}, {},
       {{F::ExtraBlockId, x, 2, 0x7875}, {F::ExtraBlockSize, x + 2, 2, 6}, {F::UnixVersion, x + 4, 1, 1},
        {F::UnixUidSize, x + 5, 1, 1}, {F::UnixUid, x + 6, 1, 5}, {F::UnixGidSize, x + 7, 1, 1},
        {F::UnixGid, x + 8, 1, 6}, {F::ExtraBlockRest, x + 9, 1, {}}},
       {"extra-block-long"}},
      {"Unix uid of 9 bytes has bytes, no number", HexBytes("75 78 0C 00  01 09 01 02 03 04 05 06 07 08 09 00"), {},
       {},
       {{F::ExtraBlockId, x, 2, 0x7875}, {F::ExtraBlockSize, x + 2, 2, 12}, {F::UnixVersion, x + 4, 1, 1},
        {F::UnixUidSize, x + 5, 1, 9}, {F::UnixUid, x + 6, 9, {}}, {F::UnixGidSize, x + 15, 1, 0},
        {F::UnixGid, x + 16, 0, {}}},
       {}},
      {"NTFS tag other than 1", HexBytes("0A 00 0C 00  00 00 00 00  02 00 04 00  AA BB CC DD"), {}, {},
       {{F::ExtraBlockId, x, 2, 0x000A}, {F::ExtraBlockSize, x + 2, 2, 12}, {F::NtfsReserved, x + 4, 4, 0},
        {F::NtfsTag, x + 8, 2, 2}, {F::NtfsTagSize, x + 10, 2, 4}, {F::NtfsTagData, x + 12, 4, {}}},
       {}},
      {"NTFS tag larger than its block", HexBytes("0A 00 0A 00  00 00 00 00  01 00 18 00  AA BB"), {}, {},
       {{F::ExtraBlockId, x, 2, 0x000A}, {F::ExtraBlockSize, x + 2, 2, 10}, {F::NtfsReserved, x + 4, 4, 0},
        {F::NtfsTag, x + 8, 2, 1}, {F::NtfsTagSize, x + 10, 2, 24}, {F::ExtraBlockRest, x + 12, 2, {}}},
       {"extra-block-short"}},
      {"timestamp flags promise an mtime that is missing", HexBytes("55 54 01 00  01"), {}, {},
       {{F::ExtraBlockId, x, 2, 0x5455}, {F::ExtraBlockSize, x + 2, 2, 1}, {F::TimestampFlags, x + 4, 1, 1}},
       {"extra-block-short"}},
      {"alignment with a wrong signature", HexBytes("20 A2 04 00  00 00 07 00"), {}, {},
       {{F::ExtraBlockId, x, 2, 0xA220}, {F::ExtraBlockSize, x + 2, 2, 4}, {F::AlignmentSignature, x + 4, 2, 0},
        {F::AlignmentValue, x + 6, 2, 7}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RecordDecode d = CentralWithExtra(c.extra, c.declared, c.keep);
    // The fixed part is the same for each case except for the declared extra length, so the table
    // holds only what follows the name. The comment is added last with width 0: an empty part
    // still has its place in the list, right behind the extra field.
    std::vector<Expected> want = {
        {F::Signature, 0, 4, 0x02014B50},   {F::VersionMadeBy, 4, 2, 20},   {F::VersionNeeded, 6, 2, 20},
        {F::Flags, 8, 2, 0},                {F::Method, 10, 2, 0},          {F::ModTime, 12, 2, 0},
        {F::ModDate, 14, 2, 0x0021},             {F::Crc32, 16, 4, 0},           {F::CompressedSize, 20, 4, 0},
        {F::UncompressedSize, 24, 4, 0},    {F::NameLength, 28, 2, 1},
        {F::ExtraLength, 30, 2, c.declared.value_or(static_cast<std::uint16_t>(c.extra.size()))},
        {F::CommentLength, 32, 2, 0},       {F::DiskNumberStart, 34, 2, 0}, {F::InternalAttributes, 36, 2, 0},
        {F::ExternalAttributes, 38, 4, 0},  {F::LocalHeaderOffset, 42, 4, 0}, {F::Name, 46, 1, {}}};
    want.insert(want.end(), c.fields.begin(), c.fields.end());
    want.push_back({F::Comment, x + c.declared.value_or(static_cast<std::uint16_t>(c.extra.size())), 0, {}});
    ExpectFields(d, want);
    EXPECT_EQ(Codes(d), c.codes);
  }
  // The signature checks are values, not findings.
  EXPECT_FALSE(MeaningOf<SignatureMeaning>(CentralWithExtra(HexBytes("20 A2 04 00  00 00 07 00")),
                                           FieldId::AlignmentSignature)
                   .matches);
}

TEST(RecordFields, VariablePartsPastTheEndOfTheFile) {
  // The file ends 2 bytes into a 5-byte timestamp block: the block's header
  // is whole, its data is not, so it is shown as bytes and not decoded.
  {
    // The limit keeps the 4-byte block header and two bytes of its data. The block data keeps its
    // declared width of 5 at 47 + 4 = 51, with just two raw bytes. The finding speaks of the whole
    // extra field instead: 9 bytes declared, 6 available.
    const RecordDecode d = CentralWithExtra(HexBytes("55 54 05 00  03 AA BB CC DD"), {}, 47 + 6);
    const RecordField* data = d.Find(FieldId::ExtraBlockData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->offset, 51u);
    EXPECT_EQ(data->width, 5u);
    EXPECT_EQ(data->raw, HexBytes("03 AA"));
    EXPECT_EQ(d.Find(FieldId::TimestampFlags), nullptr);
    EXPECT_EQ(Codes(d), std::vector<std::string>{"extra-past-end"});
    EXPECT_EQ(NumberIn(d.findings[0], "declared"), 9u);
    EXPECT_EQ(NumberIn(d.findings[0], "available"), 6u);
  }
  // It ends inside a block header: the id is whole, the size is one byte.
  {
    // Three bytes of the extra field remain, two of id and one of size. Half a number is not a
    // number, so the size shows its one raw byte and has no value, while the id before it is
    // complete.
    const RecordDecode d = CentralWithExtra(HexBytes("55 54 05 00  03 AA BB CC DD"), {}, 47 + 3);
    const RecordField* size = d.Find(FieldId::ExtraBlockSize);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->raw, HexBytes("05"));
    EXPECT_FALSE(size->value);
    EXPECT_EQ(d.Find(FieldId::ExtraBlockId)->value, 0x5455u);
    EXPECT_EQ(Codes(d), std::vector<std::string>{"extra-past-end"});
  }
  // The comment runs past the end: what is there is decoded and the rest counted.
  {
    test::CentralHeader h = NewCentral();
    h.name = "n";
    h.comment = test::BytesOf("abc");
    // Ten bytes are declared and three written, so seven are missing. The comment starts at 46 + 1
    // = 47, and the three bytes that are there end at 49, the last byte of the file.
    h.commentLength = 10;
    const RecordDecode d = DecodeCentral(OneCentral(h), 0);
    const RecordField* comment = d.Find(FieldId::Comment);
    EXPECT_EQ(comment->width, 10u);
    EXPECT_EQ(comment->raw, test::BytesOf("abc"));
    EXPECT_EQ(MeaningOf<NameMeaning>(d, FieldId::Comment).missing, 7u);
    EXPECT_EQ(MeaningOf<NameMeaning>(d, FieldId::Comment).gbk.text, "abc");
    EXPECT_EQ(Codes(d), std::vector<std::string>{"comment-past-end"});
    // The finding's bytes stop at the file's last one.
    EXPECT_EQ(d.findings[0].start, 47u);
    EXPECT_EQ(d.findings[0].end, 49u);
  }
  // A row whose name is shorter than its header declares (a row made by
  // hand; the row builders never make one).
  {
    test::CentralHeader h = NewCentral();
    h.name = "name";
    h.nameLength = 10;
    const Bytes file = OneCentral(h);
    // Ten bytes are declared for the name but the row is given four, so six are missing. The row
    // is made straight from the header bytes because decoding must cope with it even so. Only the
    // first code is checked below, which leaves room for findings on the parts behind the name.
    const ResultRow row = ResultRow::Central(0, 1, file.data(), "name");
    const MemoryByteSource bytes(file);
    const RecordDecode d = DecodeRecordFields(bytes, row);
    EXPECT_EQ(MeaningOf<NameMeaning>(d, FieldId::Name).missing, 6u);
    EXPECT_EQ(Codes(d)[0], "name-past-end");
  }
}

TEST(RecordFields, UnicodePathCrcCatchesANameEditedAfterTheBlockWasMade) {
  // Info-ZIP writes the block with the CRC-32 of the name as stored; one
  // byte of the name changed at offset 46 + 1 leaves the block stale.
  test::CentralHeader h = NewCentral();
  h.name = "ab.txt";
  // The first piece is the block's id, its size and its version, 5 bytes, so the CRC-32
  // placeholder is at index 5 to 8. The size 0x0B is 1 for the version, 4 for the CRC-32 and 6 for
  // the name.
  h.extra = Cat({HexBytes("75 70 0B 00 01"), HexBytes("00 00 00 00"), test::BytesOf("ab.txt")});
  const std::uint32_t crc = Crc32Of(test::BytesOf("ab.txt"));
  for (int k = 0; k < 4; ++k) h.extra[5 + k] = static_cast<std::uint8_t>(crc >> (8 * k));
  ZipWriter w;
  w.Central(h);
  // Checked before the edit to show that the block starts out matching, so the finding after it
  // can only come from the changed byte.
  EXPECT_TRUE(DecodeCentral(w.bytes(), 0).findings.empty());
  w.Poke(47, 'B');
  const RecordDecode d = DecodeCentral(w.bytes(), 0);
  EXPECT_EQ(MeaningOf<CrcCheckMeaning>(d, FieldId::UnicodePathCrc32),
            (CrcCheckMeaning{true, false, Crc32Of(test::BytesOf("aB.txt"))}));
  EXPECT_EQ(Codes(d), std::vector<std::string>{"unicode-crc-mismatch"});

  // A Unicode comment block in a local header has no comment to check.
  test::LocalHeader l = NewLocal();
  l.name = "n";
  l.extra = HexBytes("75 63 06 00  01 00 00 00 00  41");
  ZipWriter lw;
  lw.Local(l);
  const RecordDecode ld = DecodeLocal(lw.bytes(), 0, std::nullopt);
  // The default value stands for no check at all, which differs from a check that failed: the
  // stored CRC-32 is 0 and there is still no finding.
  EXPECT_EQ(MeaningOf<CrcCheckMeaning>(ld, FieldId::UnicodeCommentCrc32), CrcCheckMeaning{});
  EXPECT_TRUE(ld.findings.empty());
}

TEST(RecordFields, TimesAtTheEdgesOfTheirClocks) {
  struct UnixCase {
    std::uint32_t raw;
    UtcTimeMeaning want;
  };
  // The 32-bit time is signed, so 0x7FFFFFFF is its last second, in 2038, and the next bit pattern
  // jumps back to 1901. 0xFFFFFFFF is -1, one second before 1970. 951782400 is 11016 whole days,
  // which lands on the leap day of 2000.
  const UnixCase unixCases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0}},
      {0x7FFFFFFF, {2038, 1, 19, 3, 14, 7, 0}},
      {0x80000000, {1901, 12, 13, 20, 45, 52, 0}},
      {0xFFFFFFFF, {1969, 12, 31, 23, 59, 59, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0, 0}},
  };
  for (const UnixCase& c : unixCases) {
    test::LocalHeader l = NewLocal();
    l.name = "n";
    // Five bytes of contents, a flag byte for the modification time alone and the time, which the
    // loop appends lowest byte first.
    l.extra = HexBytes("55 54 05 00 01");
    for (int k = 0; k < 4; ++k) l.extra.push_back(static_cast<std::uint8_t>(c.raw >> (8 * k)));
    ZipWriter w;
    w.Local(l);
    EXPECT_EQ(MeaningOf<UtcTimeMeaning>(DecodeLocal(w.bytes(), 0, std::nullopt), FieldId::TimestampModified), c.want)
        << c.raw;
  }
  // The largest FILETIME, through an NTFS block.
  test::CentralHeader h = NewCentral();
  // Eight FF bytes are 18446744073709551615 steps, whose last seven digits, 9551615, are the
  // fraction. Read as signed it would be -1 and fall before 1601. The creation time of a single
  // step checks that the smallest fraction survives.
  h.extra = HexBytes("0A 00 20 00  00 00 00 00  01 00 18 00  FF FF FF FF FF FF FF FF"
                     "00 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00");
  const RecordDecode d = DecodeCentral(OneCentral(h), 0);
  EXPECT_EQ(MeaningOf<UtcTimeMeaning>(d, FieldId::NtfsModified), (UtcTimeMeaning{60056, 5, 28, 5, 36, 10, 9551615}));
  EXPECT_EQ(MeaningOf<UtcTimeMeaning>(d, FieldId::NtfsCreated), (UtcTimeMeaning{1601, 1, 1, 0, 0, 0, 1}));
}

// A file of several GiB whose bytes are zero except where set, counting what
// is asked of it.
class SparseSource final : public ByteSource {
 public:
  // Takes the file's size and the pieces that are not zero, each with its absolute offset, so
  // gigabytes cost no memory. Where pieces overlap, the later one in the list wins.
  SparseSource(std::uint64_t size, std::vector<std::pair<std::uint64_t, Bytes>> islands)
      : size_(size), islands_(std::move(islands)) {}
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // Has to come before the subtraction below, which would wrap round for an offset past the end.
    if (offset >= size_) return 0;
    // The minimum is taken in 64 bits and narrowed afterwards. Since it is never more than the
    // buffer's size it fits size_t, even where the rest of the file would not.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
    requested += n;
    // Clears the part to be returned first, then lays over it those bytes of each piece that fall
    // inside the range, so a read may begin or end in the middle of a piece.
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), 0);
    for (const auto& [at, b] : islands_) {
      for (std::size_t i = 0; i < b.size(); ++i) {
        if (at + i >= offset && at + i < offset + n) out[at + i - offset] = b[i];
      }
    }
    return n;
  }
  // Adds up the bytes delivered, with reads clipped at the end of the file. It is mutable because
  // reading is const, and public so that a test can reset it between steps.
  mutable std::uint64_t requested = 0;

 private:
  std::uint64_t size_;
  std::vector<std::pair<std::uint64_t, Bytes>> islands_;
};

TEST(RecordFields, DataOfGigabytesIsLocatedNotRead) {
  // A local header with flag bit 3 whose central header gives a ZIP64
  // compressed size of 4.5 GiB: the descriptor lies past 4 GiB.
  constexpr std::uint64_t kCompressed = 4'831'838'208;  // 4.5 GiB
  test::LocalHeader l = NewLocal();
  l.flags = 0x0008;
  l.name = "big.bin";
  l.compressedSize = 0;
  l.uncompressedSize = 0;
  ZipWriter lw;
  lw.Local(l);
  const std::uint64_t dataAt = 30 + 7;
  const std::uint64_t descriptorAt = dataAt + kCompressed;
  // After signature and CRC-32 come the compressed size, 0x120000000 or 4.5 GiB, and the
  // uncompressed size, 0x140000000 or 5 GiB. Both need 8 bytes, which makes the descriptor 24
  // bytes long. The central ZIP64 block below has the same two numbers in the opposite order.
  Bytes descriptor = HexBytes("50 4B 07 08  11 22 33 44  00 00 00 20 01 00 00 00  00 00 00 40 01 00 00 00");
  test::CentralHeader c = NewCentral();
  c.flags = 0x0008;
  c.crc = 0x44332211;
  c.compressedSize = 0xFFFFFFFF;
  c.uncompressedSize = 0xFFFFFFFF;
  c.name = "big.bin";
  c.extra = HexBytes("01 00 10 00  00 00 00 40 01 00 00 00  00 00 00 20 01 00 00 00");
  ZipWriter cw;
  cw.Central(c);
  const std::uint64_t centralAt = descriptorAt + descriptor.size();
  const SparseSource source(centralAt + cw.size(), {{0, lw.bytes()}, {descriptorAt, descriptor}, {centralAt, cw.bytes()}});
  const CentralStep cs = BuildCentralRow(source, centralAt, 1);
  const LocalStep ls = BuildLocalRow(source, 0);
  ASSERT_EQ(cs.status, DecodeStatus::Row);
  ASSERT_EQ(ls.status, DecodeStatus::Row);
  // Building the rows has read from the source as well. The reset makes the limit below apply to
  // decoding the fields alone.
  source.requested = 0;

  const RecordDecode d = DecodeRecordFields(source, ls.row, &cs.row);
  // The limit leaves room for headers and descriptor but not for the data, so decoding that reads
  // through the entry fails here instead of just being slow.
  EXPECT_LT(source.requested, 1024u);
  EXPECT_EQ(d.data, (ByteSpan{dataAt, kCompressed}));
  EXPECT_EQ(MeaningOf<DataMeaning>(d, FieldId::Data), (DataMeaning{DataSizeSource::CentralHeader, false}));
  EXPECT_EQ(d.descriptor, (ByteSpan{descriptorAt, 24}));
  EXPECT_EQ(d.Find(FieldId::DescriptorCompressedSize)->value, kCompressed);
  EXPECT_EQ(d.Find(FieldId::DescriptorUncompressedSize)->value, 0x140000000u);
  EXPECT_TRUE(d.findings.empty()) << d.findings.size();
}

TEST(RecordFields, DataPastTheEndOfTheFileIsAFinding) {
  test::LocalHeader l = NewLocal();
  l.name = "a";
  l.data = test::BytesOf("xyz");
  l.compressedSize = 1000;
  ZipWriter w;
  w.Local(l);
  const RecordDecode d = DecodeLocal(w.bytes(), 0, std::nullopt);
  // The span keeps the size the header claims. Its last byte would be 31 + 1000 - 1 = 1030, while
  // the file has 31 + 3 = 34 bytes.
  EXPECT_EQ(d.data, (ByteSpan{31, 1000}));
  EXPECT_TRUE(MeaningOf<DataMeaning>(d, FieldId::Data).pastEnd);
  ASSERT_EQ(Codes(d), std::vector<std::string>{"data-past-end"});
  EXPECT_EQ(NumberIn(d.findings[0], "end"), 1030u);
  EXPECT_EQ(NumberIn(d.findings[0], "file-size"), 34u);

  // A local ZIP64 block gives the size when the header holds the marker.
  test::LocalHeader z = NewLocal();
  z.name = "a";
  z.compressedSize = 0xFFFFFFFF;
  z.uncompressedSize = 0xFFFFFFFF;
  z.extra = HexBytes("01 00 10 00  03 00 00 00 00 00 00 00  03 00 00 00 00 00 00 00");
  z.data = test::BytesOf("xyz");
  ZipWriter zw;
  zw.Local(z);
  const RecordDecode zd = DecodeLocal(zw.bytes(), 0, std::nullopt);
  // The data starts after 30 bytes of header, 1 of name and 20 of extra field. The marker in the
  // header is not taken as a size: the 3 comes from the local block, and no central header is
  // involved.
  EXPECT_EQ(zd.data, (ByteSpan{51, 3}));
  EXPECT_EQ(MeaningOf<DataMeaning>(zd, FieldId::Data), (DataMeaning{DataSizeSource::LocalZip64, false}));
  EXPECT_TRUE(zd.findings.empty());
}

// Regression: a ZIP64 compressed size of 2^64 - 1 made the data's last byte
// and the descriptor's offset wrap round to the start of the file.
TEST(RecordFields, Zip64SizeNearTwoToThe64DoesNotWrapRound) {
  test::CentralHeader c = NewCentral();
  c.flags = 0x0008;
  c.name = "a";
  c.compressedSize = 0xFFFFFFFF;
  // Eight bytes, since only the compressed size is marked. The local header comes straight after
  // this one, at 46 + 1 + 12 = 59.
  c.extra = HexBytes("01 00 08 00  FF FF FF FF FF FF FF FF");
  c.localHeaderOffset = 46 + 1 + 12;
  ZipWriter w;
  w.Central(c);
  test::LocalHeader l = NewLocal();
  l.flags = 0x0008;
  l.name = "a";
  // The data begins with the descriptor signature on purpose. It starts at 59 + 31 = 90, and
  // adding 2^64 - 1 to that in 64 bits gives 89, so unguarded arithmetic would land at the start
  // of this text instead of far past the end.
  l.data = test::BytesOf("PK\x07\x08 looks like a descriptor");
  l.compressedSize = 0;
  const std::uint64_t localAt = w.Local(l);
  const RecordDecode d = DecodeLocal(w.bytes(), localAt, 0);
  EXPECT_EQ(d.data, (ByteSpan{localAt + 31, UINT64_MAX}));
  EXPECT_FALSE(d.descriptor);
  EXPECT_EQ(d.Find(FieldId::DescriptorCrc32), nullptr);
  ASSERT_EQ(Codes(d), (std::vector<std::string>{"data-past-end", "descriptor-past-end"}));
  // The range stops at the file's last byte; the value says where the data would end.
  EXPECT_EQ(d.findings[0].end, w.size() - 1);
  // The true last byte would be 90 + 2^64 - 2, which does not fit in 64 bits, so the value stays
  // at the largest number instead of wrapping to a small one.
  EXPECT_EQ(NumberIn(d.findings[0], "end"), UINT64_MAX);
}

TEST(RecordFields, EveryKeyAndFindingCodeIsDistinct) {
  std::vector<std::string_view> keys;
  for (int k = 0; k < kFieldIdCount; ++k) keys.push_back(FieldKey(static_cast<FieldId>(k)));
  // adjacent_find compares neighbours only, so equal keys have to be brought together by sorting
  // first.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "unknown"), keys.end());
  for (int k = 0; k < kRecordFindingCount; ++k) {
    const auto f = static_cast<RecordFinding>(k);
    // The round trip proves the codes distinct: if two findings shared one, looking it up could
    // give back only one of them, and the other would fail here.
    EXPECT_EQ(RecordFindingOf(FindingCode(f)), f) << FindingCode(f);
  }
  // A code that belongs to no record finding gives an empty result, not some default finding.
  EXPECT_FALSE(RecordFindingOf("overlapping-records"));
}

}  // namespace
}  // namespace zindrel
