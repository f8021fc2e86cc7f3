/*
 * Decodes one ZIP header row, central or local, into a flat list of fields with offsets, declared
 * widths, the bytes present and their meanings, and collects findings about what is cut short,
 * inconsistent or unusual. DecodeRecordFields runs Decode and then clips the findings to the file;
 * Decode takes the fixed part, name, extra field and comment in turn, and for a local header goes
 * on to the data and its descriptor. The Decoder class appends fields and findings to one
 * RecordDecode, and its BlockReader steps through the data of a single extra block. Declared
 * lengths and bytes really present are kept apart throughout, so a truncated file still shows what
 * the header promised. RecordFindings gives findings alone and takes a shorter path for plain
 * records. The public tables translate ids, methods and findings into kinds, keys and severities.
 */
#include "analysis/RecordFields.h"

#include "analysis/Zip64Values.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "analysis/Mismatch.h"
#include "analysis/TextDecode.h"
#include "analysis/Zip64Values.h"
#include "analysis/ZipRecords.h"


namespace zindrel {

namespace {

// Extra-field block ids, and values that mark the alignment and AES blocks.
constexpr std::uint16_t kNtfsId = 0x000A;
constexpr std::uint16_t kTimestampId = 0x5455;
constexpr std::uint16_t kUnixId = 0x7875;
constexpr std::uint16_t kUnicodePathId = 0x7075;
constexpr std::uint16_t kUnicodeCommentId = 0x6375;
constexpr std::uint16_t kAlignmentId = 0xA220;
constexpr std::uint16_t kAesId = 0x9901;
// Compared with the block's first two bytes read as a little-endian number; a different value is
// shown as a signature that does not match, and decoding goes on.
constexpr std::uint16_t kAlignmentSignature = 0xA028;
// The file holds 'A' (0x41) and then 'E' (0x45), which read little-endian gives 0x4541.
constexpr std::uint16_t kAesVendorAe = 0x4541;  // "AE" as stored
constexpr std::uint16_t kNtfsTimesTag = 1;
// The host code in the high byte of version-made-by; only with this value are the upper 16 bits of
// the external attributes read as a Unix mode.
constexpr std::uint8_t kUnixHost = 3;

using ByteVec = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// Up to n bytes at offset: fewer when the file ends first.
// The part of buf (which starts at relative 0) that covers [at, at + n).
View Slice(View buf, std::uint64_t at, std::uint64_t n) {
  // This test comes first because buf.size() - at would wrap for an offset past the end. The
  // length is then cut to what is there: with 10 bytes, at 8 and n 4 the result is 2 bytes long.
  // The minimum is taken in 64 bits, before the cast to size_t.
  if (at >= buf.size()) return {};
  return buf.subspan(static_cast<std::size_t>(at),
                     static_cast<std::size_t>(std::min<std::uint64_t>(n, buf.size() - at)));
}

// The last byte of [first, first + size), size > 0. A ZIP64 size may be any
// 64-bit value, so a sum past the end of the address space stops there.
std::uint64_t LastByte(std::uint64_t first, std::uint64_t size) {
  // Comparing size - 1 with the room above first avoids the overflowing sum itself. For first 100
  // and size 4 the result is 103, an inclusive end.
  return size - 1 > UINT64_MAX - first ? UINT64_MAX : first + (size - 1);
}

// The view must be exactly width bytes long. A value cut off by the end of the file therefore
// comes back unset, not as a smaller number made from the bytes that remain.
std::optional<std::uint64_t> LittleEndian(View b, std::uint64_t width) {
  if (width == 0 || width > 8 || b.size() != width) return std::nullopt;
  std::uint64_t v = 0;
  // Goes from the most significant byte at the end down to index 0; the test happens before the
  // decrement, so the unsigned index ends the loop correctly. The bytes 34 12 give 0x1234.
  for (std::size_t i = b.size(); i-- > 0;) v = v << 8 | b[i];
  return v;
}

// --- Text ------------------------------------------------------------------

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Valid characters keep their own bytes, and each sequence that does not decode becomes one U+FFFD
// and adds one to the count. The loop moves on by c.length, so Utf8At has to give at least 1 even
// for bytes it rejects, or the loop would not end.
DecodedText DecodeUtf8(View b) {
  DecodedText t;
  for (std::size_t i = 0; i < b.size();) {
    const CodePoint c = Utf8At(b.data() + i, b.size() - i);
    if (c.cp == kNoCharacter) {
      t.text += kReplacement;
      ++t.undecodable;
    } else {
      t.text.append(reinterpret_cast<const char*>(b.data() + i), c.length);
    }
    i += c.length;
  }
  return t;
}

// The same walk as DecodeUtf8, except that a decoded character has to be written anew as UTF-8,
// since its GBK bytes cannot be copied into the text.
DecodedText DecodeGbk(View b) {
  DecodedText t;
  for (std::size_t i = 0; i < b.size();) {
    const CodePoint c = GbkAt(b.data() + i, b.size() - i);
    if (c.cp == kNoCharacter) {
      t.text += kReplacement;
      ++t.undecodable;
    } else {
      AppendUtf8(t.text, c.cp);
    }
    i += c.length;
  }
  return t;
}

// Printable ASCII only: a name every code page reads alike.
bool PlainAscii(View b) {
  // An empty view counts as plain ASCII, since all_of holds for no elements. Block relies on this
  // test before it compares a header name with its Unicode path.
  return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// Valid UTF-8 as it is, control characters and bytes that do not decode as
// \xNN, so that a finding's text cannot steer a terminal.
std::string Printable(View b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < b.size();) {
    const CodePoint c = Utf8At(b.data() + i, b.size() - i);
    if (c.cp == kNoCharacter || c.cp < 0x20 || c.cp == 0x7F) {
      // Each byte of a rejected or control sequence is escaped by itself, so an escape character
      // appears as \x1B and the original byte values stay readable.
      for (std::size_t k = 0; k < c.length; ++k) {
        out += "\\x";
        out.push_back(kDigits[b[i + k] >> 4]);
        out.push_back(kDigits[b[i + k] & 0x0F]);
      }
    } else {
      out.append(reinterpret_cast<const char*>(b.data() + i), c.length);
    }
    i += c.length;
  }
  return out;
}

// --- Times ------------------------------------------------------------------

bool LeapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// month must be 1 to 12, as it indexes the table. DosDate checks the month before it calls this,
// and UtcFrom1601 stops within December.
unsigned DaysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// The hour is in bits 15 to 11, the minute in bits 10 to 5, and half the seconds in bits 4 to 0.
// 0x6B5D gives 13, 26 and 29 * 2 = 58, so 13:26:58. Each field can hold more than a clock shows,
// the seconds up to 62, so each gets its own validity flag and the raw reading is kept.
DosTimeMeaning DosTime(std::uint16_t v) {
  DosTimeMeaning t;
  t.hour = static_cast<std::uint8_t>(v >> 11);
  t.minute = static_cast<std::uint8_t>(v >> 5 & 0x3F);
  t.second = static_cast<std::uint8_t>((v & 0x1F) * 2);
  t.hourValid = t.hour < 24;
  t.minuteValid = t.minute < 60;
  t.secondValid = t.second < 60;
  return t;
}

// Bits 15 to 9 count years from 1980, which gives 1980 to 2107; the month is in bits 8 to 5 and
// the day in bits 4 to 0. 0x5A8F gives 45, 4 and 15, so 2025-04-15. A stored zero has month 0 and
// day 0, and both are invalid.
DosDateMeaning DosDate(std::uint16_t v) {
  DosDateMeaning d;
  d.year = static_cast<std::uint16_t>(1980 + (v >> 9));
  d.month = static_cast<std::uint8_t>(v >> 5 & 0x0F);
  d.day = static_cast<std::uint8_t>(v & 0x1F);
  d.monthValid = d.month >= 1 && d.month <= 12;
  // The days of the month are looked up only for a valid month, since month 0 or 15 would index
  // outside the table. With a bad month the day only has to be at least 1.
  d.dayValid = d.day >= 1 && (!d.monthValid || d.day <= DaysInMonth(d.year, d.month));
  return d;
}

// Seconds counted from 1601-01-01 00:00 UTC, the start of a 400-year cycle
// of the Gregorian calendar, which is what makes the cycle step below exact.
UtcTimeMeaning UtcFrom1601(std::uint64_t seconds, std::uint32_t ticks) {
  // 400 * 365 days plus 97 leap days.
  constexpr std::uint64_t kDaysPer400Years = 146097;
  UtcTimeMeaning t;
  t.ticks = ticks;
  std::uint64_t days = seconds / 86400;
  const std::uint64_t rest = seconds % 86400;
  t.hour = static_cast<std::uint8_t>(rest / 3600);
  t.minute = static_cast<std::uint8_t>(rest / 60 % 60);
  t.second = static_cast<std::uint8_t>(rest % 60);
  // Whole 400-year cycles are skipped by division, so the loop below runs through fewer than 400
  // years however large the input is. A 64-bit FILETIME reaches tens of thousands of years ahead,
  // which is also why the year is a signed 64-bit number.
  std::int64_t year = 1601 + 400 * static_cast<std::int64_t>(days / kDaysPer400Years);
  days %= kDaysPer400Years;
  // days is the zero-based day within the cycle and becomes the zero-based day within the year.
  // For 134774 days since 1601 the loop takes off 369 years and leaves 0, which is 1970-01-01.
  for (;;) {
    const unsigned length = LeapYear(year) ? 366 : 365;
    if (days < length) break;
    days -= length;
    ++year;
  }
  // days is now less than the length of the year, so the month loop ends at December at the latest
  // and never asks DaysInMonth for month 13. The day is still zero-based until the 1 is added
  // below.
  unsigned month = 1;
  while (days >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
  t.year = year;
  t.month = static_cast<std::uint8_t>(month);
  t.day = static_cast<std::uint8_t>(days + 1);
  return t;
}

// A FILETIME: 100-nanosecond ticks since 1601-01-01 UTC.
UtcTimeMeaning FromFileTime(std::uint64_t ft) {
  // The quotient is whole seconds; the remainder, below 10,000,000, is kept as ticks so that no
  // precision is lost.
  return UtcFrom1601(ft / 10'000'000, static_cast<std::uint32_t>(ft % 10'000'000));
}

// 0x5455 times are signed, as the Unix time_t its writers copied them from,
// so 0x80000000 is in 1901, not in 2038.
UtcTimeMeaning FromUnixTime(std::uint32_t raw) {
  // The 134774 days from 1601 to 1970 times 86400 seconds. The lowest signed 32-bit time,
  // -2,147,483,648, still gives a positive sum, so the cast to unsigned below cannot wrap.
  constexpr std::int64_t kUnixEpochFrom1601 = 11'644'473'600;
  const auto secs = static_cast<std::int64_t>(static_cast<std::int32_t>(raw));
  return UtcFrom1601(static_cast<std::uint64_t>(secs + kUnixEpochFrom1601), 0);
}

// --- Fixed-part meanings ------------------------------------------------------

VersionMeaning Version(std::uint16_t v) {
  // The high byte is the host and the low byte is ten times the major version plus the minor one:
  // 0x0314 is host 3 and version 2.0, and a low byte of 45 is 4.5.
  VersionMeaning m;
  m.hostByte = static_cast<std::uint8_t>(v >> 8);
  // The cast needs HostSystem's enumerators to carry the host codes 0 to 19 as their numbers.
  // Higher codes become Unknown, while hostByte still keeps the raw value.
  m.host = m.hostByte <= 19 ? static_cast<HostSystem>(m.hostByte) : HostSystem::Unknown;
  m.major = static_cast<std::uint8_t>((v & 0xFF) / 10);
  m.minor = static_cast<std::uint8_t>((v & 0xFF) % 10);
  return m;
}

// Flag bits 1 and 2 mean something only together with the method: for 6 they choose dictionary
// size and tree count separately, for 8 and 9 they form one of four levels, and for 14 only bit 1
// is read. Other methods give None even when the bits are set.
CompressionOption OptionOf(std::uint16_t flags, std::uint16_t method) {
  const bool bit1 = (flags & 2) != 0;
  const bool bit2 = (flags & 4) != 0;
  switch (method) {
    case 6:
      if (bit1) return bit2 ? CompressionOption::Implode8kDictionary3Trees : CompressionOption::Implode8kDictionary2Trees;
      return bit2 ? CompressionOption::Implode4kDictionary3Trees : CompressionOption::Implode4kDictionary2Trees;
    case 8:
    case 9:
      if (bit2) return bit1 ? CompressionOption::DeflateSuperFast : CompressionOption::DeflateFast;
      return bit1 ? CompressionOption::DeflateMaximum : CompressionOption::DeflateNormal;
    case 14: return bit1 ? CompressionOption::LzmaEndMarker : CompressionOption::LzmaNoEndMarker;
    default: return CompressionOption::None;
  }
}

FlagsMeaning Flags(std::uint16_t flags, std::uint16_t method) {
  FlagsMeaning m;
  // Collects the set bits in ascending order: 0x0808 gives 3 and 11.
  for (std::uint8_t bit = 0; bit < 16; ++bit) {
    if ((flags >> bit & 1) != 0) m.setBits.push_back(bit);
  }
  m.option = OptionOf(flags, method);
  return m;
}

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when a file type is added. The last return serves values outside the enumeration.
char TypeLetter(UnixFileType t) {
  switch (t) {
    case UnixFileType::Fifo: return 'p';
    case UnixFileType::CharDevice: return 'c';
    case UnixFileType::Directory: return 'd';
    case UnixFileType::BlockDevice: return 'b';
    case UnixFileType::Regular: return '-';
    case UnixFileType::Symlink: return 'l';
    case UnixFileType::Socket: return 's';
    case UnixFileType::None:
    case UnixFileType::Unknown: return '?';
  }
  return '?';
}

// The mask keeps the four type bits of a Unix mode: 0100644 gives 0100000, a regular file. A mode
// with no type bits at all is None, which is kept apart from a type code that is not known.
UnixFileType TypeOfMode(std::uint32_t mode) {
  switch (mode & 0170000) {
    case 0: return UnixFileType::None;
    case 0010000: return UnixFileType::Fifo;
    case 0020000: return UnixFileType::CharDevice;
    case 0040000: return UnixFileType::Directory;
    case 0060000: return UnixFileType::BlockDevice;
    case 0100000: return UnixFileType::Regular;
    case 0120000: return UnixFileType::Symlink;
    case 0140000: return UnixFileType::Socket;
    default: return UnixFileType::Unknown;
  }
}

// "drwxr-sr-t" style: the set-id and sticky bits show in the execute places.
std::string ModeText(std::uint32_t mode, UnixFileType type) {
  // Builds ten characters: the type letter, then three each for owner, group and others. 0104755
  // for a regular file gives -rwsr-xr-x.
  std::string s(1, TypeLetter(type));
  static constexpr char kRwx[] = "rwx";
  for (int who = 0; who < 3; ++who) {
    // Shifts by 6, 3 and 0, so the loop takes the owner's three bits first, then the group's, then
    // the others'.
    const std::uint32_t bits = mode >> (6 - 3 * who) & 7;
    for (int k = 0; k < 2; ++k) s.push_back((bits & (4 >> k)) != 0 ? kRwx[k] : '-');
    const bool exec = (bits & 1) != 0;
    // 04000 shifted right by who gives 04000, 02000 and 01000, the special bit that belongs to
    // each group of three.
    const bool special = (mode & (04000 >> who)) != 0;  // setuid, setgid, sticky
    if (special) {
      // The special bit hides the execute bit's place, so the case of the letter tells about
      // execution: lower case when it is set, upper case when it is not. 0101644 ends in T.
      s.push_back(who == 2 ? (exec ? 't' : 'T') : (exec ? 's' : 'S'));
    } else {
      s.push_back(exec ? 'x' : '-');
    }
  }
  return s;
}

// The low six bits are read as DOS attributes for every host, and the cast needs DosAttribute's
// values to equal the bit numbers. The mode is added only for the Unix host: 0x81A40000 holds
// 0x81A4, which is 0100644 in octal.
ExternalAttributesMeaning ExternalAttributes(std::uint32_t v, std::uint8_t host) {
  ExternalAttributesMeaning m;
  for (std::uint8_t bit = 0; bit <= 5; ++bit) {
    if ((v >> bit & 1) != 0) m.dos.push_back(static_cast<DosAttribute>(bit));
  }
  if (host == kUnixHost) {
    m.unix = true;
    m.mode = v >> 16;
    m.type = TypeOfMode(m.mode);
    m.modeText = ModeText(m.mode, m.type);
  }
  return m;
}

// --- The decoder ----------------------------------------------------------------

struct Zip64Wants {
  // Which values a ZIP64 block is expected to hold. Decode sets these from the header's fixed
  // fields, and Block reads the wanted values in this same order.
  bool uncompressed = false, compressed = false, offset = false, disk = false;
};

// Appends fields and findings to the caller's RecordDecode in the order in which they are decoded.
// It holds references only, so the byte source and the output must outlive it.
class Decoder {
 public:
  Decoder(const ByteSource& bytes, RecordDecode& out) : bytes_(bytes), out_(out) {}

  // The value stays unset when avail is shorter than width, or when the width is 0 or more than 8;
  // the field with its raw bytes is added all the same. The reference returned points into a
  // vector and is valid only until the next field is added.
  RecordField& AddNumber(FieldId id, std::uint64_t offset, std::uint64_t width, View avail,
                      FieldMeaning meaning = NoMeaning{}) {
    RecordField& f = AddBytes(id, offset, width, avail, std::move(meaning));
    f.value = LittleEndian(avail, width);
    return f;
  }

  // width is what the record declares and raw is what could be read, so a raw shorter than width
  // marks a field that the file cuts off. The reference ends with the next append, as for
  // AddNumber.
  RecordField& AddBytes(FieldId id, std::uint64_t offset, std::uint64_t width, View avail,
                     FieldMeaning meaning = NoMeaning{}) {
    RecordField f;
    f.id = id;
    f.offset = offset;
    f.width = width;
    f.raw.assign(avail.begin(), avail.end());
    f.meaning = std::move(meaning);
    out_.fields.push_back(std::move(f));
    return out_.fields.back();
  }

  // A finding over [first, first + size), or over no bytes when size is 0.
  void Report(RecordFinding what, std::uint64_t first, std::uint64_t size, std::vector<FindingValue> values) {
    // The end is the last byte itself, not one past it: 4 bytes at 100 give 100 to 103. The range
    // may run past the end of the file here; it is clipped after the decode.
    Finding f;
    f.code = FindingCode(what);
    f.severity = SeverityOf(what);
    if (size != 0) {
      f.start = first;
      f.end = LastByte(first, size);
    }
    f.values = std::move(values);
    out_.findings.push_back(std::move(f));
  }

  // Name or comment: declared n bytes at offset, of which `got` are there.
  void Text(FieldId id, std::uint64_t offset, std::uint64_t n, View got, bool utf8, RecordFinding pastEnd) {
    // Both decodings are made whatever the flag says, since a header can claim UTF-8 wrongly or
    // leave the flag out. flaggedUtf8 only records the claim.
    NameMeaning m;
    m.utf8 = DecodeUtf8(got);
    m.gbk = DecodeGbk(got);
    m.flaggedUtf8 = utf8;
    // got must not be longer than n, or this unsigned difference would wrap; the callers cap the
    // name and read at most the declared comment length. It also has to be set before m is moved
    // into the field.
    m.missing = n - got.size();
    AddBytes(id, offset, n, got, std::move(m));
    if (got.size() < n) {
      Report(pastEnd, offset, n, {{"declared", n}, {"available", got.size()}});
    }
  }

  // The extra field at offset, declared n bytes long. Returns nothing; the
  // ZIP64 values it finds are in the fields it adds.
  void Extra(std::uint64_t offset, std::uint64_t n, const Zip64Wants& wants, bool central,
             std::optional<View> name, std::optional<View> comment) {
    // Three lengths matter in this walk: n as declared, buf.size() as read, and left as what the
    // declaration still allows. Blocks are judged against the declared length, while the slices
    // give only bytes that exist. A file that ends early is reported once here, so the loop later
    // stops without another finding for it.
    const ByteVec buf = ReadUpTo(bytes_, offset, n);
    if (buf.size() < n) {
      Report(RecordFinding::ExtraPastEnd, offset, n, {{"declared", n}, {"available", buf.size()}});
    }
    const View all(buf);
    // Each id with where its first block starts.
    std::vector<std::pair<std::uint16_t, std::uint64_t>> seen;
    std::uint64_t pos = 0;
    while (pos < buf.size()) {
      // Counted from n and not from buf.size(), so that a block cut off by the end of the file is
      // not mistaken for one that overruns the extra field.
      const std::uint64_t left = n - pos;
      const std::uint64_t at = offset + pos;
      // Aligners fill the field up with zero bytes after the last block, as
      // many as the alignment takes; readers skip them.
      const View rest = Slice(all, pos, left);
      // All declared bytes that remain must be present and zero. The test comes before the others
      // because four zero bytes would otherwise read as a block with id 0 and size 0, and one to
      // three zero bytes would be reported as a stray tail.
      if (rest.size() == left && std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; })) {
        AddBytes(FieldId::ExtraTail, at, left, rest);
        Report(RecordFinding::ExtraFieldPadding, at, left, {{"length", left}});
        return;
      }
      // A block header takes four bytes, two for the id and two for the size, so fewer cannot
      // start another block.
      if (left < 4) {
        AddBytes(FieldId::ExtraTail, at, left, Slice(all, pos, left));
        Report(RecordFinding::ExtraFieldTail, at, left, {{"available", left}});
        return;
      }
      const View head = Slice(all, pos, 4);
      const View idBytes = Slice(head, 0, 2);
      // Unset when the file ends after the first byte of the id; the kind is then Unknown and the
      // walk stops a few lines below.
      const std::optional<std::uint64_t> idValue = LittleEndian(idBytes, 2);
      AddNumber(FieldId::ExtraBlockId, at, 2, idBytes,
                ExtraBlockMeaning{idValue ? ExtraBlockKindOf(static_cast<std::uint16_t>(*idValue))
                                          : ExtraBlockKind::Unknown});
      AddNumber(FieldId::ExtraBlockSize, at + 2, 2, Slice(head, 2, 2));
      if (head.size() < 4) return;  // the file ends inside the block header
      // Reading the id without a check is valid here, because a head of four bytes implies both id
      // bytes.
      const auto id = static_cast<std::uint16_t>(*idValue);
      const std::uint64_t size = Le16(head.data() + 2);
      const std::uint64_t dataAt = pos + 4;
      // The block claims more than the extra field has left. With 10 bytes left and a declared
      // size of 20, 6 bytes are shown as data. The walk has to stop, since the place where a next
      // block would start cannot be known.
      if (size > left - 4) {
        AddBytes(FieldId::ExtraBlockData, offset + dataAt, left - 4, Slice(all, dataAt, left - 4));
        Report(RecordFinding::ExtraBlockOverruns, at, left,
               {{"id", id}, {"declared", size}, {"available", left - 4}});
        return;
      }
      const View data = Slice(all, dataAt, size);
      if (data.size() < size) {
        // The file ends inside the block: show what is there, decode nothing.
        AddBytes(FieldId::ExtraBlockData, offset + dataAt, size, data);
        return;
      }
      // Keeps only the first place of each id, so a third block with the same id also refers to
      // the first one. A repeated block is still decoded below, and both sets of fields appear.
      const auto earlier = std::find_if(seen.begin(), seen.end(), [id](const auto& e) { return e.first == id; });
      if (earlier != seen.end()) {
        // The 4 added to the size covers the block's id and size, so that the finding marks the
        // whole block.
        Report(RecordFinding::ExtraBlockRepeated, at, size + 4, {{"id", id}, {"first", earlier->second}});
      } else {
        seen.emplace_back(id, at);
      }
      Block(id, offset + dataAt, data, wants, central, name, comment);
      // dataAt is already 4 past pos, so even an empty block moves the walk forward and the loop
      // ends.
      pos = dataAt + size;
    }
  }

 private:
  // Walks one block's data, adding a field per value, then accounts for
  // whatever it did not decode.
  class BlockReader {
   public:
    BlockReader(Decoder& d, std::uint16_t id, std::uint64_t base, View data)
        : d_(d), id_(id), base_(base), data_(data) {}

    // pos_ moves only after Need has agreed, so it never exceeds the size of the data and the
    // subtraction cannot wrap.
    bool Has(std::size_t n) const { return data_.size() - pos_ >= n; }
    std::size_t left() const { return data_.size() - pos_; }

    // The next width bytes as a number; unset (and the block short) when
    // they are not there.
    std::optional<std::uint64_t> Number(FieldId id, std::size_t width, FieldMeaning meaning = NoMeaning{}) {
      // When the bytes are missing, no field is added; Finish later shows the bytes that remain as
      // undecoded.
      if (!Need(width)) return std::nullopt;
      RecordField& f = d_.AddNumber(id, base_ + pos_, width, data_.subspan(pos_, width), std::move(meaning));
      pos_ += width;
      // A field of more than 8 bytes, or of none, has no value. Returning 0 for it keeps unset
      // reserved for one case, a block that is too short, which the callers test for.
      return f.value ? f.value : std::optional<std::uint64_t>(0);
    }
    // Like Number, with the meaning made from the value.
    template <typename MakeMeaning>
    std::optional<std::uint64_t> NumberWith(FieldId id, std::size_t width, MakeMeaning make) {
      if (!Need(width)) return std::nullopt;
      const View b = data_.subspan(pos_, width);
      // Read before the field is added, because the meaning passed to AddNumber is made from it.
      const std::uint64_t v = LittleEndian(b, width).value_or(0);
      d_.AddNumber(id, base_ + pos_, width, b, make(v));
      pos_ += width;
      return v;
    }
    View Run(FieldId id, std::size_t width, FieldMeaning meaning = NoMeaning{}) {
      // A width of 0 succeeds and adds an empty field, so an empty result alone does not tell
      // whether the bytes were missing.
      if (!Need(width)) return {};
      const View b = data_.subspan(pos_, width);
      d_.AddBytes(id, base_ + pos_, width, b, std::move(meaning));
      pos_ += width;
      return b;
    }

    // long_ is what bytes past the contents are: mostly a note, since
    // readers skip them.
    void Finish(RecordFinding long_ = RecordFinding::ExtraBlockLong) {
      // Adds the undecoded bytes as a field and makes at most one finding, with a short block
      // taking precedence over a long one. A timestamp block of 3 bytes whose flags promise a
      // modification time decodes 1 byte, shows 2 as the rest and reports 5 needed and 3
      // available.
      const std::size_t decoded = pos_;
      if (pos_ < data_.size()) {
        d_.AddBytes(FieldId::ExtraBlockRest, base_ + pos_, left(), data_.subspan(pos_));
      }
      if (needed_ != 0) {
        // base_ is the start of the data, so going back 4 bytes includes the block's id and size
        // in the range.
        d_.Report(RecordFinding::ExtraBlockShort, base_ - 4, data_.size() + 4,
                  {{"id", id_}, {"needed", needed_}, {"available", data_.size()}});
      } else if (decoded < data_.size()) {
        d_.Report(long_, base_ + decoded, data_.size() - decoded,
                  {{"id", id_}, {"decoded", decoded}, {"declared", data_.size()}});
      }
    }

   private:
    // The first failure is final: later and smaller reads fail too. Otherwise a short value after
    // a missing one would be taken from bytes that belong to the missing one. needed_ keeps the
    // length the block would have needed up to that value.
    bool Need(std::size_t n) {
      if (needed_ != 0) return false;
      if (Has(n)) return true;
      needed_ = pos_ + n;
      return false;
    }

    Decoder& d_;
    std::uint16_t id_;
    std::uint64_t base_;  // absolute offset of data_[0]
    View data_;
    std::size_t pos_ = 0;
    std::size_t needed_ = 0;  // set once a value did not fit
  };

  // name and comment are what the Unicode blocks' CRC-32 covers; unset when
  // not all of it could be read.
  void Block(std::uint16_t id, std::uint64_t base, View data, const Zip64Wants& wants, bool central,
             std::optional<View> name, std::optional<View> comment) {
    // Cases that break end in the common Finish at the bottom. The ZIP64 case and the default
    // return instead: the first has already called Finish with its own finding, and the second has
    // shown all of the data itself.
    BlockReader r(*this, id, base, data);
    switch (id) {
      case kZip64ExtraId:
        // Only the values whose fixed-size field holds the marker are
        // here, always in this order.
        if (wants.uncompressed) r.Number(FieldId::Zip64UncompressedSize, 8);
        if (wants.compressed) r.Number(FieldId::Zip64CompressedSize, 8);
        if (wants.offset) r.Number(FieldId::Zip64LocalHeaderOffset, 8);
        // The disk number takes 4 bytes where the others take 8, so a block with all four values
        // is 8 + 8 + 8 + 4 = 28 bytes long.
        if (wants.disk) r.Number(FieldId::Zip64DiskStart, 4);
        // A central block holds exactly the saturated fields' values. More
        // bytes are read by a reader that takes the values by position as
        // other fields' values: it finds another size or offset than we do.
        r.Finish(central ? RecordFinding::Zip64BlockLong : RecordFinding::ExtraBlockLong);
        return;
      case kNtfsId:
        r.Number(FieldId::NtfsReserved, 4);
        // After four reserved bytes the block is a list of tags, each with a two-byte id, a
        // two-byte size and its data. Every turn uses at least those four bytes or breaks; when
        // the reserved bytes were already missing, the tag comes back unset and the loop ends.
        while (r.left() > 0) {
          const auto tag = r.Number(FieldId::NtfsTag, 2);
          const auto size = r.Number(FieldId::NtfsTagSize, 2);
          if (!tag || !size) break;
          std::uint64_t tagLeft = *size;
          // A tag that claims more than the block holds. The Run below is meant to fail, so that
          // needed_ is set and Finish reports the block as short.
          if (tagLeft > r.left()) {
            r.Run(FieldId::NtfsTagData, static_cast<std::size_t>(tagLeft));  // marks the block short
            break;
          }
          if (*tag == kNtfsTimesTag) {
            // The three times come in this order with 8 bytes each. A tag of 24 bytes gives all
            // three, and one of 16 bytes gives only the first two.
            for (FieldId t : {FieldId::NtfsModified, FieldId::NtfsAccessed, FieldId::NtfsCreated}) {
              if (tagLeft < 8) break;
              r.NumberWith(t, 8, [](std::uint64_t v) { return FromFileTime(v); });
              tagLeft -= 8;
            }
          }
          // Holds either all the data of a tag that is not decoded or what is left behind the
          // times: a times tag of 28 bytes leaves 4 here. Reading it keeps the next tag aligned.
          if (tagLeft > 0) r.Run(FieldId::NtfsTagData, static_cast<std::size_t>(tagLeft));
        }
        break;
      case kTimestampId: {
        const auto flags = r.NumberWith(FieldId::TimestampFlags, 1, [](std::uint64_t v) {
          return TimestampFlagsMeaning{(v & 1) != 0, (v & 2) != 0, (v & 4) != 0};
        });
        if (!flags) break;
        // The central copy of this block carries the modification time only,
        // whatever its flags say about the local one.
        const FieldId times[] = {FieldId::TimestampModified, FieldId::TimestampAccessed, FieldId::TimestampCreated};
        for (int k = 0; k < (central ? 1 : 3); ++k) {
          // A time whose bit is clear takes no room in the block, so it is skipped without moving
          // on. Flags of 3 in a local header mean 1 + 4 + 4 = 9 bytes.
          if ((*flags >> k & 1) == 0) continue;
          r.NumberWith(times[k], 4, [](std::uint64_t v) { return FromUnixTime(static_cast<std::uint32_t>(v)); });
        }
        break;
      }
      case kUnixId: {
        r.Number(FieldId::UnixVersion, 1);
        // The block states the size of each identifier itself. With 4-byte identifiers it is 1 + 1
        // + 4 + 1 + 4 = 11 bytes long.
        const auto uidSize = r.Number(FieldId::UnixUidSize, 1);
        if (!uidSize) break;
        // Identifiers of more than 8 bytes have bytes but no value.
        r.Number(FieldId::UnixUid, static_cast<std::size_t>(*uidSize));
        const auto gidSize = r.Number(FieldId::UnixGidSize, 1);
        if (!gidSize) break;
        r.Number(FieldId::UnixGid, static_cast<std::size_t>(*gidSize));
        break;
      }
      case kUnicodePathId:
      case kUnicodeCommentId: {
        const bool path = id == kUnicodePathId;
        const auto version = r.Number(path ? FieldId::UnicodePathVersion : FieldId::UnicodeCommentVersion, 1);
        const std::optional<View> covered = path ? name : comment;
        std::optional<std::uint64_t> stored;
        // Kept outside the lambda because the checks below compare it with the stored value again.
        // It means something only when covered is set.
        std::uint32_t computed = 0;
        stored = r.NumberWith(path ? FieldId::UnicodePathCrc32 : FieldId::UnicodeCommentCrc32, 4,
                              [&](std::uint64_t v) {
                                CrcCheckMeaning m;
                                if (covered) {
                                  computed = Crc32Of(*covered);
                                  m.checked = true;
                                  m.computed = computed;
                                  m.matches = computed == v;
                                }
                                return m;
                              });
        // A stored CRC-32 also proves that the version byte was read, since a failed read makes
        // all later ones fail. That is why version can be used below without a check.
        if (!stored) break;
        // Without all the covered bytes there is nothing to compare, so the field says that it was
        // not checked and no mismatch is reported.
        if (covered && computed != *stored) {
          Report(RecordFinding::UnicodeCrcMismatch, base - 4, data.size() + 4,
                 {{"id", id}, {"stored", *stored}, {"computed", computed}});
        }
        // The text has no length of its own: it is everything after the version byte and the four
        // CRC bytes. Finish therefore finds nothing left over in this block.
        const std::size_t textLen = r.left();
        const View textBytes = data.subspan(data.size() - textLen);
        DecodedText text = DecodeUtf8(textBytes);
        // Copied now because text is moved into the field on the next line, while the count is
        // still needed for the finding.
        const std::uint32_t undecodable = text.undecodable;
        r.Run(path ? FieldId::UnicodePath : FieldId::UnicodeComment, textLen, std::move(text));
        // Readers take the block only at version 1 with a CRC-32 that fits:
        // otherwise they fall back on the header's own bytes.
        if (*version != 1) {
          Report(RecordFinding::UnicodeVersion, base - 4, data.size() + 4, {{"id", id}, {"version", *version}});
        } else if (undecodable != 0) {
          Report(RecordFinding::UnicodeNotUtf8, base - 4, data.size() + 4, {{"id", id}, {"undecodable", undecodable}});
        } else if (path && covered && computed == *stored && PlainAscii(*covered) &&
                   !std::equal(covered->begin(), covered->end(), textBytes.begin(), textBytes.end())) {
          // A name no code page can change, and yet another name here:
          // readers that honour the block extract another file than those
          // that do not.
          Report(RecordFinding::UnicodePathDiffers, base - 4, data.size() + 4,
                 {{"unicode_path", Printable(textBytes)}, {"header_name", Printable(*covered)}});
        }
        break;
      }
      case kAlignmentId:
        r.NumberWith(FieldId::AlignmentSignature, 2,
                     [](std::uint64_t v) { return SignatureMeaning{v == kAlignmentSignature}; });
        // After the signature and the value, any remaining bytes are padding, so no length above
        // four counts as too long.
        if (!r.Number(FieldId::AlignmentValue, 2)) break;
        if (r.left() > 0) r.Run(FieldId::AlignmentPadding, r.left());
        break;
      case kAesId:
        r.NumberWith(FieldId::AesVendorVersion, 2, [](std::uint64_t v) {
          return AesVersionMeaning{v == 1 ? AesVendorVersion::Ae1 : v == 2 ? AesVendorVersion::Ae2 : AesVendorVersion::Unknown};
        });
        r.NumberWith(FieldId::AesVendorId, 2, [](std::uint64_t v) { return SignatureMeaning{v == kAesVendorAe}; });
        r.NumberWith(FieldId::AesStrength, 1, [](std::uint64_t v) {
          // Strengths 1, 2 and 3 give 128, 192 and 256 bits; 0 stands for any other value.
          return AesStrengthMeaning{static_cast<std::uint16_t>(v >= 1 && v <= 3 ? 64 + 64 * v : 0)};
        });
        // An AES entry has 99 as the method in its header, so the method that really compressed
        // the data is found here.
        r.NumberWith(FieldId::AesMethod, 2,
                     [](std::uint64_t v) { return MethodMeaning{MethodOf(static_cast<std::uint16_t>(v))}; });
        break;
      default:
        // A block that is not decoded is shown whole, and an empty one adds no data field after
        // its id and size.
        if (!data.empty()) AddBytes(FieldId::ExtraBlockData, base, data.size(), data);
        return;
    }
    r.Finish();
  }

  const ByteSource& bytes_;
  RecordDecode& out_;
};

// One entry of a header's fixed part, with the offset counted from the start of the header.
struct FixedField {
  FieldId id;
  std::uint8_t offset;
  std::uint8_t width;
};

// The entries follow each other without gaps and end at 42 + 4 = 46, the length of the fixed part.
// Decode adds the fields in this order.
constexpr FixedField kCentralFields[] = {
    {FieldId::Signature, 0, 4},          {FieldId::VersionMadeBy, 4, 2},
    {FieldId::VersionNeeded, 6, 2},      {FieldId::Flags, 8, 2},
    {FieldId::Method, 10, 2},            {FieldId::ModTime, 12, 2},
    {FieldId::ModDate, 14, 2},           {FieldId::Crc32, 16, 4},
    {FieldId::CompressedSize, 20, 4},    {FieldId::UncompressedSize, 24, 4},
    {FieldId::NameLength, 28, 2},        {FieldId::ExtraLength, 30, 2},
    {FieldId::CommentLength, 32, 2},     {FieldId::DiskNumberStart, 34, 2},
    {FieldId::InternalAttributes, 36, 2}, {FieldId::ExternalAttributes, 38, 4},
    {FieldId::LocalHeaderOffset, 42, 4},
};

// From VersionNeeded to ExtraLength each offset is 2 less than in the central table, because a
// local header has no version-made-by. The pairs of offsets such as 12 and 10 used throughout this
// code come from that shift. The table ends at 28 + 2 = 30.
constexpr FixedField kLocalFields[] = {
    {FieldId::Signature, 0, 4},       {FieldId::VersionNeeded, 4, 2},    {FieldId::Flags, 6, 2},
    {FieldId::Method, 8, 2},          {FieldId::ModTime, 10, 2},         {FieldId::ModDate, 12, 2},
    {FieldId::Crc32, 14, 4},          {FieldId::CompressedSize, 18, 4},  {FieldId::UncompressedSize, 22, 4},
    {FieldId::NameLength, 26, 2},     {FieldId::ExtraLength, 28, 2},
};

// What the fixed part's fields mean; they read each other (the flags need
// the method, the attributes the host).
FieldMeaning FixedMeaning(FieldId id, std::uint64_t v, bool central, const std::uint8_t* fixed) {
  // Flags and method are read straight from the header bytes, so a meaning does not depend on
  // which fields have already been added.
  const std::uint16_t flags = Le16(fixed + (central ? 8 : 6));
  const std::uint16_t method = Le16(fixed + (central ? 10 : 8));
  // Only a local header can leave its values to a data descriptor; in a central header a zero is
  // simply zero.
  const bool deferred = !central && (flags & kFlagDataDescriptor) != 0;
  switch (id) {
    case FieldId::Signature:
      return SignatureMeaning{std::equal(fixed, fixed + 4, (central ? kCentralSignature : kLocalSignature).begin())};
    case FieldId::VersionMadeBy:
    case FieldId::VersionNeeded: return Version(static_cast<std::uint16_t>(v));
    case FieldId::Flags: return Flags(flags, method);
    case FieldId::Method: return MethodMeaning{MethodOf(method)};
    case FieldId::ModTime: return DosTime(static_cast<std::uint16_t>(v));
    case FieldId::ModDate: return DosDate(static_cast<std::uint16_t>(v));
    case FieldId::Crc32:
      // Needs both the flag and a zero: a writer may set the flag and still store the value, which
      // is then taken as it stands.
      if (deferred && v == 0) return ElsewhereMeaning{ValueElsewhere::DataDescriptor};
      return NoMeaning{};
    case FieldId::CompressedSize:
    case FieldId::UncompressedSize:
    case FieldId::LocalHeaderOffset:
      // The marker is tested before the flag, though the two cannot both apply, since the second
      // test needs a zero.
      if (v == kZip64Marker32) return ElsewhereMeaning{ValueElsewhere::Zip64Block};
      if (deferred && v == 0) return ElsewhereMeaning{ValueElsewhere::DataDescriptor};
      return NoMeaning{};
    case FieldId::DiskNumberStart:
      if (v == kZip64Marker16) return ElsewhereMeaning{ValueElsewhere::Zip64Block};
      return NoMeaning{};
    case FieldId::InternalAttributes: return InternalAttributesMeaning{(v & 1) != 0};
    case FieldId::ExternalAttributes:
      // Byte 5 is the high byte of version-made-by, the host. This is right only for a central
      // header, and only the central table has this field.
      return ExternalAttributes(static_cast<std::uint32_t>(v), fixed[5]);
    default: return NoMeaning{};
  }
}

// The central header's CRC-32 and sizes, sizes taken from its ZIP64 block
// where the header holds the marker.
struct CentralValues {
  // Held in 64 bits like the sizes, so that DecodeDescriptor can compare all three through one
  // type.
  std::uint64_t crc;
  std::uint64_t compressed;
  std::uint64_t uncompressed;
  bool zip64;  // either size is in the ZIP64 block
};

CentralValues CentralValuesOf(const ByteSource& bytes, const ResultRow& central) {
  // The sizes come back with the ZIP64 values already put in, and saturated tells which of the
  // fixed fields held the marker. The CRC-32 has no ZIP64 form and is read from offset 16 of the
  // header.
  const EntryValues e = CentralEntryValues(bytes, central);
  const bool zip64 = (e.saturated & (EntryValues::kCompressed | EntryValues::kUncompressed)) != 0;
  return {Le32(central.fixed().data() + 16), e.compressed, e.uncompressed, zip64};
}

void DecodeDescriptor(const ByteSource& bytes, Decoder& dec, RecordDecode& out, std::uint64_t at,
                      const CentralValues& central, bool localZip64) {
  // The signature is optional, so four bytes that read 0x08074B50 could be
  // a CRC-32 of that value; then the next four decide.
  const ByteVec probe = ReadUpTo(bytes, at, 8);
  // Needs only four of the eight bytes, so a descriptor cut off after its signature is still
  // recognised.
  bool signature = probe.size() >= 4 && Le32(probe.data()) == Le32(kDescriptorSignature.data());
  // When the entry's CRC-32 equals the signature's value, the first four bytes could be either
  // one. They count as a signature only if the next four repeat that value as the CRC-32;
  // otherwise they are the CRC-32 itself and the descriptor has no signature.
  if (signature && central.crc == Le32(kDescriptorSignature.data()) && !(probe.size() == 8 && Le32(probe.data() + 4) == central.crc)) {
    signature = false;
  }
  // ZIP64 entries carry 8-byte sizes here; the local header's ZIP64 block or
  // the central header's marker says an entry is one.
  const bool wide = localZip64 || central.zip64;
  const std::uint64_t sizeWidth = wide ? 8 : 4;
  // Gives 12 or 16 bytes with 4-byte sizes, and 20 or 24 bytes with 8-byte sizes; the larger
  // number of each pair includes the signature.
  const std::uint64_t length = (signature ? 4 : 0) + 4 + 2 * sizeWidth;
  out.descriptor = ByteSpan{at, length};
  const ByteVec buf = ReadUpTo(bytes, at, length);
  const View all(buf);
  if (buf.size() < length) {
    dec.Report(RecordFinding::DescriptorPastEnd, at, length,
               {{"needed", length}, {"available", buf.size()}});
  }
  std::uint64_t pos = 0;
  if (signature) {
    dec.AddNumber(FieldId::DescriptorSignature, at, 4, Slice(all, 0, 4), SignatureMeaning{true});
    pos = 4;
  }
  struct Part {
    FieldId id;
    std::uint64_t width;
    std::uint64_t central;
  };
  const Part parts[] = {{FieldId::DescriptorCrc32, 4, central.crc},
                        {FieldId::DescriptorCompressedSize, sizeWidth, central.compressed},
                        {FieldId::DescriptorUncompressedSize, sizeWidth, central.uncompressed}};
  // Each value is shown beside the central one. A value that the file cuts off counts as not
  // agreeing in its field but makes no finding of its own, since the missing bytes have been
  // reported above.
  for (const Part& p : parts) {
    const View b = Slice(all, pos, p.width);
    const std::optional<std::uint64_t> v = LittleEndian(b, p.width);
    const bool agrees = v && *v == p.central;
    dec.AddNumber(p.id, at + pos, p.width, b, AgreementMeaning{agrees, p.central});
    if (v && !agrees) {
      dec.Report(RecordFinding::DescriptorDisagrees, at + pos, p.width,
                 {{"field", std::string(FieldKey(p.id))}, {"descriptor", *v}, {"central", p.central}});
    }
    // Moves on by the declared width even when bytes are missing, so that the later fields keep
    // their proper offsets and just come out empty.
    pos += p.width;
  }
}

}  // namespace

// --- Tables ----------------------------------------------------------------

std::string_view FieldKey(FieldId id) {
  // These keys also go into findings: the "field" value of a descriptor that disagrees is taken
  // from here.
  switch (id) {
    case FieldId::Signature: return "signature";
    case FieldId::VersionMadeBy: return "version-made-by";
    case FieldId::VersionNeeded: return "version-needed";
    case FieldId::Flags: return "flags";
    case FieldId::Method: return "method";
    case FieldId::ModTime: return "mod-time";
    case FieldId::ModDate: return "mod-date";
    case FieldId::Crc32: return "crc-32";
    case FieldId::CompressedSize: return "compressed-size";
    case FieldId::UncompressedSize: return "uncompressed-size";
    case FieldId::NameLength: return "name-length";
    case FieldId::ExtraLength: return "extra-length";
    case FieldId::CommentLength: return "comment-length";
    case FieldId::DiskNumberStart: return "disk-number-start";
    case FieldId::InternalAttributes: return "internal-attributes";
    case FieldId::ExternalAttributes: return "external-attributes";
    case FieldId::LocalHeaderOffset: return "local-header-offset";
    case FieldId::Name: return "name";
    case FieldId::Comment: return "comment";
    case FieldId::ExtraBlockId: return "extra-block-id";
    case FieldId::ExtraBlockSize: return "extra-block-size";
    case FieldId::ExtraBlockData: return "extra-block-data";
    case FieldId::ExtraBlockRest: return "extra-block-rest";
    case FieldId::ExtraTail: return "extra-tail";
    case FieldId::Zip64UncompressedSize: return "zip64-uncompressed-size";
    case FieldId::Zip64CompressedSize: return "zip64-compressed-size";
    case FieldId::Zip64LocalHeaderOffset: return "zip64-local-header-offset";
    case FieldId::Zip64DiskStart: return "zip64-disk-start";
    case FieldId::NtfsReserved: return "ntfs-reserved";
    case FieldId::NtfsTag: return "ntfs-tag";
    case FieldId::NtfsTagSize: return "ntfs-tag-size";
    case FieldId::NtfsModified: return "ntfs-modified";
    case FieldId::NtfsAccessed: return "ntfs-accessed";
    case FieldId::NtfsCreated: return "ntfs-created";
    case FieldId::NtfsTagData: return "ntfs-tag-data";
    case FieldId::TimestampFlags: return "timestamp-flags";
    case FieldId::TimestampModified: return "timestamp-modified";
    case FieldId::TimestampAccessed: return "timestamp-accessed";
    case FieldId::TimestampCreated: return "timestamp-created";
    case FieldId::UnixVersion: return "unix-version";
    case FieldId::UnixUidSize: return "unix-uid-size";
    case FieldId::UnixUid: return "unix-uid";
    case FieldId::UnixGidSize: return "unix-gid-size";
    case FieldId::UnixGid: return "unix-gid";
    case FieldId::UnicodePathVersion: return "unicode-path-version";
    case FieldId::UnicodePathCrc32: return "unicode-path-crc-32";
    case FieldId::UnicodePath: return "unicode-path";
    case FieldId::UnicodeCommentVersion: return "unicode-comment-version";
    case FieldId::UnicodeCommentCrc32: return "unicode-comment-crc-32";
    case FieldId::UnicodeComment: return "unicode-comment";
    case FieldId::AlignmentSignature: return "alignment-signature";
    case FieldId::AlignmentValue: return "alignment-value";
    case FieldId::AlignmentPadding: return "alignment-padding";
    case FieldId::AesVendorVersion: return "aes-vendor-version";
    case FieldId::AesVendorId: return "aes-vendor-id";
    case FieldId::AesStrength: return "aes-strength";
    case FieldId::AesMethod: return "aes-method";
    case FieldId::Data: return "data";
    case FieldId::DescriptorSignature: return "descriptor-signature";
    case FieldId::DescriptorCrc32: return "descriptor-crc-32";
    case FieldId::DescriptorCompressedSize: return "descriptor-compressed-size";
    case FieldId::DescriptorUncompressedSize: return "descriptor-uncompressed-size";
  }
  return "unknown";
}

FlagBitKind KindOfFlagBit(unsigned bit) {
  switch (bit) {
    case 0: return FlagBitKind::Encrypted;
    case 1:
    case 2: return FlagBitKind::CompressionOption;
    case 3: return FlagBitKind::DataDescriptor;
    case 4: return FlagBitKind::EnhancedDeflation;
    case 5: return FlagBitKind::PatchedData;
    case 6: return FlagBitKind::StrongEncryption;
    case 11: return FlagBitKind::Utf8;
    case 13: return FlagBitKind::CentralDirectoryEncrypted;
    default: return FlagBitKind::Reserved;
  }
}

// Used for the header's method and for the one inside an AES block, so both show the same kinds.
// Numbers without a case are Unknown.
CompressionMethod MethodOf(std::uint16_t method) {
  switch (method) {
    case 0: return CompressionMethod::Stored;
    case 1: return CompressionMethod::Shrunk;
    case 2: return CompressionMethod::Reduced1;
    case 3: return CompressionMethod::Reduced2;
    case 4: return CompressionMethod::Reduced3;
    case 5: return CompressionMethod::Reduced4;
    case 6: return CompressionMethod::Imploded;
    case 8: return CompressionMethod::Deflated;
    case 9: return CompressionMethod::Deflate64;
    case 10: return CompressionMethod::Terse;
    case 12: return CompressionMethod::Bzip2;
    case 14: return CompressionMethod::Lzma;
    case 18: return CompressionMethod::IbmTerse;
    case 19: return CompressionMethod::Lz77;
    case 20: return CompressionMethod::ZstdDeprecated;
    case 93: return CompressionMethod::Zstd;
    case 94: return CompressionMethod::Mp3;
    case 95: return CompressionMethod::Xz;
    case 96: return CompressionMethod::Jpeg;
    case 97: return CompressionMethod::WavPack;
    case 98: return CompressionMethod::Ppmd;
    case 99: return CompressionMethod::Aes;
    default: return CompressionMethod::Unknown;
  }
}

ExtraBlockKind ExtraBlockKindOf(std::uint16_t id) {
  switch (id) {
    case kZip64ExtraId: return ExtraBlockKind::Zip64;
    case kNtfsId: return ExtraBlockKind::Ntfs;
    case kTimestampId: return ExtraBlockKind::ExtendedTimestamp;
    case kUnixId: return ExtraBlockKind::UnixUidGid;
    case kUnicodePathId: return ExtraBlockKind::UnicodePath;
    case kUnicodeCommentId: return ExtraBlockKind::UnicodeComment;
    case kAlignmentId: return ExtraBlockKind::Alignment;
    case kAesId: return ExtraBlockKind::Aes;
    // From here on the ids are only named: Block has no case for them and shows their data as
    // plain bytes.
    case 0x0007: return ExtraBlockKind::AvInfo;
    case 0x0009: return ExtraBlockKind::Os2;
    case 0x000C: return ExtraBlockKind::OpenVms;
    case 0x000D: return ExtraBlockKind::PkwareUnix;
    case 0x0017: return ExtraBlockKind::StrongEncryption;
    case 0x5855: return ExtraBlockKind::InfoZipUnixOld;
    case 0x7855: return ExtraBlockKind::InfoZipUnixNew;
    case 0x756E: return ExtraBlockKind::AsiUnix;
    case 0xCAFE: return ExtraBlockKind::JarMarker;
    case 0xD935: return ExtraBlockKind::AndroidAlignment;
    default: return ExtraBlockKind::Unknown;
  }
}

// RecordFindingOf searches through these codes, so each one must differ from the others for a code
// to lead back to its finding.
std::string_view FindingCode(RecordFinding finding) {
  switch (finding) {
    case RecordFinding::NamePastEnd: return "name-past-end";
    case RecordFinding::ExtraPastEnd: return "extra-past-end";
    case RecordFinding::CommentPastEnd: return "comment-past-end";
    case RecordFinding::ExtraBlockOverruns: return "extra-block-overruns";
    case RecordFinding::ExtraFieldTail: return "extra-field-tail";
    case RecordFinding::ExtraBlockShort: return "extra-block-short";
    case RecordFinding::ExtraBlockLong: return "extra-block-long";
    case RecordFinding::UnicodeCrcMismatch: return "unicode-crc-mismatch";
    case RecordFinding::InvalidDosTime: return "invalid-dos-time";
    case RecordFinding::InvalidDosDate: return "invalid-dos-date";
    case RecordFinding::DataPastEnd: return "data-past-end";
    case RecordFinding::DescriptorPastEnd: return "descriptor-past-end";
    case RecordFinding::DescriptorDisagrees: return "descriptor-disagrees";
    case RecordFinding::DescriptorNotLocated: return "descriptor-not-located";
    case RecordFinding::ExtraFieldPadding: return "extra-field-padding";
    case RecordFinding::ExtraBlockRepeated: return "extra-block-repeated";
    case RecordFinding::UnicodeVersion: return "unicode-version";
    case RecordFinding::UnicodeNotUtf8: return "unicode-not-utf8";
    case RecordFinding::UnicodePathDiffers: return "unicode-path-differs";
    case RecordFinding::Zip64BlockLong: return "zip64-block-long";
  }
  return "unknown";
}

// Errors are for declared bytes that are not there or do not fit, warnings for values that are
// invalid or that readers may take differently, and notes for what readers skip or what could not
// be located.
Severity SeverityOf(RecordFinding finding) {
  switch (finding) {
    case RecordFinding::NamePastEnd:
    case RecordFinding::ExtraPastEnd:
    case RecordFinding::CommentPastEnd:
    case RecordFinding::ExtraBlockOverruns:
    case RecordFinding::DataPastEnd:
    case RecordFinding::DescriptorPastEnd: return Severity::Error;
    case RecordFinding::ExtraFieldTail:
    case RecordFinding::ExtraBlockShort:
    case RecordFinding::UnicodeCrcMismatch:
    case RecordFinding::InvalidDosTime:
    case RecordFinding::InvalidDosDate:
    case RecordFinding::DescriptorDisagrees:
    case RecordFinding::ExtraBlockRepeated:
    case RecordFinding::UnicodeVersion:
    case RecordFinding::UnicodeNotUtf8:
    case RecordFinding::UnicodePathDiffers:
    case RecordFinding::Zip64BlockLong: return Severity::Warning;
    case RecordFinding::ExtraBlockLong:
    case RecordFinding::DescriptorNotLocated:
    case RecordFinding::ExtraFieldPadding: return Severity::Note;
  }
  return Severity::Note;
}

std::optional<RecordFinding> RecordFindingOf(std::string_view code) {
  // Tries each number from 0 up, so the enumerators have to be consecutive and kRecordFindingCount
  // has to grow with them; a finding beyond the count would not be found by its code.
  for (int k = 0; k < kRecordFindingCount; ++k) {
    const auto f = static_cast<RecordFinding>(k);
    if (FindingCode(f) == code) return f;
  }
  return std::nullopt;
}

std::uint32_t Crc32Of(std::span<const std::uint8_t> bytes) {
  // The table is built at compile time, one entry for each byte value, with the reversed form of
  // the CRC-32 polynomial used by ZIP.
  static constexpr auto kTable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Starts from all ones and inverts the result at the end, as ZIP's CRC-32 asks. No bytes give 0,
  // and the text 123456789 gives 0xCBF43926.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

const RecordField* RecordDecode::Find(FieldId id) const {
  // Returns the first match in decode order, so with a repeated extra block it is the field of the
  // earlier one. The pointer leads into fields and is valid only as long as that vector is left
  // unchanged.
  for (const RecordField& f : fields) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// --- The decode ---------------------------------------------------------------

namespace {

// central is used only for a local row, where it may be null; the sizes and the CRC-32 that a
// streamed entry left out of its local header then stay unknown. The steps follow the record's
// layout, so the fields come out in file order.
RecordDecode Decode(const ByteSource& bytes, const ResultRow& row, const ResultRow* central) {
  RecordDecode out;
  Decoder dec(bytes, out);
  const bool isCentral = row.kind() == ResultRow::Kind::Central;
  const std::uint8_t* fixed = row.fixed().data();
  const std::uint64_t start = row.start();
  out.kind = row.kind();
  out.start = start;

  const std::span<const FixedField> table =
      isCentral ? std::span<const FixedField>(kCentralFields) : std::span<const FixedField>(kLocalFields);
  for (const FixedField& f : table) {
    // These bytes come from the row itself and are complete, so each fixed field gets a value; the
    // name is also taken from the row, while the extra field and comment are read from the file.
    const View b(fixed + f.offset, f.width);
    const std::uint64_t v = LittleEndian(b, f.width).value_or(0);
    dec.AddNumber(f.id, start + f.offset, f.width, b, FixedMeaning(f.id, v, isCentral, fixed));
  }
  const std::uint16_t flags = row.flags();
  const std::uint16_t time = Le16(fixed + (isCentral ? 12 : 10));
  const std::uint16_t date = Le16(fixed + (isCentral ? 14 : 12));
  const std::uint64_t timeAt = start + (isCentral ? 12 : 10);
  if (!DosTime(time).valid()) {
    dec.Report(RecordFinding::InvalidDosTime, timeAt, 2, {{"value", time}});
  }
  if (!DosDate(date).valid()) {
    dec.Report(RecordFinding::InvalidDosDate, timeAt + 2, 2, {{"value", date}});
  }

  const std::uint64_t fixedLen = isCentral ? kCentralHeaderLen : kLocalHeaderLen;
  const std::uint16_t nameLen = Le16(fixed + (isCentral ? 28 : 26));
  const std::uint16_t extraLen = Le16(fixed + (isCentral ? 30 : 28));
  const std::uint16_t commentLen = isCentral ? Le16(fixed + 32) : 0;
  // The name, the extra field and the comment follow the fixed part in this order. A local header
  // has no comment, so its commentAt is also where the data starts.
  const std::uint64_t nameAt = start + fixedLen;
  const std::uint64_t extraAt = nameAt + nameLen;
  const std::uint64_t commentAt = extraAt + extraLen;
  // Uses the declared lengths, so the span may reach past the end of a truncated file.
  out.header = ByteSpan{start, fixedLen + nameLen + extraLen + commentLen};

  // The row holds the name as it was listed; a row made by hand may hold
  // fewer bytes than its header declares, and never counts more.
  const std::string& name = row.name();
  const View nameBytes(reinterpret_cast<const std::uint8_t*>(name.data()),
                       std::min<std::size_t>(name.size(), nameLen));
  dec.Text(FieldId::Name, nameAt, nameLen, nameBytes, (flags & kFlagUtf8) != 0, RecordFinding::NamePastEnd);

  // Read before the extra field although it lies behind it, because a Unicode comment block there
  // holds a CRC-32 of these bytes. The buffer must also live until Extra returns, since
  // commentView only points into it.
  ByteVec commentBytes;
  if (isCentral) commentBytes = ReadUpTo(bytes, commentAt, commentLen);

  // A central block holds only the values whose field is saturated; a
  // local one holds both sizes whatever its fields say (a streaming writer
  // may leave them zero and fill in the block).
  Zip64Wants wants;
  wants.uncompressed = !isCentral || Le32(fixed + 24) == kZip64Marker32;
  wants.compressed = !isCentral || Le32(fixed + 20) == kZip64Marker32;
  wants.offset = isCentral && Le32(fixed + 42) == kZip64Marker32;
  wants.disk = isCentral && Le16(fixed + 34) == kZip64Marker16;
  const std::optional<View> commentView =
      isCentral && commentBytes.size() == commentLen ? std::optional<View>(commentBytes) : std::nullopt;
  // Marks where the extra field's entries begin, so that the search for a ZIP64 block below can
  // skip the fixed fields and the name.
  const std::size_t extraStarts = out.fields.size();
  const std::optional<View> nameView = nameBytes.size() == nameLen ? std::optional<View>(nameBytes) : std::nullopt;
  dec.Extra(extraAt, extraLen, wants, isCentral, nameView, commentView);

  if (isCentral) {
    dec.Text(FieldId::Comment, commentAt, commentLen, commentBytes, (flags & kFlagUtf8) != 0,
             RecordFinding::CommentPastEnd);
    return out;
  }

  // A local header: the data follows, then, with flag bit 3, the descriptor.
  bool localZip64 = false;
  for (std::size_t k = extraStarts; k < out.fields.size(); ++k) {
    const RecordField& f = out.fields[k];
    // The id alone decides, even when the block's values turn out to be missing. It makes the
    // descriptor's sizes 8 bytes wide.
    if (f.id == FieldId::ExtraBlockId && f.value == kZip64ExtraId) localZip64 = true;
  }
  const std::uint64_t dataAt = commentAt;
  const bool deferred = (flags & kFlagDataDescriptor) != 0;
  std::optional<CentralValues> centralValues;
  if (central != nullptr) centralValues = CentralValuesOf(bytes, *central);

  // The data's length as the walk takes it (the list's end offset).
  const LocalValues local = LocalEntryValues(bytes, row);
  // The local header's size is the starting point and stays when nothing better is known. With
  // flag bit 3, zeros in the local header and 5000 in the central one, the size becomes 5000;
  // without a central row it remains 0.
  std::uint64_t dataSize = local.compressed;
  DataSizeSource source = DataSizeSource::LocalHeader;
  // A streaming writer leaves zeros in the block as in the header: with
  // flag bit 3 those are a promise, and the central header has the size.
  if (local.compressedFromZip64 && !(deferred && local.compressed == 0)) {
    source = DataSizeSource::LocalZip64;
  } else if (deferred && centralValues) {
    dataSize = centralValues->compressed;
    source = DataSizeSource::CentralHeader;
  }
  const std::uint64_t fileSize = bytes.Size();
  // Written with a subtraction so that a huge ZIP64 size cannot overflow. In a file of 1000 bytes,
  // data of 200 at 900 is past the end because 200 is more than 100. Empty data is not past the
  // end, wherever it would start.
  const bool pastEnd = dataSize != 0 && (dataAt >= fileSize || dataSize > fileSize - dataAt);
  out.data = ByteSpan{dataAt, dataSize};
  // The field gets the span but no raw bytes, since the content is not read here and may be very
  // large.
  dec.AddBytes(FieldId::Data, dataAt, dataSize, {}, DataMeaning{source, pastEnd});
  if (pastEnd) {
    dec.Report(RecordFinding::DataPastEnd, dataAt, dataSize,
               {{"end", LastByte(dataAt, dataSize)}, {"file-size", fileSize}});
  }

  if (deferred) {
    // Checked before the addition below, which would otherwise wrap and look for the descriptor
    // near the start of the file. The 12 reported as needed is the shortest form of a descriptor.
    if (centralValues && centralValues->compressed > UINT64_MAX - dataAt) {
      // A ZIP64 size that puts the descriptor beyond any file.
      dec.Report(RecordFinding::DescriptorPastEnd, 0, 0, {{"needed", std::uint64_t{12}}, {"available", std::uint64_t{0}}});
    } else if (centralValues) {
      // The place is worked out from the central size and not from dataSize, which may have come
      // from the local ZIP64 block. The values compared there are thus the same ones that located
      // the descriptor.
      DecodeDescriptor(bytes, dec, out, dataAt + centralValues->compressed, *centralValues, localZip64);
    } else {
      dec.Report(RecordFinding::DescriptorNotLocated, 0, 0, {});
    }
  }
  return out;
}

}  // namespace

std::vector<Finding> RecordFindings(const ByteSource& bytes, const ResultRow& row, const ResultRow* central) {
  const bool isCentral = row.kind() == ResultRow::Kind::Central;
  const std::uint8_t* fixed = row.fixed().data();
  const std::uint16_t extraLen = Le16(fixed + (isCentral ? 30 : 28));
  // A descriptor can be located and compared only for a local row with a known central one.
  const bool descriptor = !isCentral && central != nullptr && (row.flags() & kFlagDataDescriptor) != 0;
  // Anything that needs the file's bytes goes through the full decode: extra blocks, a descriptor,
  // or a record that reaches the end of the file and may be cut off. Other records are answered
  // from the row's fixed bytes without building any fields.
  if (extraLen != 0 || descriptor || row.end() >= bytes.Size()) return DecodeRecordFields(bytes, row, central).findings;
  // A whole record without an extra field or a descriptor: only its time
  // and date can be wrong in a way the decode tells.
  std::vector<Finding> out;
  const std::uint64_t timeAt = row.start() + (isCentral ? 12 : 10);
  const std::uint16_t time = Le16(fixed + (isCentral ? 12 : 10));
  const std::uint16_t date = Le16(fixed + (isCentral ? 14 : 12));
  auto report = [&](RecordFinding what, std::uint64_t at, std::uint16_t value) {
    Finding& f = out.emplace_back();
    f.code = FindingCode(what);
    f.severity = SeverityOf(what);
    f.start = at;
    // The end is inclusive, so a two-byte value at 10 is marked as 10 to 11, just as Report would
    // do it.
    f.end = at + 1;
    f.values = {{"value", value}};
    ClipToFile(f, bytes.Size());
  };
  if (!DosTime(time).valid()) report(RecordFinding::InvalidDosTime, timeAt, time);
  if (!DosDate(date).valid()) report(RecordFinding::InvalidDosDate, timeAt + 2, date);
  return out;
}

RecordDecode DecodeRecordFields(const ByteSource& bytes, const ResultRow& row, const ResultRow* central) {
  RecordDecode out = Decode(bytes, row, central);
  // A finding's bytes stop at the file's last one; fields keep their
  // declared widths, which is what the decode is about.
  const std::uint64_t size = bytes.Size();
  // Done once at the end, so the code that reports can use declared sizes without looking at the
  // file's length.
  for (Finding& f : out.findings) ClipToFile(f, size);
  return out;
}

}  // namespace zindrel
