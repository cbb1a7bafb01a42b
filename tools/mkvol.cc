// prodos-mkvol: writes a blank ProDOS volume.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/clock.h"
#include "host/host_path.h"
#include "volume/format_volume.h"
#include "volume/image_format.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fprintf(
      out,
      "Usage: prodos-mkvol IMAGE [BLOCKS [NAME]]\n"
      "  BLOCKS  %u to %u (default 1600, 800 KB)\n"
      "  NAME    a letter, then letters, digits and dots; at most 15 (default BLANK)\n"
      "An IMAGE ending in .2mg gets a 2MG header; one ending in .do is a 140 KB\n"
      "5.25\" disk in DOS 3.3 sector order (280 blocks). Any other name is a raw\n"
      "ProDOS-order image.\n",
      prodos::kMinVolumeBlocks, prodos::kMaxVolumeBlocks);
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 &&
      (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("prodos-mkvol %s\n", PRODOS_SHELL_VERSION);
    return 0;
  }
  // An option this program does not know is never taken for an image name.
  if (argc < 2 || argc > 4 || argv[1][0] == '-') return Usage();
  const std::string image = argv[1];
  prodos::ImageLayout layout;
  if (prodos::HasSuffix(image, ".2mg")) {
    layout.is_2mg = true;
    layout.data_offset = prodos::k2mgHeaderSize;
  } else if (prodos::HasSuffix(image, ".do")) {
    layout.order = prodos::SectorOrder::kDos;
  }
  const bool disk_ii = layout.order == prodos::SectorOrder::kDos;
  unsigned long blocks = disk_ii ? 280 : 1600;
  if (argc >= 3) {
    char* end = nullptr;
    errno = 0;
    blocks = std::strtoul(argv[2], &end, 10);
    if (errno != 0 || end == argv[2] || *end != '\0' || argv[2][0] == '-' ||
        blocks < prodos::kMinVolumeBlocks || blocks > prodos::kMaxVolumeBlocks) {
      std::fprintf(stderr,
                   "prodos-mkvol: BLOCKS must be a number from %u to %u, not \"%s\"\n",
                   prodos::kMinVolumeBlocks, prodos::kMaxVolumeBlocks, argv[2]);
      return 2;
    }
    if (disk_ii && blocks != 280) {
      std::fprintf(stderr, "prodos-mkvol: a .do image is a 140 KB disk of 280 blocks\n");
      return 2;
    }
  }
  std::string name = argc >= 4 ? argv[3] : "BLANK";
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  if (!prodos::IsValidProdosName(name)) {
    std::fprintf(
        stderr,
        "prodos-mkvol: \"%s\" is not a ProDOS volume name (a letter, then letters, "
        "digits and dots; at most 15)\n",
        argv[3]);
    return 2;
  }

  // O_EXCL: never overwrite an existing file.
  int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::fprintf(stderr, "prodos-mkvol: cannot create %s: %s\n", image.c_str(),
                 errno == EEXIST ? "the file exists already" : std::strerror(errno));
    return 1;
  }
  bool ok = true;
  auto put = [&](uint64_t offset, const void* data, std::size_t size) {
    if (ok && pwrite(fd, data, size, static_cast<off_t>(offset)) !=
                  static_cast<ssize_t>(size)) {
      ok = false;
    }
  };
  if (layout.is_2mg) {
    auto header = prodos::Make2mgHeader(static_cast<uint16_t>(blocks), 1);
    put(0, header.data(), header.size());
  }
  prodos::FormatBlankVolume(
      static_cast<uint16_t>(blocks), name, prodos::LocalNow(),
      [&](uint16_t block, const prodos::BlockBuffer& data) {
        prodos::BlockPieces pieces = prodos::PiecesOfBlock(layout, block);
        for (int i = 0; i < pieces.count; ++i)
          put(pieces.offset[i], data.data() + pieces.at[i], pieces.size[i]);
      });
  const off_t size = static_cast<off_t>(layout.data_offset + blocks * 512);
  if (ok && ftruncate(fd, size) != 0) ok = false;
  // Reserve the space now, as a disk of this size has it: later writes to
  // the image then never run out of host space halfway. Where the file
  // system cannot reserve, the image stays sparse.
  if (ok) posix_fallocate(fd, 0, size);
  if (close(fd) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "prodos-mkvol: cannot write %s: %s\n", image.c_str(),
                 std::strerror(errno));
    unlink(image.c_str());
    return 1;
  }
  std::printf("Wrote %s: %lu blocks, volume /%s\n", image.c_str(), blocks, name.c_str());
  return 0;
}
