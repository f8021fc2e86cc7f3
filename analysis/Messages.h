// What a user is told in a box when loading, decoding, extracting or
// exporting fails: a code, and the system's reason where there is one. The
// words are the edges' (text/ScanText.h renders them from the catalogs).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zindrel {

enum class MessageCode : std::uint8_t {
  LoadFailed,         // a file could not be opened or read
  CentralUnreadable,  // a central header could not be decoded
  LocalUnreadable,    // a local header could not be decoded
  SaveFailed,         // a record could not be written out
  ExportFailed,       // the workbook could not be written; the reason follows
  NothingChecked,     // an extraction with no line checked
  NoFolder,           // an extraction with no folder to write into
};

inline constexpr std::array kMessageCodes = {
    MessageCode::LoadFailed,   MessageCode::CentralUnreadable, MessageCode::LocalUnreadable,
    MessageCode::SaveFailed,   MessageCode::ExportFailed,      MessageCode::NothingChecked,
    MessageCode::NoFolder,
};

// "load-failed", "central-unreadable", "local-unreadable", "save-failed",
// "export-failed", "nothing-checked", "no-folder".
constexpr std::string_view MessageCodeName(MessageCode code) {
  switch (code) {
    case MessageCode::LoadFailed: return "load-failed";
    case MessageCode::CentralUnreadable: return "central-unreadable";
    case MessageCode::LocalUnreadable: return "local-unreadable";
    case MessageCode::SaveFailed: return "save-failed";
    case MessageCode::ExportFailed: return "export-failed";
    case MessageCode::NothingChecked: return "nothing-checked";
    case MessageCode::NoFolder: return "no-folder";
  }
  return "unknown";
}

struct Message {
  MessageCode code = MessageCode::LoadFailed;
  // The system's (or a library's) own account of why, as it gave it; empty
  // when there is none.
  std::string reason;
};

}  // namespace zindrel
