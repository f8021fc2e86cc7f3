// The structural check of one ZIP file: how its records lie against each
// other and against what the end record says, given as findings.
//
// The check reads what the scan already listed and looks only at the few
// places the list does not cover: the end record's neighbourhood (ZIP64
// records), the bytes between records (for local headers nobody points to),
// and, when the central directory turns out not to be where the end record
// says, the directory where it really is. Entry data is never read, let
// alone decompressed.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ArchiveLayout.h"
#include "analysis/ByteSource.h"
#include "analysis/Findings.h"
#include "analysis/ResultRow.h"

namespace zindrel {

// Every code CheckStructure gives, each with the one severity it always has.
std::span<const CheckCode> StructureCheckCodes();


// Checks one file. rows are the rows RunScan listed for it, in its order:
// each central row followed by its local row when that one decoded. A
// finding's line indexes rows; a finding about a record the list does not
// show (the scan walked elsewhere: a self-extractor's shifted directory, a
// ZIP64 directory) has none.
//
// Values carry numbers as they are in the file and names as nameText
// renders them; "name_hex" carries a name's exact bytes where the bytes are
// the point (a zero byte, a control character, bad UTF-8).
//
// Memory stays proportional to the number of entries: the bytes between
// records are searched through a window of 64 KiB, whatever their size.
std::vector<Finding> CheckStructure(const ByteSource& bytes, std::span<const ResultRow> rows,
                                    const NameText& nameText = {});
// The same over a layout already made of those rows (verification reads the
// same layout).
std::vector<Finding> CheckStructure(const ByteSource& bytes, const ArchiveLayout& layout,
                                    const NameText& nameText = {});

// The check's findings with verification's added after them. Verification
// compares a data descriptor with the data itself, which says more than the
// check's comparison of it with the central header: where both speak of one
// field of one entry, the check's descriptor-disagrees goes.
void AddVerified(std::vector<Finding>& checked, std::vector<Finding> verified);

}  // namespace zindrel
