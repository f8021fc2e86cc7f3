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

// Popup items after the layout's own.
inline constexpr std::string_view kRecordDetails = "记录详情";
inline constexpr std::string_view kStructureCheck = "结构检查";

}  // namespace zindrel::texts
