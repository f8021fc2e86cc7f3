// The records layer: a changed field gives a difference of that field in
// each header that holds it, with both values at both offsets and the
// profile that hides it; entries pair by name, by name ignoring case, then
// by CRC-32 and size; order, gaps and damaged sides are said as such.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/compare/CompareFixture.h"

namespace zindrel {
namespace {

using test::Build;
using test::PackageEntry;

// Builds pairs of small ZIP archives in memory, compares them, and checks which differences come
// back, at which offsets and under which profiles. A test usually starts from the same entries on
// both sides and changes one thing on side B, so each reported difference can be traced to that
// change. The comparison runs first and yields the full list; Summarise is then applied to the
// finished result with a set of profiles to hide. Expected offsets are worked out from the
// writer's own header positions plus the fixed ZIP field layout, so a change to the sample entries
// can shift them.
constexpr LayerSet kRecords = LayerBit(Layer::Records);
// Profile sets are bit masks, so they combine with |, as the timestamp-block case does. The same
// type serves both as the label a difference carries and as the set Summarise is asked to hide.
constexpr ProfileSet kTime = ProfileBit(Profile::Timestamps);
constexpr ProfileSet kLevel = ProfileBit(Profile::Compression);
constexpr ProfileSet kExtra = ProfileBit(Profile::Extra);
constexpr ProfileSet kOrder = ProfileBit(Profile::Order);

// An extended-timestamp block with one time.
const test::Bytes kTimestampBlock = test::HexBytes("55 54 05 00 01 00 00 00 60");
// Must equal the length of entry 0's name: variable-length parts follow the name, so the expected
// offsets of the comment and the extra block are counted from it.
constexpr std::uint64_t kNameLen = 17;  // "word/document.xml"

// Gives both sides their common starting point. Only entry 0 carries an extra block (9 bytes);
// entry 1 has none, and its name is 16 bytes long. Both facts are built into offsets expected
// further down.
std::vector<PackageEntry> TwoEntries() {
  return {{"word/document.xml", "<w:document/>", false, 0x6000, 0x5021, kTimestampBlock},
          {"docProps/app.xml", "<Properties/>", false}};
}

// One header field that must be reported. The list in a case is matched by position, so it has to
// follow the report's order: central header first, then local.
struct Expected {
  RecordPart record;
  FieldId field;
  std::uint64_t offsetInHeader;  // of entry 0's header
};

// One change to entry 0 and everything it may cause. The defaults describe a plain field: hidden
// by no profile, in no extra block, with no further text and no new finding.
struct FieldCase {
  const char* what = "";
  test::Tweak tweak{};  // applied to entry 0 of side B
  std::vector<Expected> fields{};
  // Compared for equality, so a profile too many fails the case just as one too few does.
  ProfileSet profiles = kNoProfiles;
  // The extra block's header ID when the field lies inside one; it stays empty for fields of the
  // header proper.
  std::optional<std::uint16_t> block{};
  std::string fieldText{};                 // Difference::field, which flag bits
  std::vector<std::string> findingsInB{};  // structural findings side B has in addition
};

class FieldDifferences : public ::testing::TestWithParam<FieldCase> {};

// Builds A untouched and B with the case's change, then sorts the differences into fields and
// findings. Any other kind fails the test, which also shows that the change caused no side effects
// such as gaps or unpaired entries.
TEST_P(FieldDifferences, EachHeaderThatHoldsTheFieldDiffersAtItsOffset) {
  const FieldCase& c = GetParam();
  const test::ZipWriter a = Build(TwoEntries());
  const test::ZipWriter b = Build(TwoEntries(), [&](std::size_t i, test::LocalHeader& l, test::CentralHeader& h) {
    // The callback runs for each entry; without this guard entry 1 would change as well and the
    // number of fields would double.
    if (i == 0) c.tweak(i, l, h);
  });
  const Comparison result = test::Pair(a.bytes(), b.bytes()).Run(kRecords);

  // These point into result.differences, so result has to outlive them and stay unmodified.
  std::vector<const Difference*> fields;
  std::vector<std::string> findings;
  for (const Difference& d : result.differences) {
    if (d.kind == DiffKind::Field) {
      fields.push_back(&d);
    } else if (d.kind == DiffKind::FindingOnlyInB) {
      findings.emplace_back(std::get<Finding>(d.b.value).code);
    } else {
      ADD_FAILURE() << "unexpected: " << test::Describe(result);
    }
  }
  EXPECT_EQ(findings, c.findingsInB);
  // An assertion rather than an expectation, because the loop below indexes c.fields by the
  // position in fields.
  ASSERT_EQ(fields.size(), c.fields.size()) << test::Describe(result);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const Difference& d = *fields[k];
    const Expected& e = c.fields[k];
    SCOPED_TRACE(RecordPartName(e.record));
    EXPECT_EQ(d.record, e.record);
    EXPECT_EQ(d.fieldId, e.field);
    EXPECT_EQ(d.blockId, c.block);
    EXPECT_EQ(d.profiles, c.profiles);
    EXPECT_EQ(d.field, c.fieldText);
    ASSERT_TRUE(d.entry.has_value());
    EXPECT_EQ(result.entries[*d.entry].nameA, "word/document.xml");
    const bool central = e.record == RecordPart::Central;
    // Each side is measured from its own header position. For the timestamp block the central
    // offset is 46 + 17 + 5 = 68: the fixed header, the name, then the block's ID, size and flag
    // byte before the time.
    EXPECT_EQ(d.a.offset, (central ? a.centralAt(0) : a.localAt(0)) + e.offsetInHeader);
    EXPECT_EQ(d.b.offset, (central ? b.centralAt(0) : b.localAt(0)) + e.offsetInHeader);
    // Both values are the fields as read, bytes and all.
    const auto* va = std::get_if<RecordField>(&d.a.value);
    const auto* vb = std::get_if<RecordField>(&d.b.value);
    ASSERT_TRUE(va != nullptr && vb != nullptr);
    EXPECT_NE(va->raw, vb->raw);
    // The value carries an offset of its own, which must agree with the one on the difference.
    EXPECT_EQ(vb->offset, d.b.offset);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, FieldDifferences,
    ::testing::Values(
        FieldCase{"time",
                  [](std::size_t, test::LocalHeader& l, test::CentralHeader& h) { l.time = h.time = 0x6001; },
                  {{RecordPart::Central, FieldId::ModTime, 12}, {RecordPart::Local, FieldId::ModTime, 10}},
                  kTime},
        FieldCase{"date",
                  [](std::size_t, test::LocalHeader& l, test::CentralHeader& h) { l.date = h.date = 0x5022; },
                  {{RecordPart::Central, FieldId::ModDate, 14}, {RecordPart::Local, FieldId::ModDate, 12}},
                  kTime},
        FieldCase{"method",
                  [](std::size_t, test::LocalHeader& l, test::CentralHeader& h) { l.method = h.method = 12; },
                  {{RecordPart::Central, FieldId::Method, 10}, {RecordPart::Local, FieldId::Method, 8}},
                  kLevel, std::nullopt, "", {"unusual-method"}},
        FieldCase{"level bits",
                  [](std::size_t, test::LocalHeader& l, test::CentralHeader& h) { l.flags = h.flags = 0x0002; },
                  {{RecordPart::Central, FieldId::Flags, 8}, {RecordPart::Local, FieldId::Flags, 6}},
                  kLevel, std::nullopt, "level-bits"},
        FieldCase{"UTF-8 bit",
                  [](std::size_t, test::LocalHeader& l, test::CentralHeader& h) { l.flags = h.flags = 0x0800; },
                  {{RecordPart::Central, FieldId::Flags, 8}, {RecordPart::Local, FieldId::Flags, 6}},
                  kNoProfiles, std::nullopt, "other-bits"},
        FieldCase{"compressed size",
                  [](std::size_t, test::LocalHeader& l, test::CentralHeader& h) {
                    // Entry 0 holds 13 bytes of data and now declares 14, so its data reaches one
                    // byte into the next local header. That is where the overlapping-records
                    // finding comes from.
                    h.compressedSize += 1;
                    // Copied from the central header so that the two headers agree; otherwise a
                    // mismatch between them would be a further finding.
                    l.compressedSize = h.compressedSize;
                  },
                  {{RecordPart::Central, FieldId::CompressedSize, 20}, {RecordPart::Local, FieldId::CompressedSize, 18}},
                  kLevel, std::nullopt, "", {"overlapping-records"}},
        FieldCase{"local CRC-32 alone",
                  [](std::size_t, test::LocalHeader& l, test::CentralHeader&) { l.crc ^= 1; },
                  {{RecordPart::Local, FieldId::Crc32, 14}}, kNoProfiles, std::nullopt, "", {"local-mismatch"}},
        FieldCase{"version made by",
                  [](std::size_t, test::LocalHeader&, test::CentralHeader& h) { h.versionMadeBy = 0x031E; },
                  {{RecordPart::Central, FieldId::VersionMadeBy, 4}}, kNoProfiles},
        FieldCase{"external attributes",
                  [](std::size_t, test::LocalHeader&, test::CentralHeader& h) { h.externalAttributes = 0x81A40000; },
                  {{RecordPart::Central, FieldId::ExternalAttributes, 38}}, kNoProfiles},
        FieldCase{"entry comment",
                  [](std::size_t, test::LocalHeader&, test::CentralHeader& h) { h.comment = test::BytesOf("v2"); },
                  {{RecordPart::Central, FieldId::Comment, 46 + kNameLen + 9}}, kNoProfiles},
        FieldCase{"timestamp block",
                  [](std::size_t, test::LocalHeader& l, test::CentralHeader& h) { l.extra.back() = h.extra.back() = 0x61; },
                  {{RecordPart::Central, FieldId::TimestampModified, 46 + kNameLen + 5},
                   {RecordPart::Local, FieldId::TimestampModified, 30 + kNameLen + 5}},
                  kTime | kExtra, std::uint16_t{0x5455}}),
    test::CaseName());

// The block is added to both headers of entry 1, so "one difference" means one for each header,
// not one for each field inside the block.
TEST(RecordsLayer, AnExtraBlockOnOneSideIsOneDifferenceHiddenByExtraButNotByTimestamps) {
  std::vector<PackageEntry> withUnix = TwoEntries();
  // IDs and sizes are little-endian: 75 78 reads as 0x7875 and 0B 00 as 11 bytes of content, 15
  // with the block's own header.
  const test::Bytes unixBlock = test::HexBytes("75 78 0B 00 01 04 E8 03 00 00 04 E8 03 00 00");
  withUnix[1].extra = unixBlock;
  const test::ZipWriter b = Build(withUnix);
  const Comparison r = test::Pair(Build(TwoEntries()).bytes(), b.bytes()).Run(kRecords);
  ASSERT_EQ(test::Kinds(r), (std::vector{DiffKind::ExtraBlockOnlyInB, DiffKind::ExtraBlockOnlyInB})) << test::Describe(r);
  EXPECT_EQ(r.differences[0].blockId, 0x7875);
  EXPECT_EQ(r.differences[0].profiles, kExtra);
  // The central header's difference comes first. Its block starts right after the 46 fixed bytes
  // and the 16-byte name, as entry 1 had no extra data before.
  EXPECT_EQ(r.differences[0].b.offset, b.centralAt(1) + 46 + 16);
  EXPECT_TRUE(Summarise(r, kExtra).identical());
  EXPECT_FALSE(Summarise(r, kTime).identical());
}

TEST(RecordsLayer, ReZippedWithOtherTimesIsIdenticalUnderTimestampsAndSaysHowManyItHid) {
  std::vector<PackageEntry> later = TwoEntries();
  // Entry 1 is changed too, which is why four fields are hidden below rather than two.
  for (PackageEntry& e : later) e.time = 0x7000;
  const Comparison r = test::Pair(Build(TwoEntries()).bytes(), Build(later).bytes()).Run();
  EXPECT_FALSE(Summarise(r, kNoProfiles).identical());
  const CompareSummary s = Summarise(r, kTime);
  EXPECT_TRUE(s.identical()) << test::Describe(r);
  // Two entries, a central and a local time each.
  EXPECT_EQ(s.hidden[static_cast<std::size_t>(Profile::Timestamps)], 4u);
  EXPECT_EQ(s.shown, 0u);
}

// a and b keep their order relative to each other, so moving c alone explains the change.
// Positions count from 1: c goes from 3 to 1.
TEST(RecordsLayer, SwappedEntriesAreMovedEntriesHiddenByOrder) {
  std::vector<PackageEntry> three = {{"a.xml", "<a/>"}, {"b.xml", "<b/>"}, {"c.xml", "<c/>"}};
  std::vector<PackageEntry> swapped = {three[2], three[0], three[1]};
  const Comparison r = test::Pair(Build(three).bytes(), Build(swapped).bytes()).Run();
  // c moved to the front, in the directory and among the local headers:
  // one entry out of place each, not three.
  ASSERT_EQ(test::Kinds(r), (std::vector{DiffKind::EntryOrder, DiffKind::EntryOrder})) << test::Describe(r);
  for (const Difference& d : r.differences) {
    EXPECT_EQ(r.entries[*d.entry].nameA, "c.xml");
    EXPECT_EQ(test::Number(d.a), 3u);
    EXPECT_EQ(test::Number(d.b), 1u);
    EXPECT_EQ(d.profiles, kOrder);
  }
  EXPECT_TRUE(Summarise(r, kOrder).identical());
  EXPECT_EQ(Summarise(r, kOrder).hidden[static_cast<std::size_t>(Profile::Order)], 2u);
}

TEST(RecordsLayer, EntriesPairByNameThenIgnoringCaseThenByCrcAndSize) {
  const std::vector<PackageEntry> a = {{"same.xml", "<s/>"}, {"Media/Pic.png", "PNG-bytes"}, {"old-name.bin", "payload"},
                                    {"gone.txt", "x"}};
  const std::vector<PackageEntry> b = {{"same.xml", "<s/>"}, {"media/pic.png", "PNG-bytes"}, {"new-name.bin", "payload"},
                                    {"added.txt", "y"}};
  const Comparison r = test::Pair(Build(a).bytes(), Build(b).bytes()).Run(kRecords);
  ASSERT_EQ(r.entries.size(), 5u);
  EXPECT_EQ(r.entries[0].match, MatchKind::Exact);
  EXPECT_EQ(r.entries[1].match, MatchKind::IgnoringCase);
  EXPECT_EQ(r.entries[1].nameB, "media/pic.png");
  EXPECT_EQ(r.entries[2].match, MatchKind::Renamed);
  EXPECT_EQ(r.entries[2].nameB, "new-name.bin");
  EXPECT_EQ(r.entries[3].match, MatchKind::OnlyInA);
  EXPECT_EQ(r.entries[4].match, MatchKind::OnlyInB);
  EXPECT_EQ(r.entries[4].nameB, "added.txt");

  std::vector<std::pair<std::size_t, DiffKind>> seen;
  for (const Difference& d : r.differences) {
    if (d.kind == DiffKind::Gap) continue;  // the longer name moves what follows
    // 99 is no index among five entries, so a difference that belongs to no entry shows up as a
    // mismatch instead of passing as entry 0.
    seen.emplace_back(d.entry.value_or(99), d.kind);
  }
  const std::vector<std::pair<std::size_t, DiffKind>> expected = {
      {1, DiffKind::Field}, {1, DiffKind::Field},  // the names, central and local
      {2, DiffKind::Field}, {2, DiffKind::Field},
      {3, DiffKind::EntryOnlyInA}, {4, DiffKind::EntryOnlyInB}};
  EXPECT_EQ(seen, expected) << test::Describe(r);
  EXPECT_EQ(test::Text(r.differences.back().b), "added.txt");
}

// Writes B by hand, because the stray bytes have to go between two local headers. The other fields
// are copied from the same entries A was built from, so that the gap is the only thing to report
// besides findings.
TEST(RecordsLayer, BytesBetweenRecordsAreAGapWithBothOffsets) {
  const std::vector<PackageEntry> entries = TwoEntries();
  test::ZipWriter a = Build(entries);
  // The same archive with 5 bytes left between the two local headers.
  test::ZipWriter b;
  std::vector<test::CentralHeader> centrals;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 1) b.Raw(test::BytesOf("hole!"));
    test::LocalHeader l;
    l.name = entries[i].name;
    l.data = test::BytesOf(entries[i].data);
    l.crc = test::Crc(entries[i].data);
    l.time = entries[i].time;
    l.date = entries[i].date;
    l.extra = entries[i].extra;
    // Local returns where the header was written, and the central header needs that offset. Taking
    // it after the stray bytes keeps the directory correct for the shifted second entry.
    test::CentralHeader c = test::ZipWriter::CentralFor(l, static_cast<std::uint32_t>(b.Local(l)));
    c.extra = entries[i].extra;
    centrals.push_back(c);
  }
  // The directory follows all local headers, so the central headers were collected first and are
  // written here in entry order.
  for (const test::CentralHeader& c : centrals) b.Central(c);
  b.End();

  const Comparison r = test::Pair(a.bytes(), b.bytes()).Run(kRecords);
  const auto gap = std::find_if(r.differences.begin(), r.differences.end(),
                                [](const Difference& d) { return d.kind == DiffKind::Gap; });
  ASSERT_NE(gap, r.differences.end()) << test::Describe(r);
  EXPECT_EQ(gap->field, "before");
  EXPECT_EQ(gap->record, RecordPart::Local);
  // A gap is attached to the record that follows it, here the second entry, and its offset is
  // where the stray bytes begin.
  EXPECT_EQ(r.entries[*gap->entry].nameA, "docProps/app.xml");
  EXPECT_EQ(test::Number(gap->a), 0u);
  EXPECT_EQ(test::Number(gap->b), 5u);
  EXPECT_EQ(gap->b.offset, b.localAt(1) - 5);
  // Everything after moved by five bytes: no other difference says so.
  for (const Difference& d : r.differences) {
    EXPECT_TRUE(d.kind == DiffKind::Gap || d.kind == DiffKind::FindingOnlyInB) << test::Describe(r);
  }
}

// The offsets stored in B still count from the start of the archive proper, so each is 4096 too
// small for the file. The scan has to find that base before the entries can pair.
TEST(RecordsLayer, AStubInFrontWithOffsetsUnadjustedStillPairsEveryEntry) {
  const test::ZipWriter a = Build(TwoEntries());
  const test::Bytes stub(4096, 0x90);
  const test::Bytes b = test::Cat({stub, a.bytes()});
  const test::Pair pair(a.bytes(), b);
  EXPECT_EQ(pair.b().base, 4096u);
  const Comparison r = pair.Run(kRecords);
  for (const EntryPair& e : r.entries) EXPECT_EQ(e.match, MatchKind::Exact);

  std::vector<std::string> onlyInB;
  bool prefix = false;
  for (const Difference& d : r.differences) {
    if (d.kind == DiffKind::FindingOnlyInB) {
      // Findings are collected rather than rejected, since the shift itself is reported as one;
      // only offsets-shifted is required by name.
      onlyInB.emplace_back(std::get<Finding>(d.b.value).code);
    } else if (d.kind == DiffKind::Gap && d.field == "prefix") {
      prefix = true;
      EXPECT_EQ(test::Number(d.a), 0u);
      EXPECT_EQ(test::Number(d.b), 4096u);
      EXPECT_EQ(d.b.offset, 0u);
    } else {
      ADD_FAILURE() << "only the stub may differ: " << test::Describe(r);
    }
  }
  EXPECT_TRUE(prefix);
  EXPECT_NE(std::find(onlyInB.begin(), onlyInB.end(), "offsets-shifted"), onlyInB.end());
}

TEST(RecordsLayer, ACutOffEndSaysSoAndDoesNotCallTheEntriesMissing) {
  const test::ZipWriter a = Build(TwoEntries());
  test::Bytes b = a.bytes();
  // The ten bytes kept are the signature, two disk numbers and the entry count for this disk. The
  // total entry count starts at byte 10, so it is the first field lost, which the last check
  // relies on.
  b.resize(a.endAt() + 10);  // the end record cut off after ten bytes
  const Comparison r = test::Pair(a.bytes(), b).Run(kRecords);
  std::vector<DiffKind> kinds = test::Kinds(r);
  // B's entries are there; its scan could not know of them.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), DiffKind::EntryUnlistedInB), 2) << test::Describe(r);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), DiffKind::EntryOnlyInA), 0);
  // What is wrong with B's end record is a finding A does not have.
  const bool atTheEnd = std::any_of(r.differences.begin(), r.differences.end(), [&](const Difference& d) {
    return d.kind == DiffKind::FindingOnlyInB && d.b.offset && *d.b.offset >= a.endAt();
  });
  EXPECT_TRUE(atTheEnd) << test::Describe(r);
  // Even with all eight low profile bits set, the damage must remain visible.
  EXPECT_FALSE(Summarise(r, 0xFF).identical());
  // Fields the file does not hold are absent on B's side: no zero stands in
  // for them, and no offset points past the file's end (found by fuzzing).
  for (const Difference& d : r.differences) {
    if (d.b.offset) {
      // Strictly less: an offset equal to the size would already be outside the file.
      EXPECT_LT(*d.b.offset, b.size()) << DiffKindCode(d.kind) << " " << d.field;
    }
  }
  const auto total = std::find_if(r.differences.begin(), r.differences.end(), [](const Difference& d) {
    return d.kind == DiffKind::EndRecordField && d.field == "total-entries";
  });
  ASSERT_NE(total, r.differences.end()) << test::Describe(r);
  EXPECT_EQ(test::Number(total->a), 2u);
  EXPECT_FALSE(total->b.present());
}

// Found by fuzzing: a field a header declares past the file's end was
// given that place as its offset, so a report pointed outside the file.
TEST(RecordsLayer, AFieldDeclaredPastTheEndHasItsValueButNoOffset) {
  const test::ZipWriter a = Build(TwoEntries());
  // The last central header claims an extra field longer than the file, so
  // its comment would start beyond the end.
  const test::ZipWriter b = Build(TwoEntries(), [](std::size_t i, test::LocalHeader&, test::CentralHeader& c) {
    if (i == 1) {
      // The comment would start at 46 + 16 + 65535 bytes into this header, far beyond the end of
      // so small an archive.
      c.extraLength = 0xFFFF;
      c.commentLength = 5;
    }
  });
  const Comparison r = test::Pair(a.bytes(), b.bytes()).Run(kRecords);
  for (const Difference& d : r.differences) {
    if (d.a.offset) {
      EXPECT_LT(*d.a.offset, a.bytes().size()) << DiffKindCode(d.kind);
    }
    if (d.b.offset) {
      EXPECT_LT(*d.b.offset, b.bytes().size()) << DiffKindCode(d.kind);
    }
  }
  const auto comment = std::find_if(r.differences.begin(), r.differences.end(), [](const Difference& d) {
    return d.kind == DiffKind::Field && d.record == RecordPart::Central && d.fieldId == FieldId::Comment;
  });
  ASSERT_NE(comment, r.differences.end()) << test::Describe(r);
  // A's comment is empty, yet it still has a place in the file, so an absent offset on B's side
  // means "outside the file" and not "empty".
  EXPECT_TRUE(comment->a.offset.has_value());
  EXPECT_FALSE(comment->b.offset.has_value());
  ASSERT_TRUE(std::holds_alternative<RecordField>(comment->b.value));
  // The width is the declared length from the header, kept although none of the five bytes can be
  // read.
  EXPECT_EQ(std::get<RecordField>(comment->b.value).width, 5u);
}

TEST(RecordsLayer, EndRecordFieldsCompareButItsOffsetsFollowFromTheRecords) {
  const test::ZipWriter a = Build(TwoEntries());
  test::ZipWriter b = Build(TwoEntries());
  // A comment in B's end record; the directory's offset and size stay.
  test::Bytes bytes = b.bytes();
  // The low byte of the end record's comment length, which sits at offset 20. It must match the
  // three bytes appended next, and appending works because the end record is the last thing in the
  // file.
  bytes[b.endAt() + 20] = 3;
  for (char ch : std::string("new")) bytes.push_back(static_cast<std::uint8_t>(ch));
  const Comparison r = test::Pair(a.bytes(), bytes).Run(kRecords);
  ASSERT_EQ(test::Kinds(r), std::vector{DiffKind::EndRecordField}) << test::Describe(r);
  EXPECT_EQ(r.differences[0].field, "comment");
  EXPECT_EQ(test::Text(r.differences[0].b), "new");
  // The comment follows the 22 fixed bytes of the end record.
  EXPECT_EQ(r.differences[0].b.offset, b.endAt() + 22);
  EXPECT_FALSE(r.differences[0].entry.has_value());
}

}  // namespace
}  // namespace zindrel
