// The export's texts users see, word for word.
#pragma once

#include <string_view>

namespace zindrel::texts {

// The workbook could not be written; the reason follows (in the system's words).
inline constexpr std::string_view kExportFailed = "保存Excel表出错：";
// The save dialog's filter: one entry.
inline constexpr std::string_view kExcelFilter = "Excel2007|*.xlsx";

}  // namespace zindrel::texts
