// list_append_bench [--archives N] [--entries N] [--batch N]
//
// Appends the lines of a large scan to the result list while the list is
// shown, the way the scan worker hands them over: ten archives of 65,535
// entries, a central and a local line per entry, 1,310,700 lines in all.
// Reports the wall time of the appends (including the view's handling of
// each insertion), the heap bytes per line, names included, and the time
// the find bar takes to filter all of them.
//
// Targets: appends under 1 s, under 256 bytes per line.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/ResultRow.h"
#include "analysis/ZipRecords.h"
#include "platform/MessageBoxes.h"
#include "platform/OpenDialog.h"
#include "ui/TForm1.h"

// After the standard headers, which define __GLIBC__ where it applies.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

class NoBoxes final : public zindrel::MessageBoxes {
 public:
  void Show(const QString&, const QString&, zindrel::BoxIcon, std::function<void()>) override {}
};
class NoChooser final : public zindrel::FileChooser {
 public:
  Answer Choose(const Request&) override { return {}; }
  Answer ChooseSaveFile(const Request&) override { return {}; }
  QString ChooseFolder(const QString&, const QString&, QWidget*) override { return {}; }
};

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Names as a large workbook has them, of varied length.
std::string NameOf(int entry) {
  switch (entry % 4) {
    case 0: return "xl/worksheets/sheet" + std::to_string(entry) + ".xml";
    case 1: return "xl/worksheets/_rels/sheet" + std::to_string(entry) + ".xml.rels";
    case 2: return "xl/drawings/drawing" + std::to_string(entry) + ".xml";
    default: return "xl/media/image" + std::to_string(entry) + ".png";
  }
}

// The lines of one archive, in the order a scan produces them.
std::vector<zindrel::ResultRow> ArchiveLines(int entries, int first, int count) {
  std::vector<zindrel::ResultRow> rows;
  rows.reserve(static_cast<std::size_t>(count) * 2);
  std::uint32_t offset = 0;
  for (int e = first; e < first + count && e < entries; ++e) {
    std::string name = NameOf(e);
    std::array<std::uint8_t, zindrel::kCentralHeaderLen> c{};
    std::memcpy(c.data(), zindrel::kCentralSignature.data(), 4);
    Put16(&c[4], 20);
    Put16(&c[6], 20);
    Put16(&c[10], 8);
    Put32(&c[16], 0x9E3779B9u * static_cast<std::uint32_t>(e));
    Put32(&c[20], 1000);
    Put32(&c[24], 4000);
    Put16(&c[28], static_cast<std::uint32_t>(name.size()));
    offset = static_cast<std::uint32_t>(e) * 1100u;
    Put32(&c[42], offset);
    std::array<std::uint8_t, zindrel::kLocalHeaderLen> l{};
    std::memcpy(l.data(), zindrel::kLocalSignature.data(), 4);
    Put16(&l[4], 20);
    Put16(&l[8], 8);
    Put32(&l[18], 1000);
    Put32(&l[22], 4000);
    Put16(&l[26], static_cast<std::uint32_t>(name.size()));
    rows.push_back(zindrel::ResultRow::Central(80000000u + static_cast<std::uint32_t>(e) * 80u,
                                               static_cast<std::uint32_t>(e % 65535 + 1), c.data(), name));
    rows.push_back(zindrel::ResultRow::Local(offset, l.data(), std::move(name)));
  }
  return rows;
}

// Bytes handed out by malloc and not yet freed. Only glibc can tell; elsewhere
// the memory figure reads 0.
std::size_t HeapInUse() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#if defined(__GLIBC__)
  return mallinfo2().uordblks;
#else
  return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  int archives = 10, entries = 65535, batch = 4096;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--archives") == 0) archives = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--entries") == 0) entries = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--batch") == 0) batch = std::atoi(argv[i + 1]);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  NoBoxes boxes;
  NoChooser chooser;
  zindrel::TForm1 form(boxes, chooser);
  form.show();
  QCoreApplication::processEvents();
  zindrel::ResultListModel& items = form.lv1Items();

  // Warm up once so the view's first-use allocations do not count as lines.
  items.AppendRows(ArchiveLines(entries, 0, 8));
  QCoreApplication::processEvents();
  form.btn1Click();
  QCoreApplication::processEvents();

  // Batches are built outside the timed part: building a row is the
  // decoder's cost, measured by its own benchmarks. Their bytes move into the
  // list, so the heap is measured before they are built.
  const std::size_t heapBefore = HeapInUse();
  std::vector<std::vector<zindrel::ResultRow>> batches;
  for (int a = 0; a < archives; ++a) {
    for (int first = 0; first < entries; first += batch / 2) {
      batches.push_back(ArchiveLines(entries, first, batch / 2));
    }
  }
  for (auto& b : batches) b.shrink_to_fit();

  // The user-interface thread takes each batch as it comes and, as the list
  // grows, repaints the window at a screen's rate, not once per batch.
  QElapsedTimer timer;
  QElapsedTimer sincePaint;
  int paints = 0;
  timer.start();
  sincePaint.start();
  for (auto& b : batches) {
    items.AppendRows(std::move(b));
    if (sincePaint.elapsed() >= 16) {
      QCoreApplication::processEvents();
      ++paints;
      sincePaint.restart();
    }
  }
  QCoreApplication::processEvents();
  const qint64 appendNs = timer.nsecsElapsed();
  std::vector<std::vector<zindrel::ResultRow>>().swap(batches);  // the moved-from husks
  form.lv1()->scrollToBottom();
  QElapsedTimer paintTimer;
  paintTimer.start();
  form.repaint();
  const qint64 paintNs = paintTimer.nsecsElapsed();
  const std::size_t heapAfter = HeapInUse();

  const long long lines = items.count();
  std::printf("lines appended:        %lld (%d archives x %d entries x 2), batches of %d\n", lines,
              archives, entries, batch);
  std::printf("append wall time:      %.3f s (target < 1 s), with %d repaints of the window\n",
              static_cast<double>(appendNs) / 1e9, paints + 1);
  std::printf("heap per line:         %.1f bytes (target < 256), %zu bytes in all\n",
              static_cast<double>(heapAfter - heapBefore) / static_cast<double>(lines),
              heapAfter - heapBefore);
  std::printf("  of which rows:       %zu bytes per ResultRow + its name on the heap\n",
              sizeof(zindrel::ResultRow));

  std::printf("one repaint of window:  %.1f ms, scrolled to the last line\n",
              static_cast<double>(paintNs) / 1e6);

  // The find bar filters every line again once typing pauses: a piece of a
  // name decodes every name, an offset also compares every record's range.
  const char* finds[] = {"sheet1234", "0x1000", "DRAWING", ""};
  for (const char* find : finds) {
    timer.restart();
    items.SetFilter(QString::fromUtf8(find));
    QCoreApplication::processEvents();
    std::printf("find \"%s\":%*s%.3f s, %d lines shown\n", find, static_cast<int>(12 - std::strlen(find)), "",
                static_cast<double>(timer.nsecsElapsed()) / 1e9, items.rowCount());
  }

  timer.restart();
  form.btn1Click();
  QCoreApplication::processEvents();
  std::printf("clear wall time:       %.3f s\n", static_cast<double>(timer.nsecsElapsed()) / 1e9);
  return 0;
}
