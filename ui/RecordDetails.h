// Opening "记录详情" for one line: the line's own file read again, the
// record decoded field by field, the window shown beside the main one.
#pragma once

class QWidget;

namespace zindrel {

class MessageBoxes;
class RecordWindow;
class ResultListModel;

// Null, after a box, when the line's file cannot be read any more.
RecordWindow* OpenRecordDetails(const ResultListModel& items, int line, MessageBoxes& boxes, QWidget* owner);

}  // namespace zindrel
