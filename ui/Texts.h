// Texts of the window's own commands, word for word, in the window's style.
#pragma once

#include <string_view>

namespace zindrel::texts {

// A cell of a local line that disagrees with its central line, as a tooltip.
inline constexpr std::string_view kMismatchTip = "与目录区记录不符，目录区记录为: ";

// Popup items beside "全选".
inline constexpr std::string_view kUncheckAll = "取消全选";
inline constexpr std::string_view kCheckSelected = "勾选所选行";
// Ctrl+F.
inline constexpr std::string_view kFind = "查找";

// The popup's last item: every ZIP file beneath a folder, analysed as
// several chosen files are; and the folder dialog's title for it.
inline constexpr std::string_view kAnalyseFolder = "分析文件夹…";
inline constexpr std::string_view kAnalyseFolderTitle = "选择要分析的文件夹";

// Popup items after the layout's own.
inline constexpr std::string_view kRecordDetails = "记录详情";
inline constexpr std::string_view kStructureCheck = "结构检查";
inline constexpr std::string_view kCompareWithAnother = "与另一文件对比…";
inline constexpr std::string_view kRepairSaveAs = "修复并另存为…";
// A line whose entry is itself a ZIP file: analysed as a file of its own,
// listed as "outer.docx!/word/embeddings/x.xlsx".
inline constexpr std::string_view kAnalyseEntry = "分析此条目";
inline constexpr std::string_view kEntryNotAZip = "该条目的内容不是ZIP文件，无法作为文件分析。";
inline constexpr std::string_view kEntryTooDeep = "该条目所在的文件已嵌套太深，不再向下分析。";

// "记录详情" of a local line: its header's bytes and its entry's content,
// each on a page of its own, and what the content view says about it.
inline constexpr std::string_view kRecordBytesPage = "记录字节";
inline constexpr std::string_view kContentPage = "内容";
inline constexpr std::string_view kContentLineHeader = "行";
inline constexpr std::string_view kContentTextHeader = "文本";
inline constexpr std::string_view kContentReading = "正在读取内容…";
// %1: bytes so far, decoded.
inline constexpr std::string_view kContentReadSoFar = "已读取%1字节…";
inline constexpr std::string_view kContentRead = "内容共%1字节（解压后）。";
// %1: the most a view holds.
inline constexpr std::string_view kContentCut = "内容超过%1字节，只显示前%1字节。";
// %1 line, %2 column, %3 the parser's words. The part is then shown as stored.
inline constexpr std::string_view kContentNotWellFormed = "XML格式错误（第%1行第%2列）：%3。以下按原样显示。";
inline constexpr std::string_view kContentUnopened = "无法打开文件，读不到内容。";
inline constexpr std::string_view kContentUnreadable = "无法解压该条目的数据。";
// The compare window's XML text that differs: where, in characters of the
// text (%1), as the content view counts them.
inline constexpr std::string_view kFromCharacter = "，自第%1个字符起不同";

// "与另一文件对比…" before any file was analysed.
inline constexpr std::string_view kNothingToCompare = "请先分析一个文件，再与另一文件对比。";
inline constexpr std::string_view kNothingToCompareCaption = "无法对比";

// "修复并另存为…": before any file was analysed, while an analysis runs,
// and once the copy is written.
inline constexpr std::string_view kNothingToRepair = "请先分析一个文件，再修复。";
inline constexpr std::string_view kRepairWhileAnalysing = "正在分析，请等分析完毕后再修复。";
inline constexpr std::string_view kNothingToRepairCaption = "无法修复";
// %1: the repaired copy's path.
inline constexpr std::string_view kAnalyseRepaired = "修复后的文件已保存为%1。\n是否分析该文件？";
inline constexpr std::string_view kRepairCaption = "修复并另存为";

}  // namespace zindrel::texts
