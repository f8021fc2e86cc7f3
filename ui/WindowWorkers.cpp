#include "ui/WindowWorkers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>

#include "analysis/ArchiveLayout.h"
#include "analysis/DataVerify.h"
#include "platform/TextCodec.h"
#include "ui/ChildWindows.h"
#include "ui/ComparisonWindow.h"
#include "ui/ReportWindow.h"
#include "platform/MessageBoxes.h"
#include "ui/TForm1.h"
#include "ui/WindowText.h"

namespace zindrel {

WindowWorkers::WindowWorkers(TForm1& form) : WindowWorkers(form, diskOpener_, diskFs_) {}

WindowWorkers::WindowWorkers(TForm1& form, FileOpener& opener, ExtractionFileSystem& fs)
    : form_(form),
      window_(form),
      nested_(opener, NestedLimits{}, [](std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); }),
      nestedFiles_(nested_, fs),
      scans_(dispatcher_),
      saves_(dispatcher_, window_, nestedFiles_),
      exports_(dispatcher_),
      checks_(dispatcher_),
      compares_(dispatcher_),
      repairs_(dispatcher_),
      contents_(dispatcher_) {
  // A new analysis takes the running one's place: the list is cleared only
  // once the old run has ended, so no old row lands in the new list.
  form_.setAnalysisCommands(
      [this] { scans_.Replace([this] { form_.ClearResults(); }, dispatcher_, window_, nested_); },
      [this] { scans_.StopAll(); });
  form_.setExtractionCommand([this](const std::string& folder) { saves_.Start(folder); });
  form_.setExportCommand([this](const std::string& path) { exports_.Start(path, dispatcher_, window_); });
  form_.setCheckCommand([this] { OpenReport(); });
  form_.setCompareCommand([this](const std::string& a, const std::string& b) { OpenComparison(a, b); });
  form_.setRepairCommand([this](const std::string& in, const std::string& out) { OpenRepair(in, out); });
  form_.setCloseCommand([this] { StopAll(); });
  form_.setFileOpener(&nested_);
  form_.setNestedCommand([this](const std::string& path, const ResultRow& central, const ResultRow& local) {
    AnalyseEntry(path, central, local);
  });
  form_.setContentCommand([this](std::shared_ptr<ContentSession> session, std::vector<TextPlace> places,
                                 const std::string& path, const ResultRow& central, const ResultRow& local) {
    contents_.Start(dispatcher_, std::shared_ptr<ContentWindow>(std::move(session)), nested_, path, central, local,
                    std::move(places));
  });
  // Closing the window ends the program at once: workers waiting on a box or
  // on the window are released and joined before any control goes away.
  quitConnection_ = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                     QCoreApplication::instance(), [this] { Shutdown(); });
}

WindowWorkers::~WindowWorkers() {
  QObject::disconnect(quitConnection_);
  Shutdown();
  form_.setAnalysisCommands({}, {});
  form_.setExtractionCommand({});
  form_.setExportCommand({});
  form_.setCheckCommand({});
  form_.setCompareCommand({});
  form_.setRepairCommand({});
  form_.setCloseCommand({});
  form_.setContentCommand({});
  form_.setNestedCommand({});
  form_.setFileOpener(nullptr);
}

void WindowWorkers::AnalyseEntry(const std::string& path, const ResultRow& central, const ResultRow& local) {
  const QString caption = WindowText("window/analyse-entry");
  if (scans_.Running()) return;
  // The first bytes of the content say whether it is a ZIP file.
  OpenResult opened = nested_.Open(path);
  if (!opened.bytes) {
    form_.boxes().Show(WindowMessageText({MessageCode::LoadFailed, {}}), WindowMessageCaption(MessageCode::LoadFailed),
                       BoxIcon::None, {});
    return;
  }
  std::vector<std::uint8_t> head;
  ReadEntryData(*opened.bytes, EntryOfRows(*opened.bytes, central, &local), [&](std::span<const std::uint8_t> piece) {
    head.insert(head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(piece.size(), 4 - head.size())));
    return head.size() < 4;
  });
  if (!StartsLikeZip(head)) {
    form_.boxes().Show(WindowText("window/entry-not-a-zip"), caption, BoxIcon::None, {});
    return;
  }
  const std::string name =
      path + std::string(kNestedSeparator) + NameForDisplay(central.name(), (central.flags() & kFlagUtf8) != 0);
  if (!nested_.Add(name, path, std::string(central.name()))) {
    form_.boxes().Show(WindowText("window/entry-too-deep"), caption, BoxIcon::None, {});
    return;
  }
  QStringList files;
  for (const std::string& s : form_.lv1Items().sources()) {
    if (s != name) files << QFile::decodeName(QByteArray::fromStdString(s));
  }
  files << QFile::decodeName(QByteArray::fromStdString(name));
  form_.OpenFiles(files);
}

ReportWindow* WindowWorkers::OpenReport() {
  auto* report = new ReportWindow(&form_, [this](ReportWindow& r, bool verify) {
    auto session = std::make_shared<CheckSession>(window_, r);
    r.SetSession(session);
    checks_.Start(verify, dispatcher_, std::shared_ptr<CheckWindow>(session), nested_);
  });
  report->setRecordSelector([this](const std::string& path, ResultRow::Kind kind, std::uint64_t start, qint64 line) {
    return form_.SelectRecord(path, kind, start, line);
  });
  report->setRepairRequester([this](const std::string& path) { form_.RepairFile(path); });
  report->setPartOpener([this](const Finding& f) { form_.ShowPartOfCurrentLine({f}); });
  ShowChildWindow(report, &form_, QStringLiteral("report"), report->size());
  report->Run(false);
  return report;
}

ComparisonWindow* WindowWorkers::OpenComparison(const std::string& a, const std::string& b) {
  const auto native = [](const std::string& p) { return QFile::decodeName(QByteArray::fromStdString(p)); };
  auto* window = new ComparisonWindow(&form_, native(a), native(b), [this, a, b](ComparisonWindow& w) {
    auto session = std::make_shared<CompareSession>(w);
    w.SetSession(session);
    compares_.Start(a, b, dispatcher_, std::shared_ptr<CompareWindow>(session), nested_,
                    [](std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); });
  });
  QObject::connect(window, &ComparisonWindow::recordActivated, &form_,
                   [this](const QByteArray& path, int kind, quint64 start) {
                     form_.SelectRecord(path.toStdString(), static_cast<ResultRow::Kind>(kind), start);
                   });
  ShowChildWindow(window, &form_, QStringLiteral("compare"), window->size());
  window->Run();
  return window;
}

ReportWindow* WindowWorkers::OpenRepair(const std::string& input, const std::string& output) {
  if (scans_.Running()) {
    form_.boxes().Show(WindowText("window/repair-while-analysing"), WindowText("window/nothing-to-repair-caption"), BoxIcon::None, {});
    return nullptr;
  }
  // What the worker needs of the list, taken now: the file's lines as they
  // are, so that nothing the list does later reaches the repair.
  auto request = std::make_shared<RepairRequest>(RepairRequest{input, output, {}, std::nullopt});
  const ResultListModel& items = form_.lv1Items();
  const std::vector<std::string>& sources = items.sources();
  const auto it = std::find(sources.begin(), sources.end(), input);
  if (it != sources.end()) {
    const auto source = static_cast<std::uint32_t>(it - sources.begin());
    for (int line = 0; line < items.count(); ++line) {
      const ResultRow& row = items.row(line);
      if (row.source() != source) continue;
      if (!request->firstLine) request->firstLine = static_cast<std::uint64_t>(line);
      request->rows.push_back(row);
    }
  }
  auto* report = new ReportWindow(
      &form_,
      [this, request](ReportWindow& r, bool) {
        auto session = std::make_shared<RepairSession>(r);
        r.SetSession(session);
        repairs_.Start(dispatcher_, std::shared_ptr<RepairWindow>(session), RepairRequest(*request), nested_, nestedFiles_,
                       [this](const std::string& written) {
                         const QString path = QFile::decodeName(QByteArray::fromStdString(written));
                         form_.boxes().Ask(WindowText("window/analyse-repaired", {TextValue("path", QDir::toNativeSeparators(path))}),
                                           WindowText("window/repair-caption"), [this, path](bool yes) {
                                             if (yes) form_.OpenFiles({path});
                                           });
                       });
      },
      ReportKind::Repair);
  report->setRecordSelector([this](const std::string& path, ResultRow::Kind kind, std::uint64_t start, qint64 line) {
    return form_.SelectRecord(path, kind, start, line);
  });
  report->EnableSaving(form_.chooser(), form_.boxes(), form_.settings());
  ShowChildWindow(report, &form_, QStringLiteral("repair"), report->size());
  report->Run(false);
  return report;
}

void WindowWorkers::StopAll() {
  scans_.StopAll();
  saves_.StopAll();
  exports_.StopAll();
  checks_.StopAll();
  compares_.StopAll();
  repairs_.StopAll();
}

void WindowWorkers::Shutdown() {
  // One dispatcher for all: closing it releases every waiting worker at once,
  // then each set joins its own.
  dispatcher_.Close();
  scans_.Shutdown();
  saves_.Shutdown();
  exports_.Shutdown();
  checks_.Shutdown();
  compares_.Shutdown();
  repairs_.Shutdown();
  contents_.Shutdown();
}

}  // namespace zindrel
