// The content layer: XML parts in canonical form, each difference with its
// element path and line on both sides; other parts by their bytes; data
// that cannot be read said as such, never taken for equal.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <fstream>

#include "compare/XmlCompare.h"
#include "tests/compare/CompareFixture.h"

namespace zindrel {
namespace {

using test::Build;
using test::PackageEntry;

constexpr LayerSet kContent = LayerBit(Layer::Content);

std::string Doc(const std::string& body, const std::string& prefix = "w", const std::string& extraNs = "") {
  const std::string p = prefix + ":";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<" + p + "document xmlns:" + prefix +
         "=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"" + extraNs + ">\n<" + p + "body>\n" + body +
         "</" + p + "body>\n</" + p + "document>\n";
}

std::string Para(const std::string& text, const std::string& p = "w") {
  return "<" + p + ":p><" + p + ":r><" + p + ":t>" + text + "</" + p + ":t></" + p + ":r></" + p + ":p>\n";
}

const std::string kThree = Doc(Para("One") + Para("Two words") + Para("Three"));

struct XmlDiff {
  DiffKind kind = DiffKind::XmlText;
  std::string pathA{}, pathB{};
  std::uint64_t lineA = 0, lineB = 0;
  ProfileSet profiles = kNoProfiles;
};

struct XmlCase {
  const char* what = "";
  std::string b{};  // side A is kThree, unless a is set
  std::vector<XmlDiff> expected{};
  std::string a = kThree;
};

class XmlParts : public ::testing::TestWithParam<XmlCase> {};

TEST_P(XmlParts, CanonicalFormDecidesAndEachDifferenceHasItsPathAndLine) {
  const XmlCase& c = GetParam();
  for (const bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    const test::ZipWriter a = Build({{"word/document.xml", c.a, deflate}});
    const test::ZipWriter b = Build({{"word/document.xml", c.b, deflate}});
    const Comparison r = test::Pair(a.bytes(), b.bytes()).Run(kContent);
    ASSERT_EQ(r.differences.size(), c.expected.size()) << test::Describe(r);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const Difference& d = r.differences[i];
      const XmlDiff& e = c.expected[i];
      EXPECT_EQ(d.kind, e.kind) << test::Describe(r);
      EXPECT_EQ(d.a.path, e.pathA);
      EXPECT_EQ(d.b.path, e.pathB);
      EXPECT_EQ(d.a.line.value_or(0), e.lineA);
      EXPECT_EQ(d.b.line.value_or(0), e.lineB);
      EXPECT_EQ(d.profiles, e.profiles);
      EXPECT_EQ(d.entry, 0u);
    }
  }
}

const std::string kP2 = "/w:document/w:body[1]/w:p[2]";

INSTANTIATE_TEST_SUITE_P(
    Content, XmlParts,
    ::testing::Values(
        XmlCase{"same", kThree, {}},
        XmlCase{"changed word",
                Doc(Para("One") + Para("Two wards") + Para("Three")),
                {{DiffKind::XmlText, kP2 + "/w:r[1]/w:t[1]", kP2 + "/w:r[1]/w:t[1]", 5, 5}}},
        // Quoting, attribute order, empty-element form, character references,
        // a prefix renamed, a namespace declared and not used, a comment, CDATA:
        // none of it is a difference in canonical form.
        XmlCase{"only the form differs",
                Doc(Para("One", "x") + "<x:p x:rsidR='1' x:rsidP=\"2\"><!-- c --><x:r><x:t><![CDATA[Two]]> w&#111;rds</x:t></x:r></x:p>\n" +
                        "<x:p><x:r><x:t>Three</x:t></x:r><x:pPr></x:pPr></x:p>\n",
                    "x", " xmlns:unused=\"urn:nothing\""),
                {},
                Doc(Para("One") + "<w:p w:rsidP=\"2\" w:rsidR=\"1\"><w:r><w:t>Two words</w:t></w:r></w:p>\n" +
                    "<w:p><w:r><w:t>Three</w:t></w:r><w:pPr/></w:p>\n")},
        XmlCase{"inserted paragraph",
                Doc(Para("One") + Para("New") + Para("Two words") + Para("Three")),
                {{DiffKind::XmlElementOnlyInB, "", kP2, 0, 5}}},
        XmlCase{"removed paragraph, prefixes renamed too",
                Doc(Para("One", "x") + Para("Three", "x"), "x"),
                {{DiffKind::XmlElementOnlyInA, kP2, "", 5, 0}}},
        XmlCase{"rsid attribute",
                Doc(Para("One") + "<w:p w:rsidR=\"00AB12CD\"><w:r><w:t>Two words</w:t></w:r></w:p>\n" + Para("Three")),
                {{DiffKind::XmlAttributeOnlyInB, "", kP2, 0, 5, ProfileBit(Profile::Rsid)}}},
        XmlCase{"attribute value",
                Doc(Para("One") + "<w:p><w:r><w:t xml:space=\"preserve\">Two words</w:t></w:r></w:p>\n" + Para("Three")),
                {{DiffKind::XmlAttributeOnlyInB, "", kP2 + "/w:r[1]/w:t[1]", 0, 5}}},
        XmlCase{"element renamed",
                Doc(Para("One") + "<w:p><w:r><w:tab/></w:r></w:p>\n" + Para("Three")),
                {{DiffKind::XmlElement, kP2 + "/w:r[1]/w:t[1]", kP2 + "/w:r[1]/w:tab[1]", 5, 5}}},
        XmlCase{"not well-formed", Doc(Para("One") + "<w:p><w:r></w:p>\n" + Para("Three")),
                {{DiffKind::XmlNotWellFormed, "", "", 0, 5}, {DiffKind::Data, "", "", 0, 0}}}),
    test::CaseName());

TEST(ContentLayer, TheSameXmlStoredAndDeflatedIsTheSameContent) {
  const test::ZipWriter a = Build({{"word/document.xml", kThree, false}});
  const test::ZipWriter b = Build({{"word/document.xml", kThree, true}});
  const test::Pair pair(a.bytes(), b.bytes());
  EXPECT_TRUE(pair.Run(kContent).differences.empty());
  // The records say how it is stored, under the compression profile.
  const Comparison records = pair.Run(LayerBit(Layer::Records));
  EXPECT_FALSE(Summarise(records, kNoProfiles).identical());
  EXPECT_TRUE(Summarise(records, ProfileBit(Profile::Compression)).identical()) << test::Describe(records);
}

// Every method the verification reads, the comparison reads too.
TEST(ContentLayer, TheSameXmlInBzip2IsTheSameContent) {
  std::vector<char> packed(kThree.size() * 2 + 600);
  unsigned int length = static_cast<unsigned int>(packed.size());
  ASSERT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &length, const_cast<char*>(kThree.data()),
                                     static_cast<unsigned int>(kThree.size()), 9, 0, 0),
            BZ_OK);
  const test::ZipWriter a = Build({{"word/document.xml", kThree, true}});
  const test::ZipWriter b = Build({{"word/document.xml", kThree, false}}, [&](std::size_t, test::LocalHeader& l, test::CentralHeader& c) {
    l.method = c.method = 12;
    l.data.assign(packed.begin(), packed.begin() + length);
    c.compressedSize = length;
  });
  const Comparison r = test::Pair(a.bytes(), b.bytes()).Run(kContent);
  EXPECT_TRUE(r.differences.empty()) << test::Describe(r);
}

TEST(ContentLayer, OtherDataIsComparedByItsBytesWithBothCrcsAndWhereItFirstDiffers) {
  std::string image(100000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  std::string changed = image;
  changed[70001] ^= 0x40;
  const test::ZipWriter a = Build({{"word/media/image1.png", image, true}});
  const test::ZipWriter b = Build({{"word/media/image1.png", changed, true}});
  const Comparison r = test::Pair(a.bytes(), b.bytes()).Run(kContent);
  ASSERT_EQ(test::Kinds(r), std::vector{DiffKind::Data});
  const Difference& d = r.differences[0];
  EXPECT_EQ(d.firstDifference, 70001u);
  EXPECT_EQ(test::Number(d.a), image.size());
  EXPECT_EQ(d.a.crc, test::Crc(image));
  EXPECT_EQ(d.b.crc, test::Crc(changed));
  EXPECT_EQ(d.a.offset, a.localAt(0) + 30 + 21);
}

TEST(ContentLayer, DataThatCannotBeReadIsADifferenceNeverEqual) {
  const std::string xml = kThree;
  const test::ZipWriter a = Build({{"word/document.xml", xml, true}});
  // The same headers over deflate data with its middle broken.
  test::ZipWriter b = Build({{"word/document.xml", xml, true}});
  const std::uint64_t data = b.localAt(0) + 30 + 17;
  b.Poke(data, 0xFF);
  b.Poke(data + 1, 0xFF);
  const Comparison r = test::Pair(a.bytes(), b.bytes()).Run(kContent);
  ASSERT_EQ(test::Kinds(r), std::vector{DiffKind::DataUnreadable}) << test::Describe(r);
  EXPECT_FALSE(r.differences[0].a.present() && std::holds_alternative<std::string>(r.differences[0].a.value));
  EXPECT_EQ(test::Text(r.differences[0].b), "inflate-failed");
  EXPECT_EQ(r.differences[0].b.offset, data);
}

TEST(ContentLayer, AnExternalEntityIsNeverRead) {
  test::TempDir dir;
  const std::string secret = dir.Write("secret.txt", test::BytesOf("from the disk"));
  const std::string withEntity = "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY e SYSTEM \"file://" + secret +
                                 "\">]>\n<d><t>&e;</t></d>\n";
  const std::string literal = "<?xml version=\"1.0\"?>\n<d><t>from the disk</t></d>\n";
  const Comparison r =
      test::Pair(Build({{"x.xml", withEntity}}).bytes(), Build({{"x.xml", literal}}).bytes()).Run(kContent);
  // Were the entity read, the two would be canonically equal.
  EXPECT_FALSE(r.differences.empty());
}

TEST(ContentLayer, PastTheListingLimitDifferencesAreCountedToTheEndByProfile) {
  // 1200 paragraphs: every one with another rsid, and every tenth with
  // another text, so both kinds run on past the limit.
  std::string a, b;
  for (int i = 0; i < 1200; ++i) {
    const std::string n = std::to_string(i);
    a += "<w:p w:rsidR=\"A" + n + "\"><w:r><w:t>t" + n + "</w:t></w:r></w:p>\n";
    b += "<w:p w:rsidR=\"B" + n + "\"><w:r><w:t>" + (i % 10 == 9 ? "u" : "t") + n + "</w:t></w:r></w:p>\n";
  }
  const Comparison r =
      test::Pair(Build({{"word/document.xml", Doc(a), true}}).bytes(), Build({{"word/document.xml", Doc(b), true}}).bytes())
          .Run(kContent);
  // The texts are all listed: the rsids past the limit crowd out nothing.
  std::size_t rsids = 0, texts = 0;
  for (const Difference& d : r.differences) {
    if (d.kind == DiffKind::XmlText) ++texts;
    if (d.kind == DiffKind::XmlAttribute) ++rsids;
  }
  EXPECT_EQ(rsids, kXmlDifferenceLimit);
  EXPECT_EQ(texts, 120u);
  const CompareSummary all = Summarise(r, kNoProfiles);
  EXPECT_EQ(all.shown, 1200u + 120u);
  const CompareSummary rsid = Summarise(r, ProfileBit(Profile::Rsid));
  EXPECT_EQ(rsid.hidden[static_cast<std::size_t>(Profile::Rsid)], 1200u);
  EXPECT_EQ(rsid.shown, 120u);
}

// Found by fuzzing: a damaged file compared with itself differed from
// itself where its package XML or its data could not be read on either side.
TEST(ContentLayer, ADamagedFileComparedWithItselfIsIdentical) {
  const std::vector<std::pair<const char*, test::Bytes>> damaged = {
      {"content types not well-formed", Build({{"[Content_Types].xml", "<Types><Default"}, {"_rels/.rels", "<R/>"}}).bytes()},
      {"no local header", [] {
         test::ZipWriter w = Build({{"a.xml", "<a/>"}, {"b.xml", "<b/>"}});
         w.Poke(w.localAt(1), 'X');  // its signature gone
         return w.bytes();
       }()},
      {"data past the end", [] {
         // The directory first, then the one local header, whose data the
         // file ends in the middle of.
         test::ZipWriter w;
         test::LocalHeader l;
         l.name = "a.bin";
         l.data = test::BytesOf(std::string(100, 'x'));
         l.compressedSize = l.uncompressedSize = 5000;
         w.Central(test::ZipWriter::CentralFor(l, 46 + 5 + 22));
         w.End();
         w.Local(l);
         return w.bytes();
       }()},
      {"method 12", Build({{"a.bin", "payload"}}, [](std::size_t, test::LocalHeader& l, test::CentralHeader& c) {
         l.method = c.method = 12;
       }).bytes()},
  };
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    const Comparison r = test::Pair(bytes, bytes).Run();
    EXPECT_TRUE(r.differences.empty()) << test::Describe(r);
  }
}

TEST(ContentLayer, XmlByContentTypeOrByName) {
  EXPECT_TRUE(IsXmlPart("word/document.xml", ""));
  EXPECT_TRUE(IsXmlPart("_rels/.RELS", ""));
  EXPECT_FALSE(IsXmlPart("word/media/a.png", ""));
  EXPECT_TRUE(IsXmlPart("word/custom.bin", "application/vnd.openxmlformats-officedocument.custom+xml"));
  EXPECT_FALSE(IsXmlPart("word/odd.xml", "image/png"));
}

}  // namespace
}  // namespace zindrel
