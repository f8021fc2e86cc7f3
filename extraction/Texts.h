// The extraction texts users see, word for word: the window and the tests
// quote these.
#pragma once

#include <string_view>

namespace zindrel::texts {

// A record that could not be written (ends in an ASCII exclamation mark).
inline constexpr std::string_view kSaveFailed = "保存出错!";
inline constexpr std::string_view kSaveFailedCaption = "出错了";
// The extraction command with no line checked (a full-width exclamation mark).
inline constexpr std::string_view kNothingChecked = "请选择要保存的选项！";
inline constexpr std::string_view kNothingCheckedCaption = "无法保存";
// The folder chooser cancelled.
inline constexpr std::string_view kNoFolder = "请设置保存路径";
inline constexpr std::string_view kNoFolderCaption = "路径出错";

}  // namespace zindrel::texts
