// Texts of the window's own commands, word for word, in the window's style.
#pragma once

#include <string_view>

namespace zindrel::texts {

// Files dropped on the window, or named on its command line, with a folder
// among them.
inline constexpr std::string_view kFolderDropped = "文件夹不能分析，请选择文件！";
inline constexpr std::string_view kFolderDroppedCaption = "无法分析";
// A cell of a local line that disagrees with its central line, as a tooltip.
inline constexpr std::string_view kMismatchTip = "与目录区记录不符，目录区记录为: ";

// Popup items beside "全选".
inline constexpr std::string_view kUncheckAll = "取消全选";
inline constexpr std::string_view kCheckSelected = "勾选所选行";
// Ctrl+F.
inline constexpr std::string_view kFind = "查找";

// Popup items after the layout's own.
inline constexpr std::string_view kRecordDetails = "记录详情";
inline constexpr std::string_view kStructureCheck = "结构检查";
inline constexpr std::string_view kCompareWithAnother = "与另一文件对比…";
inline constexpr std::string_view kRepairSaveAs = "修复并另存为…";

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
