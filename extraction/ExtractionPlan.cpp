#include "extraction/ExtractionPlan.h"

#include <algorithm>

namespace zindrel {

namespace {

constexpr char kJoin = '\\';
constexpr std::string_view kCentralType = "504B0102";

#ifdef _WIN32
constexpr bool kBackslashIsSeparator = true;
#else
constexpr bool kBackslashIsSeparator = false;
#endif

// True when any piece of text, cut at every '/' and every '\', is "..".
bool HasParentPiece(std::string_view text) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '\\') {
      if (text.substr(begin, i - begin) == "..") return true;
      begin = i + 1;
    }
  }
  return false;
}

}  // namespace

std::optional<std::uint64_t> ParseOffset(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string_view BaseName(std::string_view sourcePath) {
  const std::size_t cut = sourcePath.find_last_of("\\/");
  if (cut == std::string_view::npos) return {};
  return sourcePath.substr(cut + 1);
}

PlanResult PlanExtraction(std::string_view typeText, std::string_view startText,
                          std::string_view endText, std::string_view entryName,
                          std::string_view sourcePath, std::string_view destFolder) {
  PlanResult result;

  // The range. The cells hold offsets of files far beyond 4 GiB, so they are
  // read as unsigned 64-bit numbers and the count is formed without wrapping.
  const std::optional<std::uint64_t> start = ParseOffset(startText);
  const std::optional<std::uint64_t> end = ParseOffset(endText);
  if (!start || !end) {
    result.status = PlanStatus::NumberFailure;
    return result;
  }
  if (*end == UINT64_MAX || *end + 1 < *start) {
    result.status = PlanStatus::BadRange;
    return result;
  }

  // Refusal, checked before anything is built: a refused line makes
  // nothing. The base name is looked at too, since a source file's name can
  // be ".." once a '\' in it has counted as a separator.
  const std::string_view base = BaseName(sourcePath);
  if (HasParentPiece(entryName) || base == "..") {
    result.status = PlanStatus::Refused;
    return result;
  }

  ExtractionPlan& plan = result.plan;
  plan.Start = *start;
  plan.ByteCount = *end + 1 - *start;
  plan.DestLength = destFolder.size() + 1;

  // The base folder: the destination, then the source file's name.
  std::string folder;
  folder.reserve(destFolder.size() + 1 + base.size() + entryName.size() + 9);
  folder.append(destFolder).push_back(kJoin);
  folder.append(base);
  plan.FolderLengths.push_back(folder.size());

  // One folder per '/' of the entry name; a '\' is no split point.
  std::size_t begin = 0;
  for (std::size_t slash = entryName.find('/'); slash != std::string_view::npos;
       slash = entryName.find('/', begin)) {
    folder.push_back(kJoin);
    folder.append(entryName.substr(begin, slash - begin));
    plan.FolderLengths.push_back(folder.size());
    begin = slash + 1;
  }

  // The leaf and its suffix.
  plan.OutputPath = std::move(folder);
  plan.OutputPath.push_back(kJoin);
  plan.OutputPath.append(entryName.substr(begin));
  plan.OutputPath.append(typeText == kCentralType ? "-Root.Bin" : ".Bin");

  result.status = PlanStatus::Planned;
  return result;
}

std::string NativeBelow(const ExtractionPlan& plan, std::size_t length) {
  length = std::min(length, plan.OutputPath.size());
  if (length <= plan.DestLength) return {};
  std::string out = plan.OutputPath.substr(plan.DestLength, length - plan.DestLength);
  // Every join below the destination ends a folder of the list.
  if (!kBackslashIsSeparator) {
    for (const std::size_t join : plan.FolderLengths) {
      if (join >= plan.DestLength && join < length) out[join - plan.DestLength] = '/';
    }
  }
  const std::size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return out;
}

std::string NativeFullPath(const ExtractionPlan& plan, std::string_view text) {
  const std::size_t dest = std::min(plan.DestLength, text.size());
  // The destination part is kept as chosen, but the file system still sees
  // nothing past a zero byte in it.
  const std::string_view head = text.substr(0, dest);
  if (head.find('\0') != std::string_view::npos) return std::string(head.substr(0, head.find('\0')));
  std::string out(head);
  if (!out.empty() && out.back() == kJoin && !kBackslashIsSeparator) out.back() = '/';
  out += NativeBelow(plan, text.size());
  return out;
}

std::vector<std::string> NativePieces(std::string_view nativeRelative) {
  std::vector<std::string> pieces;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= nativeRelative.size(); ++i) {
    const bool separator = i < nativeRelative.size() &&
                           (nativeRelative[i] == '/' || (kBackslashIsSeparator && nativeRelative[i] == '\\'));
    if (i == nativeRelative.size() || separator) {
      const std::string_view piece = nativeRelative.substr(begin, i - begin);
      if (!piece.empty() && piece != ".") pieces.emplace_back(piece);
      begin = i + 1;
    }
  }
  return pieces;
}

}  // namespace zindrel
