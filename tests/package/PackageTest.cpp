// The package layer on packages built byte by byte: where relationship
// targets lead, what the checks say about a small Office package, and that
// every part is read once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/ArchiveLayout.h"
#include "analysis/DataVerify.h"
#include "cli/FindingTexts.h"
#include "package/PackageCheck.h"
#include "support/ScanResults.h"
#include "support/ZipWriter.h"

namespace zindrel::package {
namespace {

using test::Bytes;

constexpr const char* kTypes =
    "<?xml version=\"1.0\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>\n"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
constexpr const char* kRootRels =
    "<?xml version=\"1.0\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

std::string DocumentRels(const std::string& relationships) {
  return "<?xml version=\"1.0\"?>\n<Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n" +
         relationships + "\n</Relationships>";
}

std::string Rel(const std::string& id, const std::string& target, const std::string& mode = "") {
  return "<Relationship Id=\"" + id + "\" Type=\"http://example.com/x\" Target=\"" + target + "\"" +
         (mode.empty() ? "" : " TargetMode=\"" + mode + "\"") + "/>";
}

// A .docx of the given extra parts and document relationships.
Bytes Docx(const std::string& rels, std::vector<std::pair<std::string, std::string>> extra = {}) {
  std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml", kTypes},
      {"_rels/.rels", kRootRels},
      {"word/document.xml", "<w:document xmlns:w=\"urn:w\"/>"},
      {"word/_rels/document.xml.rels", DocumentRels(rels)},
      {"word/media/a.png", "png"},
      {"word/media/a b.png", "png"},
      {"customXml/item1.xml", "<x/>"},
  };
  entries.insert(entries.end(), extra.begin(), extra.end());
  return test::SimpleArchive(entries).bytes();
}

// Every ReadAt, by where it starts.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(const Bytes& bytes) : inner_(bytes) {}
  std::uint64_t Size() const override { return inner_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::lock_guard lock(mutex_);
    ++reads_[offset];
    return inner_.ReadAt(offset, out);
  }
  std::map<std::uint64_t, int> reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  MemoryByteSource inner_;
  mutable std::mutex mutex_;
  mutable std::map<std::uint64_t, int> reads_;
};

struct Checked {
  Package package;
  std::vector<Finding> findings;
};

Checked Check(const Bytes& bytes, const ByteSource& source, std::string_view extension = ".docx") {
  const std::vector<ResultRow> rows = test::ScanRows(bytes);
  const ArchiveLayout layout = LayOutArchive(source, rows);
  Checked c;
  c.package = ReadPackage(source, PartsOf(layout));
  c.findings = CheckPackage(c.package, extension);
  return c;
}

std::string Text(const Finding& f, std::string_view key) {
  const FindingValue* v = f.Value(key);
  return v != nullptr ? std::get<std::string>(v->value) : std::string("(none)");
}

TEST(Relationships, TargetsResolveAgainstTheirSourcePartsFolder) {
  struct Case {
    const char* target;
    const char* mode;
    const char* resolved;  // what the relationship resolves to
    bool missing;          // and whether that is no part
  };
  const Case cases[] = {
      {"media/a.png", "", "word/media/a.png", false},
      {"./media/../media/a.png", "", "word/media/a.png", false},
      {"/word/media/a.png", "", "word/media/a.png", false},
      {"../customXml/item1.xml", "", "customXml/item1.xml", false},
      {"MEDIA/A.PNG", "", "word/MEDIA/A.PNG", false},  // part names ignore case
      {"media/a%20b.png", "", "word/media/a%20b.png", false},
      {"document.xml#bookmark", "", "word/document.xml", false},
      {"#bookmark", "", "word/document.xml", false},
      {"media/b.png", "", "word/media/b.png", true},
      {"/media/a.png", "", "media/a.png", true},
      {"../../a.png", "", "", true},
      {"https://example.com/missing.png", "External", "", false},
      {"media/nowhere.png", "External", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Bytes bytes = Docx(Rel("rId1", c.target, c.mode));
    const MemoryByteSource source(bytes);
    const Checked got = Check(bytes, source);
    const auto rels = std::find_if(got.package.rels.begin(), got.package.rels.end(),
                                   [&](const RelsPart& r) { return r.source == "word/document.xml"; });
    ASSERT_NE(rels, got.package.rels.end());
    ASSERT_EQ(rels->relationships.size(), 1u);
    EXPECT_EQ(rels->relationships[0].resolved, c.resolved);
    std::vector<std::string_view> codes;
    for (const Finding& f : got.findings) codes.push_back(f.code);
    if (c.missing) {
      ASSERT_EQ(codes, std::vector<std::string_view>{codes::kRelsTargetMissing});
      EXPECT_EQ(Text(got.findings[0], "part"), "word/_rels/document.xml.rels");
      EXPECT_EQ(Text(got.findings[0], "target"), c.target);
      // The part's local line: its entry is the fourth, after three pairs of lines.
      EXPECT_EQ(got.findings[0].line, std::optional<std::uint64_t>(7));
      const FindingValue* line = got.findings[0].Value("xml_line");
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(std::get<std::uint64_t>(line->value), 3u);
    } else {
      EXPECT_TRUE(codes.empty()) << codes.front();
    }
  }
}

TEST(Relationships, IdsTwiceAndARelsPartNamingItself) {
  const Bytes bytes = Docx(Rel("rId1", "media/a.png") + "\n" + Rel("rId2", "media/a b.png") + "\n" +
                           Rel("rId1", "../customXml/item1.xml") + "\n" + Rel("rId3", "_rels/document.xml.rels"));
  const MemoryByteSource source(bytes);
  const Checked got = Check(bytes, source);
  ASSERT_EQ(got.findings.size(), 2u);
  EXPECT_EQ(got.findings[0].code, codes::kRelsDuplicateId);
  EXPECT_EQ(Text(got.findings[0], "id"), "rId1");
  EXPECT_EQ(std::get<std::uint64_t>(got.findings[0].Value("xml_line")->value), 5u);
  EXPECT_EQ(std::get<std::uint64_t>(got.findings[0].Value("other_line")->value), 3u);
  EXPECT_EQ(got.findings[1].code, codes::kRelsSelfTarget);
  EXPECT_EQ(Text(got.findings[1], "id"), "rId3");
}

TEST(Package, TheMainRelationshipCountsOnce) {
  const std::string twice = std::string(kRootRels).replace(
      std::string(kRootRels).find("</Relationships>"), 16,
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>");
  Bytes bytes = test::SimpleArchive({{"[Content_Types].xml", kTypes}, {"_rels/.rels", twice},
                                     {"word/document.xml", "<w:document xmlns:w=\"urn:w\"/>"}})
                    .bytes();
  const MemoryByteSource source(bytes);
  const Checked got = Check(bytes, source);
  ASSERT_EQ(got.findings.size(), 1u);
  EXPECT_EQ(got.findings[0].code, codes::kMainRelationship);
  EXPECT_EQ(std::get<std::uint64_t>(got.findings[0].Value("count")->value), 2u);
  EXPECT_FALSE(got.package.mainPart);
}

TEST(Package, TheMainPartsTypeAgainstTheExtension) {
  const Bytes bytes = Docx(Rel("rId1", "media/a.png"));
  const MemoryByteSource source(bytes);
  struct Case {
    const char* extension;
    bool fits;
  };
  for (const Case& c : {Case{".docx", true}, Case{".DOCX", true}, Case{".docm", false}, Case{".xlsx", false},
                        Case{".zip", true}, Case{"", true}}) {
    SCOPED_TRACE(c.extension);
    const Checked got = Check(bytes, source, c.extension);
    if (c.fits) {
      EXPECT_TRUE(got.findings.empty());
    } else {
      ASSERT_EQ(got.findings.size(), 1u);
      EXPECT_EQ(got.findings[0].code, codes::kMainTypeMismatch);
      EXPECT_EQ(Text(got.findings[0], "part"), "word/document.xml");
      EXPECT_EQ(Text(got.findings[0], "fits"), ".docx");
    }
  }
}

TEST(Package, EveryPartIsReadOnce) {
  // Content types, relationships and every XML part, some of them large
  // enough to take several pieces.
  const Bytes bytes = Docx(Rel("rId1", "media/a.png"),
                           {{"word/big.xml", "<big>" + std::string(3 << 20, 'x') + "</big>"}, {"word/b.xml", "<b/>"}});
  const CountingSource source(bytes);
  const Checked got = Check(bytes, source);
  EXPECT_TRUE(got.findings.empty());
  const std::map<std::uint64_t, int> reads = source.reads();
  int parsed = 0;
  for (std::size_t i = 0; i < got.package.parts.size(); ++i) {
    const Part& p = got.package.parts[i];
    SCOPED_TRACE(p.name);
    const auto it = reads.find(p.data.start);
    const int times = it == reads.end() ? 0 : it->second;
    EXPECT_EQ(times, got.package.checkedXml[i] ? 1 : 0);
    if (got.package.checkedXml[i]) ++parsed;
  }
  // Everything but the two pictures.
  EXPECT_EQ(parsed, 7);
}

// A check that verifies data too decodes each XML part once: the package
// reader's reading is verification's, and verification says the same of it
// as it says having read it itself, a damaged part included.
TEST(Package, VerificationTakesThePackageReadersReadings) {
  Bytes bytes = Docx(Rel("rId1", "media/a.png"),
                     {{"word/big.xml", "<big>" + std::string(3 << 20, 'x') + "</big>"},
                      {"word/dtd.xml", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>" + std::string(1 << 20, 'x') + "</a>"}});
  // One byte of big.xml changed where it stays well-formed: its CRC-32 no
  // longer matches.
  const std::string big = "<big>xxxx";
  const auto at = std::search(bytes.begin(), bytes.end(), big.begin(), big.end());
  ASSERT_NE(at, bytes.end());
  *(at + 6) = 'y';

  const std::vector<ResultRow> rows = test::ScanRows(bytes);
  const MemoryByteSource plain(bytes);
  const VerifyResult alone = VerifyData(plain, LayOutArchive(plain, rows));

  const CountingSource source(bytes);
  const ArchiveLayout layout = LayOutArchive(source, rows);
  KnownReadings readings;
  const std::vector<Finding> package = CheckPackageOf(source, layout, "a.docx", {}, {}, nullptr, &readings);
  const VerifyResult shared = VerifyData(source, layout, {}, {}, &readings);

  ASSERT_EQ(shared.findings.size(), alone.findings.size());
  for (std::size_t i = 0; i < alone.findings.size(); ++i) {
    const Finding& a = alone.findings[i];
    const Finding& b = shared.findings[i];
    EXPECT_EQ(std::tie(a.code, a.start, a.end, a.line), std::tie(b.code, b.start, b.end, b.line)) << a.code;
    ASSERT_EQ(a.values.size(), b.values.size()) << a.code;
    for (std::size_t k = 0; k < a.values.size(); ++k) {
      EXPECT_EQ(a.values[k].key, b.values[k].key);
      EXPECT_EQ(a.values[k].value, b.values[k].value) << a.code << " " << a.values[k].key;
    }
  }
  EXPECT_TRUE(std::any_of(alone.findings.begin(), alone.findings.end(),
                          [](const Finding& f) { return f.code == "data-crc-mismatch"; }));
  EXPECT_EQ(shared.entriesChecked, alone.entriesChecked);

  // Every part's data read once, whether the package reader or verification
  // read it; dtd.xml twice, since the parser gave up on it at its DTD and
  // verification had to read the rest.
  const std::map<std::uint64_t, int> reads = source.reads();
  const std::vector<Part> parts = PartsOf(layout);
  for (const Part& p : parts) {
    SCOPED_TRACE(p.name);
    const auto it = reads.find(p.data.start);
    EXPECT_EQ(it == reads.end() ? 0 : it->second, p.name == "word/dtd.xml" ? 2 : 1);
  }
  EXPECT_TRUE(std::any_of(package.begin(), package.end(), [](const Finding& f) { return f.code == codes::kXmlDtd; }));
}

TEST(Package, TheComparisonsReadingLeavesOtherXmlAlone) {
  const Bytes bytes = Docx(Rel("rId1", "media/a.png"), {{"word/bad.xml", "<a>"}});
  const MemoryByteSource source(bytes);
  const std::vector<ResultRow> rows = test::ScanRows(bytes);
  const ArchiveLayout layout = LayOutArchive(source, rows);
  ReadOptions describing;
  describing.everyXmlPart = false;
  const Package only = ReadPackage(source, PartsOf(layout), describing);
  EXPECT_TRUE(only.failures.empty());
  EXPECT_EQ(only.rels.size(), 2u);
  const Package all = ReadPackage(source, PartsOf(layout));
  ASSERT_EQ(all.failures.size(), 1u);
  EXPECT_EQ(all.parts[all.failures[0].part].name, "word/bad.xml");
  EXPECT_EQ(all.failures[0].xml.line, 1u);
}

}  // namespace
}  // namespace zindrel::package

namespace zindrel::package {
namespace {

// Every package code in the command line's words: the part named, and no
// value the sentence wants left out ('?'), with every value a check gives.
TEST(PackageTexts, EveryCodeHasItsEnglishSentence) {
  for (const CheckCode& c : PackageCheckCodes()) {
    SCOPED_TRACE(c.code);
    Finding f;
    f.code = c.code;
    f.severity = c.severity;
    f.values = {{"part", std::string("word/document.xml")}, {"xml_line", std::uint64_t{3}},
                {"xml_column", std::uint64_t{7}}, {"reason", std::string("why")}, {"id", std::string("rId1")},
                {"target", std::string("media/a.png")}, {"resolved", std::string("word/media/a.png")},
                {"other_line", std::uint64_t{2}}, {"count", std::uint64_t{0}},
                {"content_type", std::string("x")}, {"extension", std::string(".docx")},
                {"expected", std::string("y")}, {"path", std::string("styles.xml")},
                {"manifest", std::string("a")}, {"mimetype", std::string("b")},
                // What the application rules explain themselves with.
                {"last", std::string("w:tbl")}, {"element", std::string("w:pPr")}, {"parent", std::string("w:p")},
                {"after", std::string("w:r")}, {"name", std::string("Sheet1")}, {"length", std::uint64_t{40}},
                {"character", std::string("/")}, {"other_name", std::string("sheet1")},
                {"sheet_id", std::string("1")}, {"local_sheet_id", std::uint64_t{4}}, {"sheets", std::uint64_t{2}},
                {"row", std::uint64_t{3}}, {"previous", std::uint64_t{5}}, {"cell", std::string("B3")},
                {"value", std::string("NaN")}, {"index", std::uint64_t{9}}, {"range", std::string("A1:B2")},
                {"other_range", std::string("B2:C3")}, {"most", std::uint64_t{255}},
                {"attribute", std::string("id")}};
    const std::string text = cli::FindingMessage(f);
    EXPECT_FALSE(text.starts_with("finding '")) << text;
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
    const bool namesPart = text.find("word/document.xml") != std::string::npos;
    // The workbook's own rules name the sheet, which says where.
    const bool workbook = c.code.starts_with("xlsx-sheet-") || c.code == "xlsx-defined-name-sheet";
    EXPECT_TRUE(namesPart || workbook || c.code == codes::kManifestFileMissing || c.code == codes::kMimetypeMismatch)
        << text;
  }
}

}  // namespace
}  // namespace zindrel::package
