#include "device/image_format.h"

#include "host/host_path.h"

namespace prodos {

LayoutResult DetectImageLayout(HostStream& file, const std::string& name,
                               ImageLayout& layout) {
  const auto detected = DetectLayout(
      [&](uint64_t offset, uint8_t* into, std::size_t bytes) {
        return file.ReadAt(offset, into, bytes) == bytes;
      },
      file.Size(), HasSuffix(name, ".do"));
  if (!detected) return LayoutResult::kUnsupported;
  layout = *detected;
  return LayoutResult::kOk;
}

std::string DescribeLayout(const ImageLayout& layout) {
  const char* order = layout.order == SectorOrder::kDos ? "DOS order" : "ProDOS order";
  if (layout.is_2mg) return std::string("2MG, ") + order;
  return layout.order == SectorOrder::kDos ? "DOS-order image" : "ProDOS-order image";
}

}  // namespace prodos
