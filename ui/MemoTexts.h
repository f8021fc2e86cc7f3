// What the window's memo says when a command has ended: an analysis that
// could not read a file, an extraction, an export. In the window's words.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <system_error>

#include "analysis/ScanRun.h"
#include "workers/TSaveThread.h"

namespace zindrel {

// Why the system refused something, as the window says it.
QString SystemReasonText(std::error_code error);

// Paths are native path bytes; they are shown as the path box shows them.
QString ScanFailureLine(const std::string& path, const ScanError& error);
QString ExtractionLine(const ExtractionSummary& summary);
QString ExportLine(const std::string& path, bool written, std::uint64_t lines);

}  // namespace zindrel
