// What the window's memo says when a command has ended: an analysis that
// could not read a file, an extraction, an export. In the window's words.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/ScanRun.h"
#include "platform/FolderWalk.h"
#include "workers/TSaveThread.h"

namespace zindrel {

// Why the system refused something, as the window says it.
QString SystemReasonText(std::error_code error);

// Paths are native path bytes; they are shown as the path box shows them.
QString ScanFailureLine(const std::string& path, const ScanError& error);
// What the walk from the chosen paths left out, a line for each entry not
// taken and one for the files that were no ZIP file; and a line when the
// folders chosen hold no ZIP file at all. None when everything was taken.
QStringList WalkLines(const std::vector<std::string>& chosen, const WalkResult& walk);
QString ExtractionLine(const ExtractionSummary& summary);
QString ExportLine(const std::string& path, bool written, std::uint64_t lines);

}  // namespace zindrel
