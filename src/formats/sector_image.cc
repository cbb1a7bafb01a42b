#include "formats/sector_image.h"

#include <algorithm>
#include <cstring>

namespace prodos {

SectorImage::SectorImage(std::vector<uint8_t> file, const ImageLayout& layout)
    : file_(std::move(file)), layout_(layout) {
  uint64_t bytes = layout_.data_length;
  if (bytes == 0)
    bytes = file_.size() > layout_.data_offset ? file_.size() - layout_.data_offset : 0;
  if (layout_.data_offset + bytes > file_.size()) bytes = 0;
  // Partitioned media held in memory (a card's gzip) reach past 65,536
  // blocks.
  block_count_ =
      static_cast<uint32_t>(std::min<uint64_t>(bytes / kImageBlockSize, UINT32_MAX));
  // DOS order maps blocks of 35 tracks only.
  if (layout_.order == SectorOrder::kDos)
    block_count_ = std::min<uint32_t>(block_count_, 280);
}

bool SectorImage::ReadBlock(uint32_t block, uint8_t* out) {
  if (block >= block_count_) return false;
  const BlockPieces pieces = PiecesOfBlock(layout_, block);
  for (int i = 0; i < pieces.count; ++i)
    std::memcpy(out + pieces.at[i], file_.data() + pieces.offset[i], pieces.size[i]);
  return true;
}

bool SectorImage::WriteBlock(uint32_t block, const uint8_t* in) {
  if (block >= block_count_) return false;
  const BlockPieces pieces = PiecesOfBlock(layout_, block);
  for (int i = 0; i < pieces.count; ++i) {
    std::memcpy(file_.data() + pieces.offset[i], in + pieces.at[i], pieces.size[i]);
    changes_.push_back({pieces.offset[i], pieces.size[i]});
  }
  return true;
}

std::vector<ByteRange> SectorImage::TakeChanges() { return std::exchange(changes_, {}); }

std::string SectorImage::Describe() const {
  if (layout_.is_2mg)
    return layout_.order == SectorOrder::kDos ? "2MG, DOS order" : "2MG, ProDOS order";
  return layout_.order == SectorOrder::kDos ? "DOS-order image" : "ProDOS-order image";
}

std::vector<std::pair<std::string, std::string>> SectorImage::Fields() const {
  if (!layout_.is_2mg) return {};
  return {{"Locked", layout_.locked ? "yes" : "no"}};
}

std::unique_ptr<SectorImage> OpenSectorImage(std::vector<uint8_t> file,
                                             bool dos_by_name) {
  const auto layout = DetectPlainLayout(file.data(), file.size(), dos_by_name);
  if (!layout) return nullptr;
  return std::make_unique<SectorImage>(std::move(file), *layout);
}

}  // namespace prodos
