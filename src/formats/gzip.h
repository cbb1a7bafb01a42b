// gzip files (RFC 1952) around any other image: the file is inflated whole
// into memory, the image inside is read and written there, and Finish()
// deflates it again into a new gzip file of one member.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/disk_container.h"

namespace prodos {

// No image inflates to more than this; a file that would is refused. A
// card of eight 32 MB partitions (256 MB) fits with room: the whole image
// is held in memory, and written back whole.
inline constexpr std::size_t kMaxInflated = 512u << 20;

bool IsGzip(const uint8_t* head, std::size_t size);

// The members of a gzip file inflated one after another. False, with
// `error` set, for a damaged stream, a member cut short or more than
// `limit` bytes out.
bool Gunzip(const uint8_t* data, std::size_t size, std::size_t limit,
            std::vector<uint8_t>& out, std::string& error);
// One gzip member holding `data`.
std::vector<uint8_t> Gzip(const std::vector<uint8_t>& data);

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
  const std::vector<uint8_t>& bytes() const override { return file_; }
  bool write_protected() const override { return inner_->write_protected(); }
  std::string Describe() const override;
  std::vector<std::pair<std::string, std::string>> Fields() const override;
  std::vector<uint32_t> UnreadableBlocks() const override {
    return inner_->UnreadableBlocks();
  }
  std::vector<std::string> Notes() const override { return inner_->Notes(); }
  std::vector<std::string> Warnings() const override { return inner_->Warnings(); }

  const DiskContainer& inner() const { return *inner_; }

 private:
  std::vector<uint8_t> file_;
  std::unique_ptr<DiskContainer> inner_;
};

}  // namespace prodos
