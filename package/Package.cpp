#include "package/Package.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "analysis/DataVerify.h"
#include "analysis/RecordFields.h"
#include "analysis/ZipRecords.h"
#include "analysis/Zip64Values.h"

namespace zindrel::package {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Without a copy: run once or more per part, over directories of a million.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool EndsWithIgnoringCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && EqualIgnoringCase(s.substr(s.size() - tail.size()), tail);
}

// The names whose presence makes an archive an Office or OpenDocument
// package: case does not matter for the first two, which OPC names.
bool MarksAPackage(std::string_view name) {
  return EqualIgnoringCase(name, kContentTypesName) || EqualIgnoringCase(name, kRootRelsName) ||
         name == kManifestName || name == kMimetypeName;
}

// %XX escapes undone; a malformed escape stays as it is.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The part a relationships part belongs to: "word/_rels/document.xml.rels"
// to "word/document.xml", "_rels/.rels" to the package (empty). Unset for a
// name that is no relationships part.
std::optional<std::string> SourceOf(std::string_view relsName) {
  if (!EndsWithIgnoringCase(relsName, ".rels")) return std::nullopt;
  const std::size_t slash = relsName.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : relsName.substr(0, slash);
  const std::string_view file = slash == std::string_view::npos ? relsName : relsName.substr(slash + 1);
  if (Lower(folder) != "_rels" && !EndsWithIgnoringCase(folder, "/_rels")) return std::nullopt;
  const std::string_view parent = folder.substr(0, folder.size() - 5);  // keeps its trailing '/'
  return std::string(parent) + std::string(file.substr(0, file.size() - 5));
}

// target resolved against the folder of source; empty when it climbs out.
std::string Resolve(std::string_view source, std::string_view target) {
  const std::size_t hash = target.find('#');
  target = target.substr(0, hash);
  // "#name" alone is a place in the source part itself.
  if (target.empty()) return hash != std::string_view::npos ? std::string(source) : std::string();
  std::string path;
  if (target.front() == '/') {
    path = std::string(target.substr(1));
  } else {
    const std::size_t slash = source.rfind('/');
    path = (slash == std::string_view::npos ? std::string() : std::string(source.substr(0, slash + 1))) +
           std::string(target);
  }
  std::vector<std::string_view> segments;
  std::string_view rest = path;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    if (seg == "..") {
      if (segments.empty()) return {};
      segments.pop_back();
    } else if (seg != "." && !seg.empty()) {
      segments.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  std::string out;
  for (std::string_view seg : segments) {
    if (!out.empty()) out.push_back('/');
    out += seg;
  }
  return out;
}

std::string_view Stripped(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

class Reader {
 public:
  Reader(const ByteSource& archive, Package& pkg, const ReadOptions& options)
      : pkg_(pkg), options_(options), data_(archive) {}

  bool Run() {
    pkg_.checkedXml.assign(pkg_.parts.size(), false);
    read_.assign(pkg_.parts.size(), false);
    pkg_.types.part = Exact(kContentTypesName, true);
    const std::optional<std::size_t> rootRels = Exact(kRootRelsName, true);
    pkg_.manifest.part = Exact(kManifestName, false);
    pkg_.mimetypePart = Exact(kMimetypeName, false);
    pkg_.ooxml = pkg_.types.part || rootRels;
    pkg_.odf = pkg_.manifest.part || pkg_.mimetypePart;
    if (!pkg_.ooxml && !pkg_.odf) return true;
    for (std::size_t i = 0; i < pkg_.parts.size(); ++i) {
      pkg_.index.emplace(pkg_.ooxml ? Lower(pkg_.parts[i].name) : pkg_.parts[i].name, i);
    }

    // What says which parts are XML first, then everything else in the
    // directory's order; each part once.
    if (pkg_.types.part && !ContentTypesPart(*pkg_.types.part)) return false;
    if (pkg_.manifest.part && !ManifestPart(*pkg_.manifest.part)) return false;
    if (pkg_.mimetypePart && !MimetypePart(*pkg_.mimetypePart)) return false;
    // Not XML to parse: what the manifest lists as encrypted, and what it
    // lists with no media type at all, which is how the suite lists the
    // settings files it keeps for itself (it writes
    // Configurations2/accelerator/current.xml empty in every document).
    std::unordered_set<std::string> notXml;
    for (const ManifestEntry& m : pkg_.manifest.entries) {
      if (m.encrypted || m.mediaType.empty()) notXml.insert(m.path);
    }
    // The relationships next, so that a part's rules know its own; then
    // what the watcher wants first, then the rest in the directory's order.
    if (pkg_.ooxml) {
      for (std::size_t i = 0; i < pkg_.parts.size(); ++i) {
        if (read_[i] || pkg_.parts[i].Folder()) continue;
        if (const std::optional<std::string> source = SourceOf(pkg_.parts[i].name)) {
          if (!RelsPartAt(i, *source)) return false;
        }
      }
    }
    FindMainPart(rootRels);
    if (!options_.everyXmlPart) return true;
    std::vector<std::size_t> xmlParts;
    for (std::size_t i = 0; i < pkg_.parts.size(); ++i) {
      if (read_[i]) continue;
      const Part& part = pkg_.parts[i];
      if (part.Folder()) continue;
      const bool xmlPart = pkg_.ooxml ? IsXmlPart(part.name, pkg_.types.TypeOf(part.name))
                                      : EndsWithIgnoringCase(part.name, ".xml");
      if (!xmlPart || notXml.contains(part.name)) continue;
      xmlParts.push_back(i);
    }
    if (options_.watcher != nullptr) {
      std::stable_partition(xmlParts.begin(), xmlParts.end(),
                            [&](std::size_t i) { return options_.watcher->ReadEarly(pkg_, i); });
    }
    for (std::size_t i : xmlParts) {
      if (!WatchedPart(i)) return false;
    }
    return true;
  }

 private:
  std::optional<std::size_t> Exact(std::string_view name, bool ignoreCase) const {
    for (std::size_t i = 0; i < pkg_.parts.size(); ++i) {
      const std::string& n = pkg_.parts[i].name;
      if (ignoreCase ? EqualIgnoringCase(n, name) : n == name) return i;
    }
    return std::nullopt;
  }

  bool KeepGoing() const { return !options_.keepGoing || options_.keepGoing(); }

  // Reads part i's data through output. False when asked to stop; a data
  // failure is kept as the part's failure.
  enum class Outcome : std::uint8_t { Complete, Failed, Stopped };
  Outcome ReadData(std::size_t i, const DataReader::Output& output) {
    read_[i] = true;
    const Part& part = pkg_.parts[i];
    const auto unreadable = [&](std::string reason) {
      PartFailure f;
      f.part = i;
      f.kind = PartFailure::Kind::Unreadable;
      f.reason = std::move(reason);
      pkg_.failures.push_back(std::move(f));
      return Outcome::Failed;
    };
    if (!part.data.located) return unreadable("no-local-header");
    if (part.data.encrypted) return unreadable("encrypted");
    if (!MethodReadable(part.data.method)) return unreadable("method");
    bool outputStopped = false;
    // No part is parsed past the size its headers record: a bomb costs
    // nothing more than one byte beyond it. Read where and as verification
    // reads it when it can, so that verification can take the reading.
    const DataShape shape = part.verifyRead ? part.verifyRead->shape
                                            : DataShape{.method = part.data.method,
                                                        .recorded = part.data.compressed,
                                                        .flags = part.data.flags,
                                                        .uncompressed = part.data.uncompressed,
                                                        .outputLimit = SaturatingAdd(part.data.uncompressed, 1)};
    const DataReading r = data_.Read(
        part.verifyRead ? part.verifyRead->start : part.data.start, shape,
        [&](std::uint64_t) { return KeepGoing(); },
        [&](std::span<const std::uint8_t> bytes) {
          if (output(bytes)) return true;
          outputStopped = true;
          return false;
        });
    if (options_.readings != nullptr && part.verifyRead && part.entry && r.end != DataEnd::Stopped) {
      options_.readings->insert_or_assign(*part.entry, r);
    }
    switch (r.end) {
      case DataEnd::Complete: return Outcome::Complete;
      case DataEnd::Stopped: return outputStopped ? Outcome::Complete : Outcome::Stopped;
      case DataEnd::Failed: return unreadable("inflate-failed");
      case DataEnd::Truncated: return unreadable("truncated");
      case DataEnd::Unavailable: return unreadable("past-end");
      case DataEnd::TooLong: return unreadable("longer-than-recorded");
      case DataEnd::TooMuchMemory: return unreadable("needs-too-much-memory");
    }
    return Outcome::Failed;
  }

  // Part i parsed with the watcher's listener riding on it.
  bool WatchedPart(std::size_t i) {
    if (options_.watcher == nullptr) return Parse(i, {});
    xml::Listener* listener = options_.watcher->Begin(pkg_, i);
    bool sound = false;
    const bool going = Parse(i, {}, &sound, listener);
    options_.watcher->End(pkg_, i, going && sound);
    return going;
  }

  // Parses part i as XML; true when it is sound. False from the outer
  // Run-level view only when stopped: kept in stopped_.
  bool Parse(std::size_t i, const xml::PushParser::OnElement& onElement, bool* sound = nullptr,
             xml::Listener* listener = nullptr) {
    pkg_.checkedXml[i] = true;
    xml::PushParser parser(onElement, listener);
    const Outcome outcome = ReadData(i, [&](std::span<const std::uint8_t> bytes) { return parser.Push(bytes); });
    if (outcome == Outcome::Stopped) return false;
    if (outcome == Outcome::Failed) {
      if (sound) *sound = false;
      return true;
    }
    parser.Finish();
    if (const std::optional<xml::Problem>& p = parser.problem()) {
      PartFailure f;
      f.part = i;
      f.kind = p->kind == xml::Problem::Kind::Dtd ? PartFailure::Kind::Dtd : PartFailure::Kind::Malformed;
      f.xml = *p;
      pkg_.failures.push_back(std::move(f));
      if (sound) *sound = false;
      return true;
    }
    if (sound) *sound = true;
    return true;
  }

  bool ContentTypesPart(std::size_t i) {
    ContentTypes& t = pkg_.types;
    return Parse(i, [&](const xml::Element& e) {
      if (e.localName == "Default") {
        t.defaults.push_back({Lower(e.Value("Extension").value_or("")),
                              std::string(e.Value("ContentType").value_or("")), e.Spot().line});
      } else if (e.localName == "Override") {
        ContentTypes::Override o;
        o.partName = std::string(e.Value("PartName").value_or(""));
        o.key = Lower(PercentDecoded(o.partName.starts_with('/') ? o.partName.substr(1) : o.partName));
        o.type = std::string(e.Value("ContentType").value_or(""));
        const xml::Element::Place at = e.Spot();
        o.xmlLine = at.line;
        o.xmlColumn = at.column;
        t.overrides.push_back(std::move(o));
      }
    }, &t.sound);
  }

  bool ManifestPart(std::size_t i) {
    Manifest& m = pkg_.manifest;
    return Parse(i, [&](const xml::Element& e) {
      if (e.uri != kManifestNs) return;
      if (e.localName == "file-entry") {
        const xml::Element::Place at = e.Spot();
        m.entries.push_back({std::string(e.Value("full-path", kManifestNs).value_or("")),
                             std::string(e.Value("media-type", kManifestNs).value_or("")), false, at.line, at.column});
      } else if (e.localName == "encryption-data" && !m.entries.empty()) {
        m.entries.back().encrypted = true;
      }
    }, &m.sound);
  }

  bool MimetypePart(std::size_t i) {
    // The type is a short line; more than this is no type anyone matches.
    constexpr std::size_t kMost = 256;
    std::string text;
    const Outcome outcome = ReadData(i, [&](std::span<const std::uint8_t> bytes) {
      const std::size_t n = std::min(bytes.size(), kMost - text.size());
      text.append(reinterpret_cast<const char*>(bytes.data()), n);
      return text.size() < kMost;
    });
    if (outcome == Outcome::Stopped) return false;
    if (outcome == Outcome::Complete) pkg_.mimetype = std::move(text);
    return true;
  }

  bool RelsPartAt(std::size_t i, const std::string& source) {
    RelsPart rels;
    rels.part = i;
    rels.source = source;
    const bool going = Parse(i, [&](const xml::Element& e) {
      if (e.localName != "Relationship") return;
      Relationship r;
      r.id = std::string(e.Value("Id").value_or(""));
      r.type = std::string(e.Value("Type").value_or(""));
      r.target = std::string(e.Value("Target").value_or(""));
      r.external = e.Value("TargetMode").value_or("") == "External";
      if (!r.external) r.resolved = Resolve(source, Stripped(r.target));
      const xml::Element::Place at = e.Spot();
      r.xmlLine = at.line;
      r.xmlColumn = at.column;
      rels.relationships.push_back(std::move(r));
    }, &rels.sound);
    pkg_.rels.push_back(std::move(rels));
    return going;
  }

  void FindMainPart(const std::optional<std::size_t>& rootRels) {
    if (!rootRels) return;
    for (const RelsPart& r : pkg_.rels) {
      if (r.part != *rootRels) continue;
      std::optional<std::size_t> found;
      int count = 0;
      for (const Relationship& rel : r.relationships) {
        if ((rel.type == kOfficeDocumentType || rel.type == kStrictOfficeDocumentType) && !rel.external) {
          ++count;
          found = pkg_.Find(rel.resolved);
        }
      }
      if (count == 1) pkg_.mainPart = found;
    }
  }

  Package& pkg_;
  const ReadOptions& options_;
  DataReader data_;
  std::vector<bool> read_;
};

}  // namespace

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

PartData LocateData(const ByteSource& archive, const ResultRow& central, const ResultRow* local, std::uint64_t base) {
  PartData d;
  const std::uint8_t* c = central.fixed().data();
  d.method = Le16(c + 10);
  d.crc = Le32(c + 16);
  const EntryValues values = CentralEntryValues(archive, central);
  d.compressed = values.compressed;
  d.uncompressed = values.uncompressed;
  d.flags = Le16(c + 8);
  d.encrypted = (Le16(c + 8) & kFlagEncrypted) != 0;
  if (local != nullptr) {
    const std::uint8_t* l = local->fixed().data();
    d.located = true;
    d.start = SaturatingAdd(base, SaturatingAdd(local->start(), kLocalHeaderLen + Le16(l + 26) + Le16(l + 28)));
    if ((Le16(l + 6) & kFlagEncrypted) != 0) d.encrypted = true;
  }
  return d;
}

bool NamesAPackage(const ArchiveLayout& layout) {
  return std::any_of(layout.entries.begin(), layout.entries.end(),
                     [](const LayoutEntry& le) { return MarksAPackage(le.central->name()); });
}

std::vector<Part> PartsOf(const ArchiveLayout& layout, const NameText& nameText) {
  std::vector<Part> parts;
  parts.reserve(layout.entries.size());
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const LayoutEntry& le = layout.entries[i];
    Part p;
    p.entry = i;
    p.verifyRead = VerifyReadOf(le);
    p.name = le.central->name();
    const bool utf8 = (le.central->flags() & kFlagUtf8) != 0;
    p.shown = nameText ? nameText(p.name, utf8) : EscapedName(p.name, utf8);
    p.line = le.Line();
    const std::uint8_t* c = le.central->fixed().data();
    p.data.method = Le16(c + 10);
    p.data.crc = Le32(c + 16);
    p.data.compressed = le.values.compressed;
    p.data.uncompressed = le.values.uncompressed;
    p.data.flags = Le16(c + 8);
    p.data.encrypted = (Le16(c + 8) & kFlagEncrypted) != 0;
    if (le.local != nullptr) {
      const std::uint8_t* l = le.local->fixed().data();
      p.data.located = true;
      p.data.start = SaturatingAdd(le.localOffset, kLocalHeaderLen + Le16(l + 26) + Le16(l + 28));
      if ((Le16(l + 6) & kFlagEncrypted) != 0) p.data.encrypted = true;
    }
    parts.push_back(std::move(p));
  }
  return parts;
}

std::string ContentTypes::TypeOf(std::string_view partName) const {
  const std::string name = Lower(partName);
  for (const Override& o : overrides) {
    if (o.key == name) return o.type;
  }
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  for (const Default& d : defaults) {
    if (d.extension == ext) return d.type;
  }
  return {};
}

std::optional<std::size_t> Package::Find(std::string_view name) const {
  const std::string decoded = PercentDecoded(name);
  for (const std::string& want : {std::string(name), decoded}) {
    const auto it = index.find(ooxml ? Lower(want) : want);
    if (it != index.end()) return it->second;
  }
  return std::nullopt;
}

const PartFailure* Package::FailureOf(std::size_t part) const {
  for (const PartFailure& f : failures) {
    if (f.part == part) return &f;
  }
  return nullptr;
}

bool IsXmlPart(std::string_view name, std::string_view contentType) {
  if (!contentType.empty()) {
    const std::string_view type = contentType.substr(0, contentType.find(';'));
    return EndsWithIgnoringCase(type, "xml");
  }
  return EndsWithIgnoringCase(name, ".xml") || EndsWithIgnoringCase(name, ".rels");
}

Package ReadPackage(const ByteSource& archive, std::vector<Part> parts, const ReadOptions& options, bool* stopped) {
  Package pkg;
  pkg.parts = std::move(parts);
  Reader reader(archive, pkg, options);
  const bool done = reader.Run();
  if (stopped != nullptr) *stopped = !done;
  return pkg;
}

}  // namespace zindrel::package
