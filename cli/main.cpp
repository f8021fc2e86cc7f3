// zindrel-cli: the analysis of the window, for scripts and for comparing
// Zindrel's reading of an archive with other tools'.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/CatCommand.h"
#include "cli/CheckCommand.h"
#include "cli/DiffCommand.h"
#include "cli/ExtractSink.h"
#include "cli/InspectCommand.h"
#include "cli/Nested.h"
#include "cli/Options.h"
#include "cli/OutputSinks.h"
#include "cli/RepairCommand.h"
#include "cli/XlsxSink.h"
#include "platform/DiskFileSystem.h"
#include "platform/FileBytes.h"
#include "platform/TextCodec.h"

#ifndef ZINDREL_VERSION
#define ZINDREL_VERSION "unknown"
#endif

namespace {

using zindrel::cli::Option;
using zindrel::cli::TakeOption;

constexpr const char* kUsage =
    "usage: zindrel-cli scan [--nested] [--format text|json|csv] FILE...\n"
    "       zindrel-cli scan --format xlsx -o FILE.xlsx FILE...\n"
    "       zindrel-cli extract --to DIR [--rows LIST | --all] FILE...\n"
    "       zindrel-cli check [--verify-data] [--nested] [--format text|json] FILE...\n"
    "       zindrel-cli inspect FILE --line N [--format text|json]\n"
    "       zindrel-cli cat FILE ENTRY [--pretty]\n"
    "       zindrel-cli repair IN -o OUT [--format text|json] [--dry-run]\n"
    "       zindrel-cli diff [--ignore LIST] [--layer records|parts|content|all]\n"
    "                        [--format text|json] A B\n"
    "       zindrel-cli --help | --version\n"
    "\n"
    "scan lists every central-directory entry of each ZIP FILE and the local\n"
    "header it points to, exact to the byte, after a summary of the end record.\n"
    "\n"
    "  --format text   memo lines and rows, tab-separated (default)\n"
    "  --format json   one JSON object per file per line\n"
    "  --format csv    RFC 4180, one header line, then one line per row\n"
    "  --format xlsx   an Excel workbook written to -o FILE: the rows as the\n"
    "                  window's list shows them, then a sheet of the memo lines\n"
    "\n"
    "  --nested        also list each entry that is itself a ZIP file (an\n"
    "                  embedded workbook, a .jar in a .zip) as a file of its own,\n"
    "                  named FILE!/ENTRY and read from memory, nothing written;\n"
    "                  and the ZIP files inside those, 3 levels deep at most\n"
    "  --nested-depth N   levels to descend (implies --nested)\n"
    "  --nested-bytes N   at most N bytes decoded for inner files in all\n"
    "                  (512 MiB unless given); an inner file beyond it is not\n"
    "                  read and is said on stderr\n"
    "\n"
    "A local row whose fields disagree with its central row names those cells:\n"
    "\"mismatch\": [cell numbers] in JSON, the last column in CSV, bold dark red\n"
    "in the workbook. Cells count from 0 as check's findings count them (9 is\n"
    "the CRC-32, 19 the name): cell k is the list's column k+1, after SN.\n"
    "\n"
    "extract analyses the FILEs as scan does and copies each chosen line's record,\n"
    "byte for byte, into a file of its own: DIR/<FILE's name>/<entry name>-Root.Bin\n"
    "for a central header, DIR/<FILE's name>/<entry name>.Bin for a local one,\n"
    "the entry name as scan shows it (UTF-8, a byte that does not decode as \\xNN).\n"
    "Lines are numbered from 1 across all FILEs in the order scan lists them:\n"
    "each entry's central line, then its local line.\n"
    "\n"
    "  --to DIR        the folder to write into; made when missing, its parent not\n"
    "  --rows LIST     only these lines, e.g. 1,3,7-9 (ranges inclusive)\n"
    "  --all           every line; also what happens when neither is given\n"
    "\n"
    "extract prints the path of each file it wrote, one per line, as raw bytes.\n"
    "Every line it did not write, and why, goes to stderr: a name that would lead\n"
    "out of its folder, a record that could not be copied, a listed line that\n"
    "does not exist.\n"
    "\n"
    "inspect decodes every field of line N of FILE (numbered as for extract):\n"
    "offset, width, bytes, value and meaning, the extra field block by block,\n"
    "a local entry's data range and data descriptor, then what is wrong with it.\n"
    "It exits 0 when the line was decoded, 1 when FILE has no line N or could\n"
    "not be read, 2 for a usage error.\n"
    "\n"
    "cat writes the content of the entry named ENTRY in FILE to stdout, decoded\n"
    "and verified on the way; --pretty indents XML. A CRC-32 or size that does\n"
    "not agree, data that cannot be decoded, XML that is not well-formed (with\n"
    "--pretty) is said on stderr after the bytes, and the exit status is 1;\n"
    "see cat --help.\n"
    "\n"
    "check analyses the FILEs as scan does, then checks how the records lie:\n"
    "end-record counts and offsets, gaps, overlaps, local headers nobody points\n"
    "to, names, ZIP64, encryption, Office and OpenDocument packages. Text gives\n"
    "per file a line 'FILE: outcome, counts', then one line per finding:\n"
    "severity code start-end line message; json one object per file per line.\n"
    "--verify-data also decodes every entry stored, deflated, bzip2, LZMA, zstd\n"
    "or XZ and compares its CRC-32 and sizes with the headers and any data\n"
    "descriptor.\n"
    "It exits 0 when no file has an error finding, 1 when one has.\n"
    "\n"
    "repair writes a mended copy of IN to OUT, accounting for every entry:\n"
    "kept, rebuilt or dropped, why, and from which bytes; see repair --help.\n"
    "\n"
    "diff compares two packages on three layers: every header field, extra\n"
    "block, gap and structural finding (records); content types, relationships\n"
    "and the manifest (parts); XML in canonical form and other data byte for\n"
    "byte (content). --ignore leaves out and counts noise: timestamps, order,\n"
    "compression, extra, rsid. It exits 0 when the two are identical under\n"
    "what is ignored, 1 when they differ, 2 on trouble; 'diff --help' says more.\n"
    "\n"
    "Exit status: 0 when every file was analysed to its end and, for extract,\n"
    "every chosen line was written; 1 when not; 2 for a usage error.\n";

int UsageError(const std::string& message) { return zindrel::cli::UsageError(stderr, message); }

int Extract(const std::vector<std::string_view>& args) {
  std::optional<std::string> to;
  std::optional<std::string_view> rows;
  bool all = false;
  bool help = false;
  std::string error;  // the first usage error; --help anywhere still wins
  std::vector<std::string> files;
  bool optionsDone = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    std::string_view value;
    Option option = Option::Other;
    if (optionsDone) {
      files.emplace_back(a);
    } else if (a == "--") {
      optionsDone = true;
    } else if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--all") {
      all = true;
    } else if ((option = TakeOption(args, i, "--to", value)) != Option::Other) {
      if (option == Option::NoValue || value.empty()) {
        if (error.empty()) error = "--to needs a folder";
      } else {
        to = std::string(value);
      }
    } else if ((option = TakeOption(args, i, "--rows", value)) != Option::Other) {
      if (option == Option::NoValue) {
        if (error.empty()) error = "--rows needs a list";
      } else {
        rows = value;
      }
    } else if (a.size() > 1 && a.starts_with("-")) {
      if (error.empty()) error = "unknown option '" + std::string(a) + "'";
    } else {
      files.emplace_back(a);
    }
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!error.empty()) return UsageError(error);
  if (!to) return UsageError("extract needs --to DIR");
  if (rows && all) return UsageError("--rows and --all exclude each other");
  std::optional<zindrel::cli::LineSelection> lines = zindrel::cli::LineSelection::Every();
  if (rows) {
    lines = zindrel::cli::LineSelection::Parse(*rows);
    if (!lines) return UsageError("bad line list '" + std::string(*rows) + "'");
  }
  if (files.empty()) return UsageError("no file given");

  // "out/" would show as "out//a.zip/..." in every printed path.
  std::string dest = *to;
  while (dest.size() > 1 && dest.back() == '/') dest.pop_back();
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(dest, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
    std::fprintf(stderr, "zindrel-cli: %s: is not a folder\n",
                 zindrel::Utf8ForDisplay(dest, zindrel::EscapeMode::Terminal).c_str());
    return 1;
  }
  ec.clear();
  std::filesystem::create_directory(dest, ec);
  // A folder that refuses writing is said once, not for every record.
  if (!ec) ec = zindrel::WhyFolderRefusesWriting(dest);
  if (ec) {
    std::fprintf(stderr, "zindrel-cli: %s: cannot write into this folder: %s\n",
                 zindrel::Utf8ForDisplay(dest, zindrel::EscapeMode::Terminal).c_str(),
                 ec.message().c_str());
    return 1;
  }

  zindrel::DiskFileSystem fs;
  zindrel::cli::ExtractSink sink(fs, dest, std::move(*lines), stdout, stderr);
  zindrel::DiskFileOpener opener;
  zindrel::RunScan(files, opener, sink);
  sink.Finish();
  return sink.AllOk() && sink.AllWritten() ? 0 : 1;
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
  if (args[0] == "extract") return Extract(args);
  if (args[0] == "check") return zindrel::cli::RunCheck(args, stdout, stderr);
  if (args[0] == "inspect") return zindrel::cli::Inspect(args, stdout, stderr);
  if (args[0] == "cat") return zindrel::cli::RunCat(args, stdout, stderr);
  if (args[0] == "repair") return zindrel::cli::RunRepair(args, stdout, stderr);
  if (args[0] == "diff") return zindrel::cli::RunDiff(args, stdout, stderr);
  if (args[0] != "scan") return UsageError("unknown command '" + std::string(args[0]) + "'");

  Format format = Format::Text;
  zindrel::cli::NestedOptions nested;
  std::string nestedError;
  bool xlsx = false;
  std::optional<std::string> output;
  std::vector<std::string> files;
  bool optionsDone = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view a = args[i];
    std::string_view value;
    Option option = Option::Other;
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && (a == "-o" || (option = TakeOption(args, i, "--output", value)) != Option::Other)) {
      if (a == "-o") {
        if (i + 1 == args.size()) return UsageError("-o needs a file name");
        value = args[++i];
      } else if (option == Option::NoValue) {
        return UsageError("--output needs a file name");
      }
      if (value.empty()) return UsageError("the output file name is empty");
      output = std::string(value);
    } else if (!optionsDone && (a == "--help" || a == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!optionsDone && (option = zindrel::cli::TakeNested(args, i, nested, nestedError)) != Option::Other) {
      if (option != Option::Taken) return UsageError(nestedError);
    } else if (!optionsDone && (option = TakeOption(args, i, "--format", value)) != Option::Other) {
      if (option == Option::NoValue) return UsageError("--format needs a value");
      xlsx = value == "xlsx";
      if (value == "text") format = Format::Text;
      else if (value == "json") format = Format::Json;
      else if (value == "csv") format = Format::Csv;
      else if (!xlsx) return UsageError("unknown format '" + std::string(value) + "'");
    } else if (!optionsDone && a.size() > 1 && a.starts_with("-")) {
      return UsageError("unknown option '" + std::string(a) + "'");
    } else {
      files.emplace_back(a);
    }
  }
  if (files.empty()) return UsageError("no file given");
  if (xlsx != output.has_value()) {
    return UsageError(xlsx ? "--format xlsx needs -o FILE" : "-o is for --format xlsx; the others write to stdout");
  }

  zindrel::DiskFileOpener disk;
  zindrel::NestedOpener opener(disk, nested.limits, zindrel::cli::NestedName);
  if (nested.on) files = zindrel::cli::WithNested(files, opener, nested.limits, stderr);
  if (xlsx) {
    auto book = zindrel::cli::XlsxSink::Create(*output, stderr);
    if (!book) return 1;
    zindrel::RunScan(files, opener, *book);
    const bool written = book->Finish();
    return written && book->AllOk() ? 0 : 1;
  }
  auto sink = zindrel::cli::MakeSink(format, stdout, stderr);
  zindrel::RunScan(files, opener, *sink);
  sink->Flush();
  return sink->AllOk() ? 0 : 1;
}
