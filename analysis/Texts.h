// The analysis texts users see, word for word. Keep them in one place: the
// window, the command line and the tests all quote these.
#pragma once

#include <string_view>

namespace zindrel::texts {

inline constexpr std::string_view kSeparator =
    "====================================================================================";
inline constexpr std::string_view kStartLine = "开始分析:";
inline constexpr std::string_view kEndOffset = "PK结束标示位于偏移:";
inline constexpr std::string_view kByteSuffix = "Byte";
inline constexpr std::string_view kEndSignature = "PK结束标示记录头:";
inline constexpr std::string_view kThisDisk = "当前磁盘编号:";
inline constexpr std::string_view kStartDisk = "目录区开始磁盘编号:";
inline constexpr std::string_view kEntriesOnDisk = "本磁盘上记录总数:";
inline constexpr std::string_view kTotalEntries = "目录区中记录总数:";
inline constexpr std::string_view kCentralSize = "目录区尺寸大小:";
inline constexpr std::string_view kCentralOffset = "目录区对第一张磁盘的偏移量:";
inline constexpr std::string_view kCommentLength = "ZIP 文件注释长度:";
inline constexpr std::string_view kNoEndRecord = "末发现PK结束标示，此PK文件有故障！";
// In place of a number whose bytes the file, cut off, no longer holds.
inline constexpr std::string_view kPastEndOfFile = "（超出文件末尾）";
// After the nine lines, when the end record sends the reader to a ZIP64
// end record: where it lies and the four numbers it holds for the walk.
inline constexpr std::string_view kZip64EndOffset = "ZIP64结束标示位于偏移:";
inline constexpr std::string_view kZip64EntriesOnDisk = "ZIP64本磁盘上记录总数:";
inline constexpr std::string_view kZip64TotalEntries = "ZIP64目录区中记录总数:";
inline constexpr std::string_view kZip64CentralSize = "ZIP64目录区尺寸大小:";
inline constexpr std::string_view kZip64CentralOffset = "ZIP64目录区对第一张磁盘的偏移量:";

// Error boxes: text and caption.
inline constexpr std::string_view kLoadFailed = "加载文件出错！";
inline constexpr std::string_view kLoadFailedCaption = "错误0002";
inline constexpr std::string_view kCentralFailed = "解析PKROOT出错！";
inline constexpr std::string_view kLocalFailed = "解析PKRecord出错！";
inline constexpr std::string_view kDecodeFailedCaption = "错误0003";

}  // namespace zindrel::texts
