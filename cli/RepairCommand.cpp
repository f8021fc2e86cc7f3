#include "cli/RepairCommand.h"
#include "cli/Language.h"

#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory_resource>
#include <optional>
#include <string>

#include "analysis/ArchiveLayout.h"
#include "analysis/ScanRun.h"
#include "cli/CheckCommand.h"
#include "cli/KeptFile.h"
#include "cli/Arguments.h"
#include "cli/OutputSinks.h"
#include "platform/BulkMemory.h"
#include "platform/DiskFileSystem.h"
#include "platform/TextCodec.h"
#include "repair/RepairOutput.h"
#include "repair/RepairPlan.h"
#include "repair/RepairReport.h"

namespace zindrel::cli {

namespace {

constexpr const char* kUsage =
    "usage: zindrel-cli repair IN -o OUT [--format text|json] [--dry-run]\n"
    "\n"
    "repair writes a mended copy of the ZIP file IN to OUT: every entry whose\n"
    "data is whole and whose CRC-32 is one its headers record, its compressed\n"
    "bytes copied unchanged, under a new central directory. Entries the\n"
    "directory lost are taken from their local headers. Every entry is\n"
    "accounted for, one line each: kept, rebuilt or dropped, its reason's\n"
    "code, the bytes it came from (local header to the end of its data), and a\n"
    "sentence saying why and where it went in OUT; its changed values follow.\n"
    "A summary follows, then what `check` still finds in OUT.\n"
    "\n"
    "  -o, --output OUT  the copy; written beside its name, renamed when\n"
    "                    complete, never over IN\n"
    "  --format text     one line per entry (default)\n"
    "  --format json     one JSON object, then check's own JSON line for OUT\n"
    "  --dry-run         plan and report, write nothing\n"
    "\n"
    "Exit status: 0 when OUT was written, no entry was dropped and check finds\n"
    "no error in it; 1 when it was written with losses or errors left (with\n"
    "--dry-run: when an entry would be dropped); 2 for a usage error; 3 when\n"
    "nothing could be written.\n";

// Keeps the input's rows for the plan. Where the scan stopped is no error
// of the repair: the report accounts for every entry either way.
class RowsSink final : public OutputSink {
 public:
  using OutputSink::OutputSink;
  void MemoLine(const SummaryLine&) override {}
  void AddRow(ResultRow&& row) override { rows.push_back(std::move(row)); }
  void ShowError(const ScanError& error) override {
    if (error.failure == ScanFailure::LoadFailed) OutputSink::ShowError(error);
  }
  void FileFinished(std::size_t, FileOutcome) override {}
  std::pmr::vector<ResultRow> rows{&BulkMemory()};
};

}  // namespace

int RunRepair(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
  std::optional<std::string> in, output;
  bool json = false;
  bool dryRun = false;
  Arguments reader;
  AddOutput(reader, output, true);
  AddTextOrJson(reader, "repair", json);
  reader.Flag("--dry-run", {}, dryRun);
  reader.Operands([&in](std::string_view a) {
    if (in) return std::string("repair takes one file");
    in = std::string(a);
    return std::string();
  });
  if (const std::optional<int> status = reader.Read(args, kUsage, out, err)) return *status;
  if (!in) return UsageError(err, "no file given");
  if (!dryRun && (!output || output->empty())) return UsageError(err, "repair needs -o OUT");

  KeepingOpener opener;
  RowsSink sink(out, err);
  RunScan({*in}, opener, sink);
  const ByteSource* bytes = opener.kept();
  if (bytes == nullptr) return 3;  // the scan said why on stderr

  // The rows and the layout are let go once planned, the plan once
  // reported: the check of the copy then runs in what they held.
  auto plan = std::make_unique<RepairPlan>();
  {
    const ArchiveLayout layout = LayOutArchive(*bytes, sink.rows, &BulkMemory());
    *plan = PlanRepair(*bytes, layout);
  }
  sink.rows.clear();
  sink.rows.shrink_to_fit();
  bool written = false;
  std::string failure;  // why the copy could not be written, said after the report
  if (!dryRun && plan->Recovered() > 0) {
    DiskFileSystem fs;
    const RepairFileResult r = WriteRepairedFile(fs, *in, *bytes, *plan, *output);
    if (!r.Written()) {
      std::string why = r.error ? r.error.message() : "the input changed while it was copied";
      if (r.error == FileError::IsTheSource) why = "that is the input file itself";
      failure = "zindrel-cli: " + Utf8ForDisplay(*output, EscapeMode::Terminal) + ": cannot write the repaired copy (" +
                std::string(r.step) + "): " + why + "\n";
    } else {
      written = true;
    }
  }
  // The account goes out a piece at a time: for 65,535 entries it is
  // several MiB, which held whole would be the largest thing kept.
  const ReportDrain drain = [out](std::string& b) {
    std::fwrite(b.data(), 1, b.size(), out);
    b.clear();
  };
  std::string report;
  if (json) {
    AppendRepairJson(report, *in, dryRun ? std::nullopt : output, *plan, written, drain);
  } else {
    AppendRepairText(report, OutputLanguage(), *in, dryRun ? std::nullopt : output, *plan, written, drain);
  }
  drain(report);
  std::fflush(out);
  std::string().swap(report);

  const bool dropped = plan->Recovered() != plan->Seen();
  const bool nothing = plan->Recovered() == 0;
  plan.reset();
  opener.Release();
#if defined(__GLIBC__)
  // What the plan freed goes back to the system before the check of the
  // copy fills its own rows: glibc keeps freed small blocks otherwise.
  malloc_trim(0);
#endif
  if (dryRun) return dropped ? 1 : 0;
  if (!written) {
    // The last word is the failure, never the report's summary.
    if (!failure.empty()) {
      std::fputs(failure.c_str(), err);
      if (!json) std::fprintf(out, "error: the repaired copy was not written\n");
    }
    if (nothing) std::fprintf(err, "zindrel-cli: %s: no entry could be recovered; nothing written\n",
                                            Utf8ForDisplay(*in, EscapeMode::Terminal).c_str());
    return 3;
  }
  // What a reader of the copy still meets.
  const int checked = RunCheck({"check", "--format", json ? "json" : "text", *output}, out, err);
  return checked == 0 && !dropped ? 0 : 1;
}

}  // namespace zindrel::cli
