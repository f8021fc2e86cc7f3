// An extraction file system that passes everything to another one and
// holds the worker once, at a chosen byte of a chosen output file, until the
// test lets it go. A test that must act while a record is half written (close
// the window, stop the run) waits for hold.Held() instead of for a file to
// show up on disk, which says nothing about how much of it is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "extraction/FileSystem.h"
#include "support/Hold.h"

namespace zindrel::test {

class HoldingFileSystem final : public ExtractionFileSystem {
 public:
  // file is the output's path below the destination, pieces joined by "/"
  // ("a.docx/word/document.xml.Bin"). The first write or copy into it that
  // reaches past its first `at` bytes puts exactly those in place and then
  // waits, without returning, until hold.Release(). The caller sees a short
  // write or copy, which the interface allows, and goes on from there.
  HoldingFileSystem(ExtractionFileSystem& inner, std::string file, std::uint64_t at)
      : inner_(inner), file_(std::move(file)), at_(at) {}

  std::error_code OpenSource(const std::string& path, std::unique_ptr<SourceFile>& out) override {
    return inner_.OpenSource(path, out);
  }
  std::unique_ptr<Destination> OpenDestination(const std::string& folder) override {
    return std::make_unique<HoldingDestination>(*this, inner_.OpenDestination(folder));
  }

  Hold hold;

 private:
  // On the worker's thread: how much of a write of `size` bytes at `offset`
  // may go through before the hold, or UINT64_MAX when this write does not
  // reach it (or the hold is over).
  std::uint64_t Allowed(std::uint64_t offset, std::uint64_t size) const {
    if (!hold.Ahead() || offset >= at_ || offset + size <= at_) return UINT64_MAX;
    return at_ - offset;
  }

  class HoldingOutput final : public OutputFile {
   public:
    HoldingOutput(HoldingFileSystem& fs, std::unique_ptr<OutputFile> inner) : fs_(fs), inner_(std::move(inner)) {}

    bool SameFileAs(const SourceFile& source) const override { return inner_->SameFileAs(source); }
    std::error_code SetLength(std::uint64_t length) override { return inner_->SetLength(length); }
    std::error_code WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                            std::size_t& written) override {
      const std::uint64_t allowed = fs_.Allowed(offset, bytes.size());
      if (allowed == UINT64_MAX) return inner_->WriteAt(offset, bytes, written);
      written = 0;
      while (written < allowed) {
        std::size_t now = 0;
        if (std::error_code ec = inner_->WriteAt(offset + written, bytes.subspan(written, allowed - written), now)) {
          return ec;
        }
        if (now == 0) break;
        written += now;
      }
      if (written == allowed) fs_.hold.Stop();
      return {};
    }
    std::error_code CopyFrom(SourceFile& source, std::uint64_t from, std::uint64_t to, std::uint64_t length,
                             std::uint64_t& copied) override {
      const std::uint64_t allowed = fs_.Allowed(to, length);
      if (allowed == UINT64_MAX) return inner_->CopyFrom(source, from, to, length, copied);
      // A copy the kernel cannot do is read and written by the caller
      // instead, and held in WriteAt.
      if (std::error_code ec = inner_->CopyFrom(source, from, to, allowed, copied)) return ec;
      if (copied == allowed) fs_.hold.Stop();
      return {};
    }
    void Remove() override { inner_->Remove(); }
    std::error_code MoveTo(const std::string& name) override { return inner_->MoveTo(name); }

   private:
    HoldingFileSystem& fs_;
    std::unique_ptr<OutputFile> inner_;
  };

  class HoldingDestination final : public Destination {
   public:
    HoldingDestination(HoldingFileSystem& fs, std::unique_ptr<Destination> inner)
        : fs_(fs), inner_(std::move(inner)) {}

    std::error_code MakeFolder(std::span<const std::string> folder) override { return inner_->MakeFolder(folder); }
    void MakeFolders(std::span<const std::string> pieces, std::span<const std::size_t> depths) override {
      inner_->MakeFolders(pieces, depths);
    }
    std::error_code CreateFile(std::span<const std::string> folder, const std::string& name,
                               std::unique_ptr<OutputFile>& out) override {
      if (std::error_code ec = inner_->CreateFile(folder, name, out)) return ec;
      std::string path;
      for (const std::string& piece : folder) path += piece + "/";
      if (path + name == fs_.file_) out = std::make_unique<HoldingOutput>(fs_, std::move(out));
      return {};
    }

   private:
    HoldingFileSystem& fs_;
    std::unique_ptr<Destination> inner_;
  };

  ExtractionFileSystem& inner_;
  const std::string file_;
  const std::uint64_t at_;
};

}  // namespace zindrel::test
