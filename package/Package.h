// An Office (OPC) or OpenDocument package as its parts describe it: the
// content types, every relationships part with its targets resolved, the
// ODF manifest and `mimetype`, and the main part.
//
// Pure like the decoding core: no Qt, no files, no threads. Each part is
// read once, piece by piece, through the data reader verification uses, and
// its XML parsed as it arrives (package/Xml.h). The checks (PackageCheck.h)
// and the comparison's parts layer both start from here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/ArchiveLayout.h"
#include "analysis/DataVerify.h"
#include "analysis/ByteSource.h"
#include "analysis/Findings.h"
#include "analysis/ResultRow.h"
#include "package/Xml.h"

namespace zindrel::package {

inline constexpr std::string_view kContentTypesName = "[Content_Types].xml";
inline constexpr std::string_view kRootRelsName = "_rels/.rels";
inline constexpr std::string_view kManifestName = "META-INF/manifest.xml";
inline constexpr std::string_view kMimetypeName = "mimetype";
inline constexpr std::string_view kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
inline constexpr std::string_view kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
// The strict flavour names the main relationship this way.
inline constexpr std::string_view kStrictOfficeDocumentType =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";

// Where an entry's data lies and how it is stored, from its two headers.
struct PartData {
  bool located = false;     // there is a local header to find the data by
  std::uint64_t start = 0;  // the first byte after the local header
  std::uint64_t compressed = 0;    // the central header's size, ZIP64 resolved
  std::uint64_t uncompressed = 0;  // likewise
  std::uint32_t crc = 0;           // the central header's CRC-32
  std::uint16_t method = 0;
  std::uint16_t flags = 0;         // the central header's: LZMA's end marker is bit 1
  bool encrypted = false;
};

// local may be null: the entry's local header did not decode. base is added
// to the local header's offset (a shifted archive's shift).
PartData LocateData(const ByteSource& archive, const ResultRow& central, const ResultRow* local,
                    std::uint64_t base = 0);

struct Part {
  std::string name;               // as stored
  std::string shown;              // as findings name it
  std::optional<std::uint64_t> line;  // its local row's line in the list, else its central row's
  PartData data;
  // Its index in the layout, and where and how verification reads its data
  // (PartsOf fills both): a part read so is read as verification would, and
  // its reading can spare verification a second decoding.
  std::optional<std::size_t> entry;
  std::optional<EntryRead> verifyRead;
  bool Folder() const { return !name.empty() && name.back() == '/'; }
};

// True when the layout holds a part that makes it an Office or OpenDocument
// package; a plain archive is then not worth turning into parts.
bool NamesAPackage(const ArchiveLayout& layout);

// The entries of a layout as parts, in the directory's order.
std::vector<Part> PartsOf(const ArchiveLayout& layout, const NameText& nameText = {});

// ASCII lower case: OPC part names and extensions compare that way.
std::string Lower(std::string_view s);

// Why a part's XML was not read to a sound end.
struct PartFailure {
  enum class Kind : std::uint8_t {
    Malformed,   // xml: the parser's problem
    Dtd,         // xml: its position
    Unreadable,  // the data could not be read whole; reason says why
  };
  std::size_t part = 0;
  Kind kind = Kind::Malformed;
  xml::Problem xml;
  // Unreadable: "encrypted", "method", "no-local-header", "inflate-failed",
  // "truncated", "past-end".
  std::string reason;
};

struct ContentTypes {
  struct Default {
    std::string extension;  // lower case
    std::string type;
    std::uint64_t xmlLine = 0;
  };
  struct Override {
    std::string partName;  // as written, "/word/document.xml"
    std::string key;       // lower case, without the leading "/"
    std::string type;
    std::uint64_t xmlLine = 0;
    std::uint64_t xmlColumn = 0;
  };
  std::optional<std::size_t> part;  // [Content_Types].xml, when present
  bool sound = false;               // read to its end, well-formed
  std::vector<Default> defaults;
  std::vector<Override> overrides;

  // A part's type: its override, else its extension's default; empty when
  // neither.
  std::string TypeOf(std::string_view partName) const;
};

struct Relationship {
  std::string id, type, target;
  bool external = false;
  // An internal target as a part name relative to the package, "." and ".."
  // resolved against the source part's folder and any "#..." dropped; empty
  // when it climbs above the package or names nothing.
  std::string resolved;
  std::uint64_t xmlLine = 0;
  std::uint64_t xmlColumn = 0;
};

struct RelsPart {
  std::size_t part = 0;
  std::string source;  // the part they belong to; empty for the package itself
  bool sound = false;
  std::vector<Relationship> relationships;
};

struct ManifestEntry {
  std::string path;  // full-path as written
  std::string mediaType;
  bool encrypted = false;  // has encryption-data: its bytes are no XML to parse
  std::uint64_t xmlLine = 0;
  std::uint64_t xmlColumn = 0;
};

struct Manifest {
  std::optional<std::size_t> part;
  bool sound = false;
  std::vector<ManifestEntry> entries;
};

struct Package {
  bool ooxml = false;  // it has [Content_Types].xml or _rels/.rels
  bool odf = false;    // it has mimetype or META-INF/manifest.xml
  std::vector<Part> parts;
  ContentTypes types;
  std::vector<RelsPart> rels;
  Manifest manifest;
  std::optional<std::size_t> mimetypePart;
  std::optional<std::string> mimetype;  // its text, when read
  // The target of _rels/.rels' one officeDocument relationship, if that
  // part exists.
  std::optional<std::size_t> mainPart;
  // Parts whose XML did not parse, or whose data could not be read.
  std::vector<PartFailure> failures;
  std::vector<bool> checkedXml;  // per part: parsed as XML
  // Part names (lower case in an Office package) to the first part so named.
  std::unordered_map<std::string, std::size_t> index;

  // A part by name: ignoring ASCII case in an Office package, exactly in an
  // OpenDocument one; percent-escapes in name are tried decoded as well.
  std::optional<std::size_t> Find(std::string_view name) const;
  const PartFailure* FailureOf(std::size_t part) const;
};

// What rides on the parse of the package's XML parts (the application
// rules): asked about each part the reader parses for its own sake, not
// about [Content_Types].xml, relationships or the manifest, which the
// package model already holds.
class PartWatcher {
 public:
  virtual ~PartWatcher() = default;
  // Whether part is read before the others: a table other parts index.
  virtual bool ReadEarly(const Package& package, std::size_t part) {
    (void)package;
    (void)part;
    return false;
  }
  // The listener for the part's events, or null; valid until End.
  virtual xml::Listener* Begin(const Package& package, std::size_t part) = 0;
  // The part ended: sound when it was read whole and is well-formed.
  virtual void End(const Package& package, std::size_t part, bool sound) = 0;
};

struct ReadOptions {
  // Every XML part parsed, not only the ones that describe the package.
  bool everyXmlPart = true;
  // Asked between parts and pieces; false stops the reading.
  std::function<bool()> keepGoing;
  // Where given, each part read to its data's end at its verifyRead is
  // recorded here by its layout entry, for VerifyData to take.
  KnownReadings* readings = nullptr;
  // Where given, sees every XML part parsed after the relationships.
  PartWatcher* watcher = nullptr;
};

// Whether a part is XML: by its content type when it has one, else by its
// name (.xml, .rels).
bool IsXmlPart(std::string_view name, std::string_view contentType);

// Reads the package the parts make up. Not a package (neither kind): only
// parts is filled. stopped tells a caller whose keepGoing said no.
Package ReadPackage(const ByteSource& archive, std::vector<Part> parts, const ReadOptions& options = {},
                    bool* stopped = nullptr);

}  // namespace zindrel::package
