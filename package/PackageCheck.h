// What an office suite refuses in a package whose ZIP container is sound:
// XML that does not parse or holds a DTD, relationships that point nowhere,
// parts without a content type, a main part that does not fit the file's
// extension, an OpenDocument manifest that disagrees with the files.
//
// The structural check (analysis/StructureCheck.h) already says when a
// package lacks [Content_Types].xml, _rels/.rels or its manifest; nothing
// here says it again.
//
// Every finding about a part carries "part" (its name as shown) and the
// part's line in the list, as verification's findings do (its local row,
// else its central row), and its data's bytes; one about a place inside a
// part's XML carries "xml_line" and "xml_column" (from 1) as well, and one
// the parser gave, its words as "reason".
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/ArchiveLayout.h"
#include "analysis/ByteSource.h"
#include "analysis/Findings.h"
#include "package/Package.h"

namespace zindrel::package {

namespace codes {
// Errors.
inline constexpr std::string_view kXmlMalformed = "package-xml-malformed";  // xml_line, xml_column, reason
inline constexpr std::string_view kXmlDtd = "package-xml-dtd";              // xml_line, xml_column
// Relationships: "id", "target" as written, "resolved" the part it names.
inline constexpr std::string_view kRelsTargetMissing = "ooxml-rels-target-missing";
inline constexpr std::string_view kRelsDuplicateId = "ooxml-rels-duplicate-id";   // "other_line": the first
inline constexpr std::string_view kRelsSelfTarget = "ooxml-rels-self-target";     // names its own rels part
inline constexpr std::string_view kMainRelationship = "ooxml-main-relationship";  // "count" of them, not 1
// Content types.
inline constexpr std::string_view kContentTypeMissing = "ooxml-content-type-missing";
inline constexpr std::string_view kOverridePartMissing = "ooxml-override-part-missing";  // "target"
// "content_type" the main part has, "expected" what "extension" calls for.
inline constexpr std::string_view kMainTypeMismatch = "ooxml-main-type-mismatch";
// OpenDocument.
inline constexpr std::string_view kManifestUnlisted = "odf-manifest-unlisted";
inline constexpr std::string_view kManifestFileMissing = "odf-manifest-file-missing";  // "path"
inline constexpr std::string_view kMimetypeMismatch = "odf-mimetype-mismatch";  // "manifest", "mimetype"
// A note: a part that was to be parsed could not be read ("reason").
inline constexpr std::string_view kPartNotRead = "package-part-not-read";
// A relationship id the part's XML uses ("id") that its relationships lack.
inline constexpr std::string_view kRelationshipIdMissing = "ooxml-relationship-id-missing";
}  // namespace codes

// Every code the package checks and the application rules (rules/Rule.h)
// give, each with its one severity.
std::span<const CheckCode> PackageCheckCodes();

// A finding of code about part: its name as "part", its line in the list
// and its data's bytes.
Finding PartFinding(const Package& package, std::size_t part, std::string_view code, Severity severity);

// The findings about a package already read. extension is the file's own
// (".docx", any case); the main part's type is held against it when it is
// one of the Office extensions.
std::vector<Finding> CheckPackage(const Package& package, std::string_view extension);

// The extension of a path's last name, with its dot; empty when none.
std::string_view ExtensionOf(std::string_view path);

// What check and the window's check both run: the package of the file at
// path (for its extension), read from the layout and checked, the
// application rules riding on the parse. Nothing for a
// file that is no package. keepGoing as in ReadOptions; stopped says it
// said no, and then the findings are those of the parts read so far.
// readings, where given, receives the parts' data readings for VerifyData
// (ReadOptions::readings), so that a check that verifies too decodes each
// XML part once. rules false leaves the applications' rules out (their
// cost is measured against that).
std::vector<Finding> CheckPackageOf(const ByteSource& bytes, const ArchiveLayout& layout, std::string_view path,
                                    const NameText& nameText = {}, const std::function<bool()>& keepGoing = {},
                                    bool* stopped = nullptr, KnownReadings* readings = nullptr, bool rules = true);

}  // namespace zindrel::package
