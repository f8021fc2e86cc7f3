// Two XML parts compared in canonical form, as they stream out of zlib.
//
// libxml2 parses both sides with its pull reader. Near the document element
// the parts are compared node by node; below that each element (a paragraph,
// a row, a shape tree) is read whole and put in canonical form by libxml2's
// C14N (exclusive, without comments), so attribute order, quoting, empty-
// element forms, character references and unused namespace declarations are
// no differences. Only one such element per side is in memory at a time,
// which keeps a part of hundreds of megabytes at a few megabytes.
//
// Where two canonical forms differ, the two elements are walked side by side
// by namespace URI and local name, so a prefix renamed (w: for x:) is no
// difference either; what is left is reported with its element path and
// line on each side. An element inserted or removed is found by looking a
// little ahead on both sides for where they agree again.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "compare/Difference.h"
#include "compare/EntryData.h"

namespace zindrel {

// At most this many differences are listed for one part, for each set of
// profiles that would hide them; the ones past it are counted in
// ContentLimit differences, one per set of profiles.
inline constexpr std::size_t kXmlDifferenceLimit = 1000;

struct XmlComparison {
  std::vector<Difference> differences;  // entry, row and offsets left for the caller
  // Neither side failed to parse: an empty list means canonically equal.
  bool wellFormed = true;
  bool stopped = false;  // keepGoing said no; the list is partial
};

// Reads both parts to their ends (or to the first failure). A side whose
// data fails (see EntryReader::status) ends the comparison; the caller
// reports that. keepGoing is asked now and then.
XmlComparison CompareXml(EntryReader& a, EntryReader& b, const std::function<bool()>& keepGoing = {});

// Whether a part is compared as XML is the package layer's to say.
using package::IsXmlPart;

}  // namespace zindrel
