// Memory for large arrays that are filled at once and kept while they are
// worked on: the rows of a file being checked, and its layout.
//
// Filling fresh memory costs a page fault for every page first touched, and
// on a virtual machine each fault is dear: the rows of a 65,535-entry
// archive are 14 MiB, 3,600 faults of 4 KiB. Where the system offers huge
// pages, blocks of 2 MiB and more are asked for in them (one fault per
// 2 MiB); elsewhere, and for smaller blocks, this is plain new and delete.
// The bytes are the same either way.
#pragma once

#include <memory_resource>

namespace zindrel {

// One resource for the whole program; safe to use from any thread.
std::pmr::memory_resource& BulkMemory();

}  // namespace zindrel
