#include "extraction/NestedSources.h"

namespace zindrel {

namespace {

// An inner file held in memory: it cannot change while it is copied from,
// and no output file can be it.
class BytesSource final : public SourceFile {
 public:
  explicit BytesSource(std::unique_ptr<ByteSource> bytes) : bytes_(std::move(bytes)) {}
  std::error_code Size(std::uint64_t& size) override {
    size = bytes_->Size();
    return {};
  }
  std::error_code ReadAt(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t& got) override {
    got = bytes_->ReadAt(offset, out);
    return {};
  }

 private:
  std::unique_ptr<ByteSource> bytes_;
};

}  // namespace

std::error_code NestedSources::OpenSource(const std::string& path, std::unique_ptr<SourceFile>& out) {
  // A file of that very name comes first, as it did when it was listed.
  const std::error_code onDisk = files_.OpenSource(path, out);
  if (!onDisk || !nested_.Find(path)) return onDisk;
  OpenResult opened = nested_.Open(path);
  if (!opened.bytes) return opened.error ? opened.error : std::make_error_code(std::errc::io_error);
  out = std::make_unique<BytesSource>(std::move(opened.bytes));
  return {};
}

}  // namespace zindrel
