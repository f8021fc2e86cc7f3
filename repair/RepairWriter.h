// The bytes of a mended archive, written as a plan says.
//
// Each written entry becomes a local header with its CRC-32 and sizes filled
// in (no data descriptor), its data copied from the input unchanged, a
// central header, then the end record, with ZIP64 records and blocks only
// where a number does not fit the classic fields. The writer opens nothing:
// it reads the input through a ByteSource and hands the output to a sink.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/ByteSource.h"
#include "repair/RepairPlan.h"

namespace zindrel {

// Where the output goes, in order. False ends the writing: the disk is full,
// say; the sink keeps why.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
};

// The local header of a written entry, with its name and extra field.
std::vector<std::uint8_t> LocalHeaderBytes(const RepairEntry& entry);
// Its central header, with name, extra field and comment.
std::vector<std::uint8_t> CentralHeaderBytes(const RepairEntry& entry);

enum class WriteEnd : std::uint8_t {
  Written,
  SinkFailed,    // the sink refused bytes
  InputChanged,  // the input no longer holds the bytes the plan verified
  Stopped,
};

struct WriteResult {
  WriteEnd end = WriteEnd::Written;
  std::uint64_t size = 0;  // bytes handed to the sink
};

// Writes the plan's written entries in its order. A plan that was stopped
// writes nothing.
WriteResult WriteRepaired(const ByteSource& input, const RepairPlan& plan, ByteSink& out,
                          const RepairProgress& progress = {});

}  // namespace zindrel
