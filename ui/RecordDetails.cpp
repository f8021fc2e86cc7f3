#include "ui/RecordDetails.h"

#include <algorithm>
#include <vector>

#include "analysis/RecordFields.h"
#include "platform/MessageBoxes.h"
#include "platform/TextCodec.h"
#include "ui/ChildWindows.h"
#include "ui/ContentView.h"
#include "ui/RecordWindow.h"
#include "ui/ResultListModel.h"
#include "ui/WindowText.h"

namespace zindrel {

RecordWindow* OpenRecordDetails(const ResultListModel& items, int line, FileOpener& files, MessageBoxes& boxes,
                                QWidget* owner,
                                const ContentStarter& content, std::vector<Finding> partFindings) {
  if (line < 0 || line >= items.count()) return nullptr;
  const ResultRow& row = items.row(line);
  const std::string& path = items.sourcePath(row.source());
  // The record is read from its file as it is now, like an extraction; the
  // list keeps only the fixed part and the name.
  OpenResult opened = path.empty() ? OpenResult{} : files.Open(path);
  if (!opened.bytes) {
    boxes.Show(WindowMessageText({MessageCode::LoadFailed, {}}), WindowMessageCaption(MessageCode::LoadFailed),
               BoxIcon::None, {});
    return nullptr;
  }
  const ByteSource& bytes = *opened.bytes;
  RecordDecode decode = DecodeRecordFields(bytes, row, items.CentralFor(line));

  // The bytes to show: the header, then as much of the data and descriptor
  // as fits the window's limit.
  const std::uint64_t first = decode.header.offset;
  std::uint64_t last = decode.header.offset + decode.header.size;
  if (decode.data) last = std::max(last, decode.data->offset + decode.data->size);
  if (decode.descriptor) last = std::max(last, decode.descriptor->offset + decode.descriptor->size);
  last = std::min({last, bytes.Size(), first + RecordWindow::kMaxShownBytes});
  std::vector<std::uint8_t> shown(last > first ? static_cast<std::size_t>(last - first) : 0);
  shown.resize(bytes.ReadAt(first, shown));

  const QString title = WindowText("window/record-title",
                 {{"record", std::string(row.kind() == ResultRow::Kind::Central ? "504B0102" : "504B0304")},
                  {"file", NameForDisplay(row.name(), (row.flags() & kFlagUtf8) != 0)}});
  // The content is read on a worker when its page is first shown; the rows
  // go with it, so the list may change meanwhile.
  ContentView::Starter starter;
  const ResultRow* central = items.CentralFor(line);
  if (content && row.kind() == ResultRow::Kind::Local && central != nullptr) {
    starter = [content, path, central = *central, local = row](std::shared_ptr<ContentSession> session,
                                                                std::vector<TextPlace> places) {
      content(std::move(session), std::move(places), path, central, local);
    };
  }
  auto* window = new RecordWindow(title, std::move(decode), first, std::move(shown), owner, std::move(starter));
  if (window->content() != nullptr) window->content()->SetPartFindings(std::move(partFindings));
  // The list's marks, on the fields they stand for.
  static constexpr std::pair<int, FieldId> kMarkedCells[] = {
      {4, FieldId::VersionNeeded},   {5, FieldId::Flags},
      {6, FieldId::Method},          {7, FieldId::ModTime},
      {8, FieldId::ModDate},         {9, FieldId::Crc32},
      {10, FieldId::CompressedSize}, {11, FieldId::UncompressedSize},
      {12, FieldId::NameLength},     {ResultRow::kNameCell, FieldId::Name}};
  for (const auto& [cell, id] : kMarkedCells) {
    if ((row.mismatches() >> cell & 1) == 0) continue;
    window->MarkMismatch(id, items.data(items.index(line, cell + 1), Qt::ToolTipRole).toString());
  }
  ShowChildWindow(window, owner, QStringLiteral("record"), window->size());
  return window;
}

}  // namespace zindrel
