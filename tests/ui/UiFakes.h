// Test stand-ins for the window's services, and rows made from bytes.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <ostream>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "analysis/ResultRow.h"
#include "analysis/ZipRecords.h"
#include "platform/MessageBoxes.h"
#include "platform/OpenDialog.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(", ").toStdString() << ']'; }

namespace zindrel::uitest {

// Records every box and lets the test close them; nothing ever blocks.
class FakeMessageBoxes final : public MessageBoxes {
 public:
  struct Box {
    QString text;
    QString caption;
    BoxIcon icon;
    std::function<void()> closed;
  };

  void Show(const QString& text, const QString& caption, BoxIcon icon,
            std::function<void()> closed) override {
    boxes.push_back({text, caption, icon, std::move(closed)});
  }
  // A question is kept with the others; a test answers it with Answer.
  void Ask(const QString& text, const QString& caption, std::function<void(bool yes)> answered) override {
    questions.push_back({text, caption, std::move(answered)});
  }
  struct Question {
    QString text;
    QString caption;
    std::function<void(bool)> answered;
  };
  void Answer(bool yes) {
    Question q = std::move(questions.front());
    questions.pop_front();
    if (q.answered) q.answered(yes);
  }
  std::deque<Question> questions;

  void CloseAll() {
    while (!boxes.empty()) {
      Box box = std::move(boxes.front());
      boxes.pop_front();
      if (box.closed) box.closed();
    }
  }

  std::deque<Box> boxes;
};

// Answers each opening with the next canned answer (a cancel when none is
// left) and keeps what it was asked.
class FakeFileChooser final : public FileChooser {
 public:
  static Answer Confirm(QStringList files, int filterIndex) {
    return {true, std::move(files), filterIndex};
  }
  static Answer Cancel() { return {}; }

  Answer Choose(const Request& request) override {
    requests.push_back(request);
    if (answers.empty()) return Cancel();
    Answer a = std::move(answers.front());
    answers.pop_front();
    return a;
  }

  // Save dialogs: each answered with the next save answer (a cancel when
  // none is left).
  Answer ChooseSaveFile(const Request& request) override {
    saveRequests.push_back(request);
    if (saveAnswers.empty()) return Cancel();
    Answer a = std::move(saveAnswers.front());
    saveAnswers.pop_front();
    return a;
  }

  // Folder choices: each answered with the next folder (empty: a cancel).
  struct FolderRequest {
    QString title;
    QWidget* owner;
    QString startFolder;
  };
  QString ChooseFolder(const QString& title, const QString& startFolder, QWidget* owner) override {
    folderRequests.push_back({title, owner, startFolder});
    if (folders.empty()) return {};
    QString f = std::move(folders.front());
    folders.pop_front();
    return f;
  }

  std::deque<Answer> answers;
  std::vector<Request> requests;
  std::deque<QString> folders;
  std::deque<Answer> saveAnswers;
  std::vector<Request> saveRequests;
  std::vector<FolderRequest> folderRequests;
};

inline void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A central row as the decoder would build it for an entry called `name`.
inline ResultRow CentralRow(std::uint32_t serial, std::string name, std::uint16_t flags = 0,
                            std::uint64_t start = 1000) {
  std::array<std::uint8_t, kCentralHeaderLen> f{};
  std::copy(kCentralSignature.begin(), kCentralSignature.end(), f.begin());
  Put16(&f[4], 20);
  Put16(&f[6], 20);
  Put16(&f[8], flags);
  Put16(&f[10], 8);
  Put32(&f[16], 0x1234ABCDu);
  Put32(&f[20], 300);
  Put32(&f[24], 1200);
  Put16(&f[28], static_cast<std::uint16_t>(name.size()));
  Put32(&f[42], 0);
  return ResultRow::Central(start, serial, f.data(), std::move(name));
}

inline ResultRow LocalRow(std::string name, std::uint16_t flags = 0, std::uint64_t start = 0) {
  std::array<std::uint8_t, kLocalHeaderLen> f{};
  std::copy(kLocalSignature.begin(), kLocalSignature.end(), f.begin());
  Put16(&f[4], 20);
  Put16(&f[6], flags);
  Put16(&f[8], 8);
  Put32(&f[18], 300);
  Put32(&f[22], 1200);
  Put16(&f[26], static_cast<std::uint16_t>(name.size()));
  return ResultRow::Local(start, f.data(), std::move(name));
}

// n lines alternating central and local, as a scan of n/2 entries lists them.
inline std::vector<ResultRow> Lines(int n) {
  std::vector<ResultRow> rows;
  for (int i = 0; i < n; ++i) {
    const std::string name = "word/part" + std::to_string(i / 2) + ".xml";
    rows.push_back(i % 2 == 0 ? CentralRow(static_cast<std::uint32_t>(i / 2 + 1), name)
                              : LocalRow(name));
  }
  return rows;
}

}  // namespace zindrel::uitest
