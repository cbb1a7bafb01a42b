// A plain image (raw blocks, DOS order, 2MG) held in memory: what a gzip
// file holds when it holds one of those.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/disk_container.h"
#include "formats/sector_layout.h"

namespace prodos {

class SectorImage : public DiskContainer {
 public:
  SectorImage(std::vector<uint8_t> file, const ImageLayout& layout);

  uint32_t block_count() const override { return block_count_; }
  bool ReadBlock(uint32_t block, uint8_t* out) override;
  bool WriteBlock(uint32_t block, const uint8_t* in) override;
  bool writes_in_place() const override { return true; }
  std::vector<ByteRange> TakeChanges() override;
  void Finish() override {}
  const std::vector<uint8_t>& bytes() const override { return file_; }
  bool write_protected() const override { return layout_.locked; }
  std::string WriteProtectReason() const override { return "locked in its 2MG header"; }
  std::string Describe() const override;
  std::vector<std::pair<std::string, std::string>> Fields() const override;

 private:
  std::vector<uint8_t> file_;
  ImageLayout layout_;
  uint32_t block_count_;
  std::vector<ByteRange> changes_;
};

// The image by its content (DetectPlainLayout); nullptr when it is none.
std::unique_ptr<SectorImage> OpenSectorImage(std::vector<uint8_t> file, bool dos_by_name);

}  // namespace prodos
