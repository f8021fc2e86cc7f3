// ui_screenshot_fill FILE... [--seconds N] [--column C] [--extract]
//
// Shows the main window with FILEs chosen and "开始分析" clicked, then keeps
// it open for N seconds (default 5) so a screenshot can be taken. --column
// scrolls the list so that column C is in view once the analysis is done.
// --extract checks every line half-way through and chooses
// "提取选中的XML文件", so the folder dialog is on the screen. --details L opens
// "记录详情" for line L (from 0) and picks its field F (--field F, default 0);
// --check opens "结构检查", with its data verified under --verify; --activate
// R then double-clicks its finding R (from 0) once the check is done.
// --compare OTHER compares the first FILE with OTHER in a compare window;
// --ignore P ticks the noise profile P there (repeatable: 0 timestamps,
// 1 order, 2 compression, 3 rsid, 4 extra). --repair OUT writes the first
// FILE mended to OUT and shows its account. --find TEXT opens the find bar
// with TEXT in it; --tip L shows line L's tooltip, the file it came from.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QTableView>
#include <QTimer>
#include <QToolTip>

#include "ui/ComparisonWindow.h"
#include "ui/HexModel.h"
#include "ui/RecordDetails.h"
#include "ui/RecordWindow.h"
#include "ui/ReportWindow.h"

#include "platform/MessageBoxes.h"
#include "platform/OpenDialog.h"
#include "ui/FindBar.h"
#include "ui/QtTranslations.h"
#include "ui/TApplication.h"
#include "ui/TForm1.h"
#include "ui/WindowWorkers.h"

int main(int argc, char** argv) {
  zindrel::TApplication app(argc, argv);
  zindrel::StartWindowLanguage(app);
  zindrel::QtMessageBoxes boxes;
  app.setFailureBoxes(&boxes);
  zindrel::QtFileChooser chooser;

  QStringList files;
  int seconds = 5;
  int column = -1;
  bool extract = false;
  int details = -1;
  int field = 0;
  bool check = false;
  bool verify = false;
  int activate = -1;
  QString other;
  QString repaired;
  QList<int> ignore;
  QString find;
  int tip = -1;
  const QStringList args = QCoreApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
      seconds = args[++i].toInt();
    } else if (args[i] == QLatin1String("--extract")) {
      extract = true;
    } else if (args[i] == QLatin1String("--details") && i + 1 < args.size()) {
      details = args[++i].toInt();
    } else if (args[i] == QLatin1String("--field") && i + 1 < args.size()) {
      field = args[++i].toInt();
    } else if (args[i] == QLatin1String("--check")) {
      check = true;
    } else if (args[i] == QLatin1String("--compare") && i + 1 < args.size()) {
      other = QDir::toNativeSeparators(QFileInfo(args[++i]).absoluteFilePath());
    } else if (args[i] == QLatin1String("--repair") && i + 1 < args.size()) {
      repaired = QDir::toNativeSeparators(QFileInfo(args[++i]).absoluteFilePath());
    } else if (args[i] == QLatin1String("--ignore") && i + 1 < args.size()) {
      ignore << args[++i].toInt();
    } else if (args[i] == QLatin1String("--find") && i + 1 < args.size()) {
      find = args[++i];
    } else if (args[i] == QLatin1String("--tip") && i + 1 < args.size()) {
      tip = args[++i].toInt();
    } else if (args[i] == QLatin1String("--activate") && i + 1 < args.size()) {
      activate = args[++i].toInt();
    } else if (args[i] == QLatin1String("--verify")) {
      verify = true;
    } else if (args[i] == QLatin1String("--column") && i + 1 < args.size()) {
      column = args[++i].toInt();
    } else {
      files << QDir::toNativeSeparators(QFileInfo(args[i]).absoluteFilePath());
    }
  }

  zindrel::TForm1 form(boxes, chooser);
  chooser.setParent(&form);
  zindrel::WindowWorkers analysis(form);
  form.dlgOpen1().Files = files;
  form.show();
  QTimer::singleShot(0, &form, [&] { form.btn1Click(); });
  if (column >= 0) {
    QTimer::singleShot(seconds * 500, &form, [&] {
      if (form.lv1Items().count() > 0) form.lv1()->scrollTo(form.lv1Items().index(0, column));
    });
  }
  if (extract) {
    QTimer::singleShot(seconds * 500, &form, [&] {
      form.N2()->trigger();
      form.N1()->trigger();
    });
  }
  if (details >= 0) {
    QTimer::singleShot(seconds * 500, &form, [&] {
      form.SelectLine(details);
      zindrel::RecordWindow* w = zindrel::OpenRecordDetails(form.lv1Items(), details, form.files(), boxes, &form);
      if (w == nullptr) return;
      w->move(40, 40);
      w->resize(1180, 640);
      w->fields()->setCurrentIndex(w->fields()->model()->index(field, 0));
      // The field's first byte picked in the dump, so its offset shows below.
      if (field >= 0 && static_cast<std::size_t>(field) < w->decode().fields.size()) {
        w->hex()->setCurrentIndex(w->hexModel().IndexOf(w->decode().fields[static_cast<std::size_t>(field)].offset));
      }
    });
  }
  if (check) {
    QTimer::singleShot(seconds * 500, &form, [&] {
      zindrel::ReportWindow* r = analysis.OpenReport();
      r->move(60, 60);
      r->resize(1100, 520);
      if (verify) r->verify()->setChecked(true);
      if (activate < 0) return;
      // A double-click on the finding, once the check has listed it.
      auto* wait = new QTimer(r);
      QObject::connect(wait, &QTimer::timeout, r, [r, wait, activate, &form] {
        if (r->Running()) return;
        wait->stop();
        r->ActivateRow(activate);
        for (zindrel::RecordWindow* w : form.findChildren<zindrel::RecordWindow*>()) {
          w->move(120, 100);
          w->resize(1180, 640);
        }
      });
      wait->start(50);
    });
  }
  if (!other.isEmpty() && !files.isEmpty()) {
    QTimer::singleShot(seconds * 500, &form, [&] {
      zindrel::ComparisonWindow* w =
          analysis.OpenComparison(QFile::encodeName(files.front()).toStdString(), QFile::encodeName(other).toStdString());
      w->move(40, 40);
      w->resize(1240, 660);
      for (int p : ignore) w->profile(static_cast<zindrel::Profile>(p))->setChecked(true);
    });
  }
  if (!find.isEmpty()) {
    QTimer::singleShot(seconds * 500, &form, [&] {
      form.OpenFind();
      form.findBar()->edit()->setText(find);
      QMetaObject::invokeMethod(form.findBar()->edit(), "returnPressed");
    });
  }
  if (tip >= 0) {
    QTimer::singleShot(seconds * 600, &form, [&] {
      QTableView* list = form.lv1();
      const int row = form.lv1Items().rowOf(tip);
      if (row < 0) return;
      const QModelIndex at = form.lv1Items().index(row, 20);
      list->scrollTo(at, QAbstractItemView::PositionAtCenter);
      const QRect cell = list->visualRect(at);
      QToolTip::showText(list->viewport()->mapToGlobal(cell.center()), at.data(Qt::ToolTipRole).toString(),
                         list->viewport(), cell, 60000);
    });
  }
  if (!repaired.isEmpty() && !files.isEmpty()) {
    QTimer::singleShot(seconds * 500, &form, [&] {
      zindrel::ReportWindow* r = analysis.OpenRepair(QFile::encodeName(files.front()).toStdString(),
                                                     QFile::encodeName(repaired).toStdString());
      if (r == nullptr) return;
      r->move(60, 60);
      r->resize(1100, 520);
    });
  }
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  return app.exec();
}
