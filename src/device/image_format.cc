#include "device/image_format.h"

#include <algorithm>

#include "formats/image_table.h"

namespace prodos {

std::vector<uint8_t> ReadProbeHead(HostStream& file) {
  std::vector<uint8_t> head(
      static_cast<std::size_t>(std::min<uint64_t>(file.Size(), kProbeBytes)));
  head.resize(file.ReadAt(0, head.data(), head.size()));
  return head;
}

LayoutResult DetectImageLayout(HostStream& file, const std::string& name,
                               ImageLayout& layout) {
  const std::vector<uint8_t> head = ReadProbeHead(file);
  const auto located = LocatePlainImage(ProbeOf(head, file.Size(), name));
  if (!located) return LayoutResult::kUnsupported;
  layout = *located;
  return LayoutResult::kOk;
}

}  // namespace prodos
