// workbook_fixture OUT.xlsx [EMPTY.xlsx]
//
// Writes a workbook of lines the command line cannot make: captions the
// user typed over (one beyond 2^53), check marks, a source path that is not
// UTF-8, a marked cell. test_workbook.py reads it back and knows what each
// cell must hold. With a second name, also writes a workbook of no lines.
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/RowBuilders.h"
#include "analysis/ZipRecords.h"
#include "export/ResultWorkbook.h"
#include "support/ZipWriter.h"
#include "text/ExportText.h"

using namespace zindrel;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // One entry whose local header gives another CRC-32, and one whose name
  // is GBK with a zero byte after it.
  test::LocalHeader first;
  first.name = "word/document.xml";
  first.data = test::BytesOf("<w:document/>");
  first.crc = 0x11111111;
  first.time = 0x6B3C;
  const auto firstCentral = test::ZipWriter::CentralFor(first, 0);
  first.crc = 0x22222222;
  test::LocalHeader second;
  second.name = std::string("\xD6\xD0\xCE\xC4.xml\0tail", 13);
  second.data = test::BytesOf("x");
  test::ZipWriter w;
  w.Local(first);
  const std::uint64_t secondAt = w.Local(second);
  w.Central(firstCentral);
  w.Central(test::ZipWriter::CentralFor(second, static_cast<std::uint32_t>(secondAt)));
  w.End();
  const MemoryByteSource bytes(w.bytes());

  std::vector<ResultRow> rows;
  std::uint64_t at = w.centralAt(0);
  for (std::uint32_t i = 1; i <= 2; ++i) {
    CentralStep c = BuildCentralRow(bytes, at, i);
    at = c.nextOffset;
    LocalStep l = BuildLocalRow(bytes, c.localHeaderOffset);
    if (c.status != DecodeStatus::Row || l.status != DecodeStatus::Row) return 3;
    l.row.setMismatches(i == 1 ? 1u << 9 : 0);
    rows.push_back(std::move(c.row));
    rows.push_back(std::move(l.row));
  }

  std::string error;
  auto book = ResultWorkbook::Create(argv[1], text::WorkbookWordsIn(text::Language::Zh), error);
  if (!book) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string source = "/data/\xE6\x8A\xA5\xE5\x91\x8A-\xFF.docx";  // UTF-8, then a byte that is not
  book->AddMemoLine("开始分析:/data/report.docx");
  book->AddLine({&rows[0], "1", true, source});
  book->AddLine({&rows[1], "", false, source});
  book->AddLine({&rows[2], "9007199254740993", true, source});  // typed over by the user
  book->AddLine({&rows[3], "9007199254740992", false, source});
  book->AddMemoLine("PK结束标示位于偏移:1234Byte");
  if (std::string e = book->Finish(); !e.empty()) {
    std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  if (argc > 2) {
    auto empty = ResultWorkbook::Create(argv[2], text::WorkbookWordsIn(text::Language::Zh), error);
    if (!empty || !empty->Finish().empty()) return 1;
  }
  return 0;
}
