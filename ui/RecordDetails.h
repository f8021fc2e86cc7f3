// Opening "记录详情" for one line: the line's own file read again, the
// record decoded field by field, the window shown beside the main one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/Findings.h"
#include "analysis/ResultRow.h"
#include "analysis/ScanRun.h"
#include "compare/XmlIndent.h"

class QWidget;

namespace zindrel {

class MessageBoxes;
class RecordWindow;
class ResultListModel;

class ContentSession;

// Starts reading a local line's content for its window (TForm1's seam).
using ContentStarter = std::function<void(std::shared_ptr<ContentSession> session, std::vector<TextPlace> places,
                                          const std::string& path, const ResultRow& central, const ResultRow& local)>;

// Null, after a box, when the line's file cannot be read any more through
// `files`. A local
// line whose central line is listed gets a content page when `content` is
// set; partFindings are the findings on its part, whose "xml_line" and
// "xml_column" the page finds, marks and scrolls to.
RecordWindow* OpenRecordDetails(const ResultListModel& items, int line, FileOpener& files, MessageBoxes& boxes,
                                QWidget* owner,
                                const ContentStarter& content = {}, std::vector<Finding> partFindings = {});

}  // namespace zindrel
