// XML built to hurt its parser: entity bombs, external entities, deep
// nesting. Both parsers of the project (the package layer's push parser and
// the comparison's pull reader) must end on them soon, holding little
// memory, and read nothing beyond the bytes given. Memory is what libxml2
// itself asks for, counted through its allocator hooks, so the bound does not
// depend on the machine or on timing.
#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/ByteSource.h"
#include "compare/EntryData.h"
#include "compare/LibXml.h"
#include "package/Xml.h"

namespace zindrel {
namespace {

// What libxml2 holds, and the most it held since Reset.
std::atomic<long long> held{0}, peak{0};

void Count(void* p, long long sign) {
  if (p == nullptr) return;
  const long long n = sign * static_cast<long long>(malloc_usable_size(p));
  const long long now = held += n;
  long long was = peak.load();
  while (now > was && !peak.compare_exchange_weak(was, now)) {
  }
}
void CountingFree(void* p) {
  Count(p, -1);
  std::free(p);
}
void* CountingMalloc(size_t n) {
  void* p = std::malloc(n);
  Count(p, +1);
  return p;
}
void* CountingRealloc(void* p, size_t n) {
  Count(p, -1);
  void* q = std::realloc(p, n);
  // A failed realloc leaves the old block where it was.
  Count(q != nullptr ? q : p, +1);
  return q;
}
char* CountingStrdup(const char* s) {
  const std::size_t n = std::strlen(s) + 1;
  auto* p = static_cast<char*>(CountingMalloc(n));
  if (p != nullptr) std::memcpy(p, s, n);
  return p;
}

class HostileXml : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xmlMemSetup(CountingFree, CountingMalloc, CountingRealloc, CountingStrdup);
    xml::StartLibrary();
  }
  void SetUp() override { peak = held.load(); }
  long long PeakGrowth() const { return peak.load() - held.load(); }
};

std::string BillionLaughs(int levels) {
  std::string s = "<?xml version=\"1.0\"?>\n<!DOCTYPE d [\n <!ENTITY l0 \"lol\">\n";
  for (int i = 1; i <= levels; ++i) {
    s += " <!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
    s += "\">\n";
  }
  return s + "]>\n<d>&l" + std::to_string(levels) + ";</d>";
}

std::string Quadratic() {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY a \"" + std::string(100000, 'a') + "\">]>\n<d>" +
         [] {
           std::string refs;
           for (int i = 0; i < 100000; ++i) refs += "&a;";
           return refs;
         }() +
         "</d>";
}

// Billion laughs again, in attribute values, where entities expand when the
// attribute is normalised.
std::string LaughsInAttribute() {
  std::string s = BillionLaughs(9);
  return s.replace(s.find("<d>"), std::string::npos, "<d a=\"&l9;\"/>");
}

struct Hostile {
  const char* name;
  std::string xml;
};

std::vector<Hostile> Cases() {
  return {
      {"billion laughs", BillionLaughs(9)},
      {"billion laughs, deeper", BillionLaughs(30)},
      {"laughs in an attribute", LaughsInAttribute()},
      {"quadratic blowup", Quadratic()},
      {"external entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<d>&x;</d>"},
      {"external DTD over the network",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE d SYSTEM \"http://192.0.2.1/x.dtd\">\n<d>&x;</d>"},
      {"parameter entities", "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY % p \"<!ENTITY q 'x'>\"> %p;]>\n<d>&q;</d>"},
  };
}

constexpr long long kMostBytes = 8 << 20;  // libxml2's own, for any of these

TEST_F(HostileXml, ThePushParserStopsAtTheDtdHoldingLittle) {
  for (const Hostile& c : Cases()) {
    SCOPED_TRACE(c.name);
    SetUp();
    xml::PushParser parser;
    // In small pieces, as the data reader hands them over.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.xml.data()), c.xml.size());
    while (!bytes.empty() && parser.Push(bytes.first(std::min<std::size_t>(bytes.size(), 4096)))) {
      bytes = bytes.subspan(std::min<std::size_t>(bytes.size(), 4096));
    }
    parser.Finish();
    ASSERT_TRUE(parser.problem());
    EXPECT_EQ(parser.problem()->kind, xml::Problem::Kind::Dtd);
    EXPECT_EQ(parser.problem()->line, 2u);
    EXPECT_LT(PeakGrowth(), kMostBytes);
  }
}

// The comparison reads parts with libxml2's pull reader, without a DTD
// check of its own: its settings alone must keep these harmless.
TEST_F(HostileXml, TheComparisonsReaderEndsHoldingLittle) {
  for (const Hostile& c : Cases()) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.xml.data()), c.xml.size());
    const MemoryByteSource source(bytes);
    EntryData data;
    data.located = true;
    data.compressed = data.uncompressed = c.xml.size();
    EntryReader entry(source, data);
    libxml::QuietErrors quiet;
    libxml::Reader reader(entry);
    std::uint64_t nodes = 0, text = 0;
    int rc = 0;
    while ((rc = reader.Read()) == 1) {
      ++nodes;
      const xmlChar* v = xmlTextReaderConstValue(reader.get());
      if (v != nullptr) text += std::strlen(reinterpret_cast<const char*>(v));
    }
    // Refused at the DTD, the first node after the declaration.
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(reader.error().empty());
    EXPECT_LE(nodes, 1u);
    EXPECT_LT(text, 1u << 20);
    EXPECT_LT(PeakGrowth(), kMostBytes);
  }
}

TEST_F(HostileXml, DepthIsBounded) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  xml::PushParser parser;
  parser.Push(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(deep.data()), deep.size()));
  parser.Finish();
  ASSERT_TRUE(parser.problem());
  EXPECT_EQ(parser.problem()->kind, xml::Problem::Kind::Malformed);
  EXPECT_LT(PeakGrowth(), kMostBytes);
}

}  // namespace
}  // namespace zindrel
