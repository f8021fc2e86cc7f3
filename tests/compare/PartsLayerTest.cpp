// The parts layer: what an Office or OpenDocument package says about its
// parts, compared by meaning: relationships by type and target, not Id;
// part names ignoring case where the package does.
#include <gtest/gtest.h>

#include "tests/compare/CompareFixture.h"

namespace zindrel {
namespace {

using test::Build;
using test::PackageEntry;

constexpr LayerSet kParts = LayerBit(Layer::Parts);

const std::string kTypes =
    "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";

std::string Rels(const std::string& relationships) {
  return "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

std::string Rel(const std::string& id, const std::string& target, const std::string& type = "officeDocument") {
  return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
         type + "\" Target=\"" + target + "\"/>";
}

std::vector<PackageEntry> Package(const std::string& types, const std::string& rels,
                               const std::string& document = "word/document.xml") {
  return {{"[Content_Types].xml", types}, {"_rels/.rels", rels}, {document, "<w:document/>"}};
}

TEST(PartsLayer, ARelationshipWithANewIdButTheSameTargetIsNoDifference) {
  const Comparison r = test::Pair(Build(Package(kTypes, Rels(Rel("rId1", "word/document.xml")))).bytes(),
                                  Build(Package(kTypes, Rels(Rel("rId7", "word/document.xml")))).bytes())
                           .Run(kParts);
  EXPECT_TRUE(r.differences.empty()) << test::Describe(r);
}

TEST(PartsLayer, ARelationshipToAnotherTargetIsOneOnEachSideWithItsId) {
  const Comparison r =
      test::Pair(Build(Package(kTypes, Rels(Rel("rId1", "word/document.xml") + Rel("rId2", "docProps/app.xml", "extended-properties")))).bytes(),
                 Build(Package(kTypes, Rels(Rel("rId1", "word/document.xml") + Rel("rId2", "docProps/app2.xml", "extended-properties")))).bytes())
          .Run(kParts);
  ASSERT_EQ(test::Kinds(r), (std::vector{DiffKind::RelationshipOnlyInA, DiffKind::RelationshipOnlyInB})) << test::Describe(r);
  EXPECT_EQ(r.entries[*r.differences[0].entry].nameA, "_rels/.rels");
  EXPECT_EQ(test::Text(r.differences[0].a), "docProps/app.xml");
  EXPECT_EQ(r.differences[0].a.path, "rId2");
  EXPECT_EQ(test::Text(r.differences[1].b), "docProps/app2.xml");
  EXPECT_TRUE(r.differences[1].field.ends_with("/extended-properties"));
}

TEST(PartsLayer, APartMissingIsSaidOnceAndItsContentTypeGoesWithIt) {
  std::vector<PackageEntry> full = Package(kTypes, Rels(Rel("rId1", "word/document.xml")));
  full.push_back({"word/styles.xml", "<w:styles/>"});
  const Comparison r =
      test::Pair(Build(full).bytes(), Build(Package(kTypes, Rels(Rel("rId1", "word/document.xml")))).bytes()).Run(kParts);
  ASSERT_EQ(test::Kinds(r), std::vector{DiffKind::PartOnlyInA}) << test::Describe(r);
  EXPECT_EQ(test::Text(r.differences[0].a), "word/styles.xml");
}

TEST(PartsLayer, PartNamesDifferingInCaseAreTheSamePartWithItsContentTypeCompared) {
  std::string otherType = kTypes;
  otherType.replace(otherType.find("document.main+xml"), 17, "template.main+xml");
  const Comparison r = test::Pair(Build(Package(kTypes, Rels(Rel("rId1", "word/document.xml")))).bytes(),
                                  Build(Package(otherType, Rels(Rel("rId1", "word/document.xml")), "Word/Document.xml")).bytes())
                           .Run(kParts);
  ASSERT_EQ(test::Kinds(r), std::vector{DiffKind::ContentType}) << test::Describe(r);
  EXPECT_EQ(r.entries[*r.differences[0].entry].match, MatchKind::IgnoringCase);
  EXPECT_EQ(test::Text(r.differences[0].b), "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml");
}

TEST(PartsLayer, UnreadableContentTypesAreSaidNotTakenForEmpty) {
  const Comparison r = test::Pair(Build(Package(kTypes, Rels(Rel("rId1", "word/document.xml")))).bytes(),
                                  Build(Package("<Types><Default", Rels(Rel("rId1", "word/document.xml")))).bytes())
                           .Run(kParts);
  ASSERT_FALSE(r.differences.empty());
  EXPECT_EQ(r.differences[0].kind, DiffKind::PackageXmlUnreadable) << test::Describe(r);
  EXPECT_FALSE(r.differences[0].a.present());
  EXPECT_TRUE(r.differences[0].b.present());
}

std::string Manifest(const std::string& entries) {
  return "<?xml version=\"1.0\"?><manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
         "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>" +
         entries + "</manifest:manifest>";
}

TEST(PartsLayer, TheOpenDocumentManifestIsComparedByPath) {
  const std::string content = "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>";
  const std::string picture = "<manifest:file-entry manifest:full-path=\"Pictures/a.png\" manifest:media-type=\"image/png\"/>";
  const std::vector<PackageEntry> a = {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                    {"content.xml", "<c/>"},
                                    {"META-INF/manifest.xml", Manifest(content)}};
  std::vector<PackageEntry> b = a;
  b[2].data = Manifest("<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"application/xml\"/>" + picture);
  const Comparison r = test::Pair(Build(a).bytes(), Build(b).bytes()).Run(kParts);
  ASSERT_EQ(test::Kinds(r), (std::vector{DiffKind::ManifestMediaType, DiffKind::ManifestEntryOnlyInB})) << test::Describe(r);
  // Filed under the part it describes, and under the manifest for one that is not there.
  EXPECT_EQ(r.entries[*r.differences[0].entry].nameA, "content.xml");
  EXPECT_EQ(test::Text(r.differences[0].b), "application/xml");
  EXPECT_EQ(r.entries[*r.differences[1].entry].nameA, "META-INF/manifest.xml");
  EXPECT_EQ(r.differences[1].b.path, "Pictures/a.png");
}

}  // namespace
}  // namespace zindrel
