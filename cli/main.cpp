// zindrel-cli: the analysis of the window, for scripts and for comparing
// Zindrel's reading of an archive with other tools'.
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CatCommand.h"
#include "cli/CheckCommand.h"
#include "cli/DiffCommand.h"
#include "cli/ExtractSink.h"
#include "cli/InnerFiles.h"
#include "cli/Inputs.h"
#include "cli/Language.h"
#include "cli/InspectCommand.h"
#include "cli/Nested.h"
#include "cli/OutputSinks.h"
#include "cli/ProgressLine.h"
#include "cli/RepairCommand.h"
#include "cli/RunSummary.h"
#include "cli/ScanJobs.h"
#include "cli/XlsxSink.h"
#include "extraction/NestedSources.h"
#include "platform/DiskFileSystem.h"
#include "platform/FileBytes.h"
#include "platform/OrderedWork.h"
#include "platform/TextCodec.h"

#ifndef ZINDREL_VERSION
#define ZINDREL_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: zindrel-cli scan [--nested] [--format text|json|csv] [RUN] FILE|DIR...\n"
    "       zindrel-cli scan --format xlsx -o FILE.xlsx [RUN] FILE|DIR...\n"
    "       zindrel-cli extract --to DIR [--rows LIST | --all] [RUN] FILE|DIR...\n"
    "       zindrel-cli check [--verify-data] [--nested] [--format text|json] [RUN]\n"
    "                         FILE|DIR...\n"
    "       zindrel-cli summary [--format text|json] FILE.jsonl...|-\n"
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
    "RUN, for scan, check and extract:\n"
    "  -r, --recursive walk the folders given and every folder beneath them\n"
    "  --follow        follow symbolic links met in a folder (not by default)\n"
    "  -j, --jobs N    analyse N files side by side (default: every core); the\n"
    "                  output is the same as one at a time, in the same order\n"
    "  --summary       end with a summary (scan and check, text or json): files\n"
    "                  by outcome, findings by code and severity, the files with\n"
    "                  the most errors; in json one last line {\"summary\": ...}\n"
    "  -q, --quiet     no progress line (drawn on stderr only on a terminal)\n"
    "\n"
    "A folder given stands for the ZIP files in it, sorted by name, each taken\n"
    "by its signatures or end record whatever its name's extension; with -r\n"
    "those beneath it too. Special files, links not followed, folders not\n"
    "walked and loops are each said on stderr with one line, other files that\n"
    "are no ZIP file with one line a folder. --nested runs one file at a time.\n"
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
    "A file found in a folder given goes below its path from that folder:\n"
    "DIR/<sub/folders>/<FILE's name>/..., so that two files of one name never\n"
    "share a folder.\n"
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
    "summary reads the JSON lines of check or scan --format json from each\n"
    "FILE ('-' for stdin), from one run or many put together, and prints the\n"
    "summary --summary would have printed for one run over all their files.\n"
    "It exits 0 when every file was ok and without errors, 1 when not, 2 when\n"
    "a line could not be read.\n"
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

constexpr const char* kSummaryUsage =
    "usage: zindrel-cli summary [--format text|json] FILE.jsonl...|-\n"
    "\n"
    "Reads the JSON lines that check or scan --format json wrote, from one run\n"
    "or from many put together ('-' reads stdin), and prints what --summary\n"
    "prints at the end of one run over all their files: files by outcome,\n"
    "findings by code and severity with the number of files and of\n"
    "occurrences, and the 20 files with the most errors. Lines holding a\n"
    "summary already are passed over.\n"
    "\n"
    "  --format text   a table (default)\n"
    "  --format json   one line {\"summary\": {...}}\n"
    "\n"
    "Exit status: 0 when every file's outcome was ok and none has an error\n"
    "finding; 1 when not; 2 for a line that is no such JSON line, a file that\n"
    "cannot be read, or a usage error.\n";

unsigned Jobs(const zindrel::cli::RunOptions& run) { return run.jobs != 0 ? run.jobs : zindrel::DefaultJobs(); }

// zindrel-cli summary FILE...: check's or scan's JSON lines read back.
int Summary(const std::vector<std::string_view>& args) {
  bool json = false;
  std::vector<std::string> inputs;
  std::string problem;
  zindrel::cli::Arguments reader;
  zindrel::cli::AddTextOrJson(reader, "summary", json);
  reader.Operands(inputs);
  if (const std::optional<int> status = reader.Read(args, kSummaryUsage, stdout, stderr)) return *status;
  if (inputs.empty()) return UsageError("no file given ('-' reads stdin)");

  zindrel::cli::RunSummary summary;
  bool allRead = true;
  for (const std::string& name : inputs) {
    std::FILE* in = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    const std::string shown = zindrel::Utf8ForDisplay(name == "-" ? "(stdin)" : name, zindrel::EscapeMode::Terminal);
    if (in == nullptr) {
      std::fprintf(stderr, "zindrel-cli: %s: cannot read: %s\n", shown.c_str(),
                   std::error_code(errno, std::generic_category()).message().c_str());
      allRead = false;
      continue;
    }
    char* buffer = nullptr;
    std::size_t capacity = 0;
    std::uint64_t number = 0;
    for (ssize_t got; (got = ::getline(&buffer, &capacity, in)) >= 0;) {
      ++number;
      std::string_view line(buffer, static_cast<std::size_t>(got));
      if (line.ends_with('\n')) line.remove_suffix(1);
      if (line.empty()) continue;
      if (!zindrel::cli::ReadRunLine(line, summary, problem)) {
        std::fprintf(stderr, "zindrel-cli: %s: line %llu: %s\n", shown.c_str(),
                     static_cast<unsigned long long>(number), problem.c_str());
        allRead = false;
      }
    }
    std::free(buffer);
    if (std::ferror(in)) {
      std::fprintf(stderr, "zindrel-cli: %s: reading failed\n", shown.c_str());
      allRead = false;
    }
    if (in != stdin) std::fclose(in);
  }
  const std::string text = json ? summary.Json() : summary.Text();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (!allRead) return 2;
  return summary.AnyTrouble() ? 1 : 0;
}

int Extract(const std::vector<std::string_view>& args) {
  std::optional<std::string> to;
  std::optional<std::string_view> rows;
  bool all = false;
  zindrel::cli::RunOptions run;
  std::vector<std::string> files;
  zindrel::cli::Arguments reader;
  reader.Value("--to", {}, "a folder", [&to](std::string_view v) {
    if (v.empty()) return std::string("--to needs a folder");
    to = std::string(v);
    return std::string();
  });
  reader.Value("--rows", {}, "a list", [&rows](std::string_view v) {
    rows = v;
    return std::string();
  });
  reader.Flag("--all", {}, all);
  zindrel::cli::AddRunOptions(reader, run, false);
  reader.Operands(files).HelpWinsAnywhere();
  if (const std::optional<int> status = reader.Read(args, kUsage, stdout, stderr)) return *status;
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

  zindrel::cli::Inputs inputs = zindrel::cli::CollectInputs(files, {run.recursive, run.follow}, stderr);
  zindrel::DiskFileSystem disk;
  zindrel::cli::InnerFileOpener opener;
  zindrel::NestedSources fs(opener.nested(), disk);
  zindrel::cli::ExtractSink sink(fs, dest, std::move(*lines), stdout, stderr);
  sink.SetRelativePaths(inputs.relative);
  zindrel::cli::ProgressLine progress(stderr, !run.quiet && isatty(2) == 1, inputs.files);
  sink.SetProgress(&progress);
  zindrel::cli::RunScanInOrder(inputs.files, Jobs(run), opener, sink,
                               [&progress](std::size_t i, zindrel::FileOutcome) { progress.FileDone(i); });
  progress.Finish();
  sink.Finish();
  return sink.AllOk() && sink.AllWritten() && inputs.listedAll ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using zindrel::cli::Format;
#if defined(__GLIBC__)
  // Every file's data readers take buffers of a few hundred KiB and give
  // them back when the file is done. By default glibc maps each one anew and
  // trims what is freed, and over a folder of small documents the page
  // faults that follow cost more than the checking: keep them instead.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
  // Sentences for people follow the user's language; codes, JSON keys and
  // CSV headers are the same in every language.
  zindrel::cli::SetOutputLanguage(zindrel::text::CommandLineLanguage());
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
  if (args[0] == "summary") return Summary(args);
  if (args[0] == "check") return zindrel::cli::RunCheck(args, stdout, stderr);
  if (args[0] == "inspect") return zindrel::cli::Inspect(args, stdout, stderr);
  if (args[0] == "cat") return zindrel::cli::RunCat(args, stdout, stderr);
  if (args[0] == "repair") return zindrel::cli::RunRepair(args, stdout, stderr);
  if (args[0] == "diff") return zindrel::cli::RunDiff(args, stdout, stderr);
  if (args[0] != "scan") return UsageError("unknown command '" + std::string(args[0]) + "'");

  Format format = Format::Text;
  zindrel::cli::NestedOptions nested;
  bool xlsx = false;
  std::optional<std::string> output;
  std::vector<std::string> files;
  zindrel::cli::RunOptions run;
  zindrel::cli::Arguments reader;
  zindrel::cli::AddOutput(reader, output);
  zindrel::cli::AddNested(reader, nested);
  zindrel::cli::AddFormat(reader, {"text", "json", "csv", "xlsx"}, {}, [&](std::string_view v) {
    xlsx = v == "xlsx";
    if (!xlsx) format = v == "json" ? Format::Json : v == "csv" ? Format::Csv : Format::Text;
  });
  zindrel::cli::AddRunOptions(reader, run);
  reader.Operands(files);
  if (const std::optional<int> status = reader.Read(args, kUsage, stdout, stderr)) return *status;
  if (files.empty()) return UsageError("no file given");
  if (xlsx != output.has_value()) {
    return UsageError(xlsx ? "--format xlsx needs -o FILE" : "-o is for --format xlsx; the others write to stdout");
  }

  if (run.summary && (xlsx || format == Format::Csv)) {
    return UsageError("--summary is for --format text or json");
  }

  const zindrel::cli::Inputs inputs = zindrel::cli::CollectInputs(files, {run.recursive, run.follow}, stderr);
  files = inputs.files;
  zindrel::cli::InnerFileOpener inner;
  zindrel::NestedOpener opener(inner, nested.limits, zindrel::cli::NestedName);
  if (nested.on) files = zindrel::cli::WithNested(files, opener, nested.limits, stderr);
  // Inner files are read through the one opener that holds their outer
  // file: those runs stay on one thread.
  const unsigned jobs = nested.on ? 1 : Jobs(run);
  zindrel::cli::ProgressLine progress(stderr, !run.quiet && isatty(2) == 1, files);
  zindrel::cli::RunSummary summary;
  const zindrel::cli::FileDone done = [&](std::size_t i, zindrel::FileOutcome outcome) {
    if (run.summary) summary.AddFile(zindrel::Utf8ForDisplay(files[i]), zindrel::OutcomeName(outcome), {});
    progress.FileDone(i);
  };
  if (xlsx) {
    auto book = zindrel::cli::XlsxSink::Create(*output, stderr);
    if (!book) return 1;
    book->SetProgress(&progress);
    zindrel::cli::RunScanInOrder(files, jobs, opener, *book, done);
    progress.Finish();
    const bool written = book->Finish();
    return written && book->AllOk() && inputs.listedAll ? 0 : 1;
  }
  auto sink = zindrel::cli::MakeSink(format, stdout, stderr);
  sink->SetProgress(&progress);
  zindrel::cli::RunScanInOrder(files, jobs, opener, *sink, done);
  progress.Finish();
  if (run.summary) sink->Append(format == Format::Json ? summary.Json() : summary.Text());
  sink->Flush();
  return sink->AllOk() && inputs.listedAll ? 0 : 1;
}
