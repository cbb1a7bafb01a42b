// gzip files (RFC 1952) around any other image: the file is inflated whole
// into memory, the image inside is read and written there, and Finish()
// deflates it again into a new gzip file of one member.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/disk_container.h"

namespace prodos {

// No image inflates to more than this: a card of eight 32 MB partitions
// (256 MB) fits with room, the largest volume (65,535 blocks of 512 bytes;
// some tools make 32 MB, 65,536) with the header of an image around it
// many times over. The whole image is held in memory and written back
// whole. A gzip file that would inflate to more is refused with
// kGzipTooLarge, and so is one that inflates past the largest volume
// without holding partitions (image_open).
inline constexpr std::size_t kMaxInflated = 512u << 20;
inline constexpr const char* kGzipTooLarge =
    "gzip stream larger than any volume: not opened";

bool IsGzip(const uint8_t* head, std::size_t size);

// The members of a gzip file inflated one after another. False, with
// `error` set, for a damaged stream, a member cut short or more than
// `limit` bytes out (`too_large` then set, when given, and the error
// kGzipTooLarge).
bool Gunzip(const uint8_t* data, std::size_t size, std::size_t limit,
            std::vector<uint8_t>& out, std::string& error, bool* too_large = nullptr);
// One gzip member holding `data`, at zlib's level 6 (gzip's own): level
// 9 took more than twice the time for a third of a percent less.
std::vector<uint8_t> Gzip(const std::vector<uint8_t>& data);
// The same handed to `write` a piece at a time; false when zlib could not.
bool GzipTo(const std::vector<uint8_t>& data, const DiskContainer::ByteSink& write);

class GzipImage : public DiskContainer {
 public:
  // `file` is the gzip file, `inner` the image its data holds.
  GzipImage(std::vector<uint8_t> file, std::unique_ptr<DiskContainer> inner);

  uint32_t block_count() const override { return inner_->block_count(); }
  bool ReadBlock(uint32_t block, uint8_t* out) override {
    return inner_->ReadBlock(block, out);
  }
  bool WriteBlock(uint32_t block, const uint8_t* in) override;
  bool writes_in_place() const override { return false; }
  std::vector<ByteRange> TakeChanges() override { return {}; }
  void Finish() override;
  // After WriteFinished() the file is on the host, not here: asked for,
  // it is deflated again.
  const std::vector<uint8_t>& bytes() const override;
  // Deflates into `write` as it goes; the file read at open is let go.
  void WriteFinished(const ByteSink& write) override;
  bool write_protected() const override { return inner_->write_protected(); }
  std::string WriteProtectReason() const override { return inner_->WriteProtectReason(); }
  std::string Describe() const override;
  std::vector<std::pair<std::string, std::string>> Fields() const override;
  std::vector<uint32_t> UnreadableBlocks() const override {
    return inner_->UnreadableBlocks();
  }
  std::vector<std::string> Notes() const override { return inner_->Notes(); }
  std::vector<std::string> Warnings() const override { return inner_->Warnings(); }

  const DiskContainer& inner() const { return *inner_; }

 private:
  mutable std::vector<uint8_t> file_;
  mutable bool file_written_out_ = false;  // file_ let go, the file is the host's
  std::unique_ptr<DiskContainer> inner_;
};

}  // namespace prodos
