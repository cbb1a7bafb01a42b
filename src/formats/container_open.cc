#include "formats/container_open.h"

#include "formats/image_table.h"
#include "formats/sector_image.h"

namespace prodos {
namespace {

// A plain image inside another: held in memory, a block read and written
// where it lies in the bytes.
ContainerOpen OpenPlainInside(const ImageFormat& format, std::vector<uint8_t> file,
                              const std::string& name) {
  ContainerOpen result;
  const ImageProbe probe = ProbeOf(file, file.size(), name);
  if (const auto layout = format.locate(probe)) {
    auto plain = std::make_unique<SectorImage>(std::move(file), *layout);
    if (plain->block_count() > 0) {
      result.status = ContainerOpen::Status::kOpened;
      result.container = std::move(plain);
      return result;
    }
  }
  result.what = "a gzip file of no image this program reads";
  return result;
}

}  // namespace

ContainerOpen OpenImageAs(const ImageFormat& format, std::vector<uint8_t> file,
                          const std::string& name, bool inside) {
  if (format.held == ImageHeld::kInMemory)
    return format.open(std::move(file), name, inside);
  if (inside) return OpenPlainInside(format, std::move(file), name);
  ContainerOpen result;
  result.what = "not a container";
  return result;
}

ContainerOpen OpenImageBytes(std::vector<uint8_t> file, const std::string& name,
                             bool inside) {
  const ImageFormat& format = RecogniseImage(ProbeOf(file, file.size(), name));
  return OpenImageAs(format, std::move(file), name, inside);
}

ContainerOpen OpenContainer(std::vector<uint8_t> file, const std::string& name) {
  return OpenImageBytes(std::move(file), name, false);
}

}  // namespace prodos
