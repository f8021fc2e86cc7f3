#include "ui/ReportWindow.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <climits>
#include <variant>

#include "platform/TextCodec.h"
#include "ui/FindingTexts.h"
#include "ui/RepairTexts.h"

namespace zindrel {

namespace {

// A path too long for its column keeps both its ends: the folder it starts
// in and the file's name.
class MiddleElided final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideMiddle;
  }
};

}  // namespace

CheckSession::CheckSession(ListReader& list, ReportWindow& report) : list_(list), report_(&report) {}

void CheckSession::Detach() {
  report_ = nullptr;
  Stop();
}

void CheckSession::AddFindings(std::uint32_t, const std::string& path, std::vector<Finding> findings) {
  if (report_ != nullptr) report_->AddFindings(path, std::move(findings));
}

void CheckSession::SetCheckProgress(const ProgressUpdate& progress) {
  if (report_ != nullptr) report_->SetProgress(progress);
}

void CheckSession::CheckEnded(bool stopped) {
  if (report_ != nullptr) report_->End(stopped);
}

ReportWindow::ReportWindow(QWidget* owner, Runner run, ReportKind kind)
    : QWidget(owner, Qt::Window), run_(std::move(run)), kind_(kind) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(kind_ == ReportKind::Repair ? QStringLiteral("修复报告") : QStringLiteral("结构检查"));
  if (owner != nullptr) setFont(owner->font());

  model_ = new QStandardItemModel(0, kColumns, this);
  model_->setHorizontalHeaderLabels({kind_ == ReportKind::Repair ? QStringLiteral("处理") : QStringLiteral("级别"), QStringLiteral("代码"), QStringLiteral("说明"),
                                     QStringLiteral("字节范围"), QStringLiteral("行"), QStringLiteral("文件")});
  table_ = new QTableView(this);
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->setWordWrap(false);
  table_->horizontalHeader()->setSectionResizeMode(kText, QHeaderView::Stretch);
  table_->setItemDelegateForColumn(kFile, new MiddleElided(table_));
  connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    const Finding& f = FindingAt(index.row());
    if (f.line) emit lineActivated(static_cast<qint64>(*f.line));
  });

  verify_ = new QCheckBox(QStringLiteral("校验数据"), this);
  verify_->setToolTip(QStringLiteral("解压每条存储、Deflate、bzip2、LZMA、zstd或XZ压缩的记录，核对CRC32和尺寸"));
  connect(verify_, &QCheckBox::toggled, this, [this](bool on) { Run(on); });
  // A repair verifies every entry it keeps: there is nothing to ask.
  verify_->setVisible(kind_ == ReportKind::Check);
  controls_ = std::make_unique<WorkerControls>(this, [this] {
    if (session_) session_->Stop();
  });

  auto* controls = new QHBoxLayout;
  controls->addWidget(verify_);
  controls_->AddTo(controls);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addLayout(controls);
  layout->addWidget(controls_->status());
  resize(900, 500);
}

ReportWindow::~ReportWindow() {
  // The worker may run on: it stops at its next step and reports to no one.
  if (session_) session_->Detach();
}

void ReportWindow::Run(bool verify) {
  if (session_) session_->Detach();
  session_.reset();
  model_->removeRows(0, model_->rowCount());
  shown_.clear();
  counts_[0] = counts_[1] = counts_[2] = 0;
  running_ = true;
  stopped_ = false;
  controls_->Started(kind_ == ReportKind::Repair ? QStringLiteral("正在修复……")
                     : verify                      ? QStringLiteral("正在检查并校验数据……")
                                                   : QStringLiteral("正在检查……"));
  if (run_) run_(*this, verify);
}

void ReportWindow::SetSession(std::shared_ptr<CheckSession> session) {
  if (session_ && session_ != session) session_->Detach();
  session_ = std::move(session);
}

void ReportWindow::AddFindings(const std::string& path, std::vector<Finding> findings) {
  const QString file = QString::fromStdString(Utf8ForDisplay(path));
  for (Finding& f : findings) {
    QList<QStandardItem*> line;
    const bool repair = kind_ == ReportKind::Repair;
    line << new QStandardItem(repair ? RepairActionText(f) : SeverityText(f.severity));
    line << new QStandardItem(QString::fromUtf8(f.code.data(), static_cast<qsizetype>(f.code.size())));
    line << new QStandardItem(repair ? RepairText(f) : FindingText(f));
    line << new QStandardItem(f.start && f.end ? QStringLiteral("%1-%2").arg(*f.start).arg(*f.end) : QStringLiteral("-"));
    // Lines are shown counted from 1, as the list's serial numbers count.
    line << new QStandardItem(f.line ? QString::number(*f.line + 1) : QStringLiteral("-"));
    line << new QStandardItem(file);
    line[kFile]->setToolTip(file);
    if (f.severity == Severity::Error) line[0]->setForeground(QBrush(QColor(139, 0, 0)));
    line[kText]->setToolTip(line[kText]->text());
    model_->appendRow(line);
    if (!repair) {
      ++counts_[static_cast<int>(f.severity)];
    } else if (const FindingValue* action = f.Value("action")) {
      const auto* a = std::get_if<std::string>(&action->value);
      if (a != nullptr) ++counts_[*a == "kept" ? 0 : *a == "rebuilt" ? 1 : 2];
    }
    shown_.push_back(std::move(f));
  }
  table_->resizeColumnToContents(kCode);
  ShowCounts();
}

void ReportWindow::SetProgress(const ProgressUpdate& p) {
  controls_->Progress(p);
}

void ReportWindow::End(bool stopped) {
  running_ = false;
  stopped_ = stopped;
  controls_->Ended();
  ShowCounts();
}

void ReportWindow::ShowCounts() {
  const bool repair = kind_ == ReportKind::Repair;
  const QString counts =
      (repair ? QStringLiteral("保留%1条，重建%2条，丢弃%3条") : QStringLiteral("%1个错误，%2个警告，%3个提示"))
          .arg(counts_[0])
          .arg(counts_[1])
          .arg(counts_[2]);
  if (running_) {
    status()->setText((repair ? QStringLiteral("正在修复……") : QStringLiteral("正在检查……")) + counts);
  } else if (stopped_) {
    status()->setText(QStringLiteral("已停止：") + counts);
  } else {
    status()->setText((repair ? QStringLiteral("修复完毕：") : QStringLiteral("检查完毕：")) + counts);
  }
}

}  // namespace zindrel
