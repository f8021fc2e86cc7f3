#include "repair/RepairOutput.h"

#include <memory>
#include <vector>

namespace zindrel {

namespace {

// Writes one after the other into an output file, short writes and all.
// An archive of small entries is thousands of headers of a few dozen bytes:
// they are gathered into writes of a MiB.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(OutputFile& file) : file_(file) { buffer_.reserve(kBuffer); }
  bool Write(std::span<const std::uint8_t> bytes) override {
    if (buffer_.size() + bytes.size() > kBuffer && !Flush()) return false;
    if (bytes.size() >= kBuffer) return Put(bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool Flush() {
    const bool ok = Put(buffer_);
    buffer_.clear();
    return ok;
  }
  std::error_code error;

 private:
  static constexpr std::size_t kBuffer = std::size_t{1} << 20;

  bool Put(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      std::size_t written = 0;
      if (std::error_code ec = file_.WriteAt(at_, bytes, written)) {
        error = ec;
        return false;
      }
      if (written == 0) {
        error = std::make_error_code(std::errc::no_space_on_device);
        return false;
      }
      at_ += written;
      bytes = bytes.subspan(written);
    }
    return true;
  }

  OutputFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t at_ = 0;
};

}  // namespace

RepairFileResult WriteRepairedFile(ExtractionFileSystem& fs, const std::string& inputPath, const ByteSource& input,
                                   const RepairPlan& plan, const std::string& outputPath,
                                   const RepairProgress& progress) {
  RepairFileResult r;
  auto fail = [&](std::error_code ec, std::string_view step) {
    r.error = ec;
    r.step = step;
    return r;
  };
  std::unique_ptr<SourceFile> in;
  if (std::error_code ec = fs.OpenSource(inputPath, in)) return fail(ec, "input");

  const std::size_t cut = outputPath.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : outputPath.substr(0, cut);
  const std::string name = cut == std::string::npos ? outputPath : outputPath.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return fail(FileError::LeadsOutside, "target");
  // The target may already be there; it must not be the input, under any name.
  std::unique_ptr<SourceFile> existing;
  if (!fs.OpenSource(outputPath, existing) && existing->SameFileAs(*in)) return fail(FileError::IsTheSource, "target");

  std::unique_ptr<Destination> dest = fs.OpenDestination(folder);
  std::unique_ptr<OutputFile> out;
  const std::string temporary = "." + name + ".zindrel-repair";
  if (std::error_code ec = dest->CreateFile({}, temporary, out)) return fail(ec, "create");
  if (out->SameFileAs(*in)) return fail(FileError::IsTheSource, "target");
  if (std::error_code ec = out->SetLength(0)) {
    out->Remove();
    return fail(ec, "create");
  }

  FileSink sink(*out);
  WriteResult w = WriteRepaired(input, plan, sink, progress);
  if (w.end == WriteEnd::Written && !sink.Flush()) w.end = WriteEnd::SinkFailed;
  r.end = w.end;
  r.size = w.size;
  if (w.end != WriteEnd::Written) {
    out->Remove();
    if (w.end == WriteEnd::SinkFailed) return fail(sink.error, "write");
    r.step = "write";
    return r;
  }
  if (std::error_code ec = out->MoveTo(name)) {
    out->Remove();
    return fail(ec, "rename");
  }
  return r;
}

}  // namespace zindrel
