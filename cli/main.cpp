// zindrel-cli: the analysis of the window, for scripts and for comparing
// Zindrel's reading of an archive with other tools'.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/OutputSinks.h"
#include "platform/FileBytes.h"

#ifndef ZINDREL_VERSION
#define ZINDREL_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: zindrel-cli scan [--format text|json|csv] FILE...\n"
    "       zindrel-cli --help | --version\n"
    "\n"
    "Lists every central-directory entry of each ZIP FILE and the local header\n"
    "it points to, exact to the byte, after a summary of the end record.\n"
    "\n"
    "  --format text   memo lines and rows, tab-separated (default)\n"
    "  --format json   one JSON object per file per line\n"
    "  --format csv    RFC 4180, one header line, then one line per row\n"
    "\n"
    "Exit status: 0 when every file was analysed to its end, 1 when any was\n"
    "not, 2 for a usage error.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "zindrel-cli: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using zindrel::cli::Format;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args[0] == "--version") {
    std::printf("zindrel-cli %s\n", ZINDREL_VERSION);
    return 0;
  }
  if (args[0] != "scan") return UsageError("unknown command '" + std::string(args[0]) + "'");

  Format format = Format::Text;
  std::vector<std::string> files;
  bool optionsDone = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && (a == "--help" || a == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!optionsDone && (a == "--format" || a.starts_with("--format="))) {
      std::string_view value;
      if (a == "--format") {
        if (++i == args.size()) return UsageError("--format needs a value");
        value = args[i];
      } else {
        value = a.substr(std::strlen("--format="));
      }
      if (value == "text") format = Format::Text;
      else if (value == "json") format = Format::Json;
      else if (value == "csv") format = Format::Csv;
      else return UsageError("unknown format '" + std::string(value) + "'");
    } else if (!optionsDone && a.size() > 1 && a.starts_with("-")) {
      return UsageError("unknown option '" + std::string(a) + "'");
    } else {
      files.emplace_back(a);
    }
  }
  if (files.empty()) return UsageError("no file given");

  auto sink = zindrel::cli::MakeSink(format, stdout, stderr);
  zindrel::DiskFileOpener opener;
  zindrel::RunScan(files, opener, *sink);
  sink->Flush();
  return sink->AllOk() ? 0 : 1;
}
