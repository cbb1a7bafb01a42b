// prodos-mkvol: writes a blank ProDOS volume in any image format the
// shell's convert writes, through the same encoders.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "display/messages.h"
#include "formats/image_encode.h"
#include "host/clock.h"
#include "host/host_path.h"
#include "host/host_system.h"
#include "shell/image_commands.h"
#include "volume/volume.h"
#include "write/format_volume.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fprintf(
      out,
      "Usage: prodos-mkvol [--boot-from MASTER] IMAGE [BLOCKS [NAME]]\n"
      "       prodos-mkvol [--boot-from MASTER] --partitions LAYOUT IMAGE [BLOCKS [NAME]]\n"
      "       prodos-mkvol --dos [--volume N] [--boot-from DISK] IMAGE\n"
      "  BLOCKS  %u to %u (default %u, 800 KB; %s)\n"
      "  NAME    a letter, then letters, digits and dots; at most 15 (default BLANK)\n"
      "  --boot-from MASTER\n"
      "          copy blocks 0 and 1, the boot loader, from the ProDOS volume in\n"
      "          MASTER (any image the shell opens), so that the volume can boot\n"
      "          once PRODOS and a system program are on it (each volume's, with\n"
      "          --partitions)\n"
      "  --partitions LAYOUT\n"
      "          partitioned media, each partition a blank volume of BLOCKS\n"
      "          (default %u) named NAME1, NAME2, ...: LAYOUT apm:N (an Apple\n"
      "          Partition Map), cffa:4 or cffa:8 (CFFA slots of %u blocks),\n"
      "          microdrive:N; N from 1 to %d\n"
      "  --dos   a blank DOS 3.3 data disk instead: 35 tracks (280 blocks), tracks\n"
      "          0-2 kept for DOS, volume 254 or N (1 to 254); --boot-from DISK\n"
      "          copies tracks 0-2 from the DOS 3.3 disk in DISK, so that it boots\n"
      "The end of IMAGE's name gives the format:\n"
      "%s"
      "An existing file is never overwritten.\n",
      prodos::kMinVolumeBlocks, prodos::kMaxVolumeBlocks, prodos::kDefaultBlankBlocks,
      prodos::SmallFormatsText().c_str(), prodos::kDefaultPartitionBlocks,
      prodos::kCffaSlotBlocks, prodos::kMaxMediaPartitions,
      prodos::UsageFormatLines().c_str());
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "prodos-mkvol: %s\n", message.c_str());
  return 1;
}

// Blocks 0 and 1 of the ProDOS volume in `master`, or a message that says
// why not.
std::optional<std::string> ReadBootBlocks(const std::string& master, uint8_t* out) {
  prodos::HostSystem& host = prodos::PosixHost();
  try {
    const prodos::OpenOutcome outcome = prodos::OpenVolume(host, master, true);
    switch (outcome.result) {
      case prodos::OpenResult::kOpened:
        break;
      case prodos::OpenResult::kInUse:
        return master + " is in use by another program";
      case prodos::OpenResult::kUnsupported:
        return master + " is no disk image this program reads" +
               (outcome.what.empty() ? "" : " (" + outcome.what + ")");
      case prodos::OpenResult::kNotProdos:
        return master + ": " +
               (outcome.what.empty() ? prodos::DescribeForeignDisk(outcome.foreign)
                                     : outcome.what);
    }
    outcome.volume->ReadRun(0, 2, out);
  } catch (const prodos::HostError& error) {
    return master + ": " + std::strerror(error.error);
  } catch (const prodos::VolumeError& error) {
    return master + ": " + prodos::DescribeVolumeError(error);
  }
  if (std::all_of(out, out + 1024, [](uint8_t b) { return b == 0; }))
    return master + " has no boot loader: its blocks 0 and 1 are empty";
  return std::nullopt;
}

// A new file `path` (never an existing one) of `size` bytes, its pieces
// written by `write(fd)`; the rest is reserved as space, as a disk of this
// size has it: later writes to the image then never run out of host space
// halfway. Where the file system cannot reserve, the image stays sparse.
template <typename Write>
bool CreateImageFile(const std::string& path, uint64_t size, std::string& error,
                     Write&& write) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot create " + path + ": " +
            (errno == EEXIST ? "the file exists already" : std::strerror(errno));
    return false;
  }
  bool ok = write(fd);
  if (ok && ftruncate(fd, static_cast<off_t>(size)) != 0) ok = false;
  if (ok) posix_fallocate(fd, 0, static_cast<off_t>(size));
  const int saved = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    error = "cannot write " + path + ": " + std::strerror(errno ? errno : saved);
    unlink(path.c_str());
    return false;
  }
  return true;
}

// `bytes` into a new file: only the parts that are not zero are written.
bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes,
                  std::string& error) {
  return CreateImageFile(path, bytes.size(), error, [&](int fd) {
    constexpr std::size_t kChunk = 64 * 1024;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      const std::size_t size = std::min(kChunk, bytes.size() - at);
      const uint8_t* data = bytes.data() + at;
      if (std::all_of(data, data + size, [](uint8_t b) { return b == 0; })) continue;
      if (pwrite(fd, data, size, static_cast<off_t>(at)) != static_cast<ssize_t>(size))
        return false;
    }
    return true;
  });
}

// The media file into a new file `path`, as WriteNewFile writes a volume.
bool WriteNewMediaFile(const std::string& path, const prodos::MediaFile& file,
                       std::string& error) {
  return CreateImageFile(path, file.size, error, [&](int fd) {
    for (const auto& [offset, bytes] : file.pieces) {
      if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
          static_cast<ssize_t>(bytes.size()))
        return false;
    }
    return true;
  });
}

// prodos-mkvol --partitions LAYOUT IMAGE [BLOCKS [NAME]].
int MakeMedia(const std::string& layout, const std::vector<std::string>& words,
              const std::string& master) {
  std::string error;
  const auto media = prodos::ParseBlankMedia(layout, words, error);
  if (!media) {
    std::fprintf(stderr, "prodos-mkvol: %s\n", error.c_str());
    return 2;
  }
  uint8_t boot[1024] = {};
  if (!master.empty()) {
    if (auto why = ReadBootBlocks(master, boot)) return Fail(*why);
  }
  const auto file = prodos::BlankMediaFile(*media, prodos::LocalNow(),
                                           master.empty() ? nullptr : boot, error);
  if (!file) {
    std::fprintf(stderr, "prodos-mkvol: %s: %s\n", words[0].c_str(), error.c_str());
    return 2;
  }
  if (!WriteNewMediaFile(words[0], *file, error)) return Fail(error);
  const std::string boot_note = master.empty() ? "" : ", boot blocks from " + master;
  std::printf("Wrote %s: %s%s\n", words[0].c_str(),
              prodos::DescribeBlankMedia(*media).c_str(), boot_note.c_str());
  return 0;
}

// --dos: a blank DOS 3.3 disk.
int MakeDosDisk(const std::vector<std::string>& words, const std::string& volume,
                const std::string& boot_from) {
  if (words.size() != 1) return Usage();
  const std::string& image = words[0];
  std::string error;
  const auto wanted = prodos::ParseBlankDos(image, volume, boot_from, error);
  auto blocks =
      wanted ? prodos::BlankDosBlocks(prodos::PosixHost(), *wanted, error) : std::nullopt;
  if (!blocks) return Fail(error);
  std::vector<uint8_t> bytes;
  if (wanted->format.kind == prodos::ImageKind::kRaw && !wanted->format.gzip) {
    bytes = std::move(*blocks);
  } else {
    prodos::EncodeResult encoded = prodos::EncodeImage(wanted->format, *blocks);
    if (!encoded.ok) return Fail(image + ": " + encoded.error);
    bytes = std::move(encoded.bytes);
  }
  if (!WriteNewFile(image, bytes, error)) return Fail(error);
  std::printf("Wrote %s: %s, a DOS 3.3 disk, volume %d%s\n", image.c_str(),
              prodos::DescribeNewImage(wanted->format, 280).c_str(), wanted->volume,
              boot_from.empty() ? "" : (", boot tracks from " + boot_from).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words;
  std::string master;
  std::optional<std::string> layout;
  std::string volume_number;
  bool dos = false;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      words.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("prodos-mkvol %s\n", PRODOS_SHELL_VERSION);
      return 0;
    } else if (arg == "--dos") {
      dos = true;
    } else if (arg == "--volume" && i + 1 < argc) {
      volume_number = argv[++i];
    } else if (arg == "--boot-from" && i + 1 < argc) {
      master = argv[++i];
    } else if (arg.starts_with("--boot-from=")) {
      master = arg.substr(std::strlen("--boot-from="));
    } else if (arg == "--partitions" && i + 1 < argc) {
      layout = argv[++i];
    } else if (arg.starts_with("--partitions=")) {
      layout = arg.substr(std::strlen("--partitions="));
    } else {
      // An option this program does not know is never taken for an image
      // name.
      return Usage();
    }
  }
  if (dos && !layout) return MakeDosDisk(words, volume_number, master);
  if (words.empty() || words.size() > 3) return Usage();
  if (layout) return MakeMedia(*layout, words, master);
  const std::string& image = words[0];
  std::string error;
  const auto wanted = prodos::ParseBlankVolume(words, error);
  if (!wanted) {
    std::fprintf(stderr, "prodos-mkvol: %s\n", error.c_str());
    return 2;
  }
  const prodos::ImageFileFormat* format = &wanted->format;
  const uint32_t blocks = wanted->blocks;
  const std::string& name = wanted->name;
  std::vector<uint8_t> volume = prodos::BlankVolumeBlocks(*wanted, prodos::LocalNow());
  if (!master.empty()) {
    if (auto why = ReadBootBlocks(master, volume.data())) return Fail(*why);
  }
  std::vector<uint8_t> bytes;
  if (format->kind == prodos::ImageKind::kRaw && !format->gzip) {
    bytes = std::move(volume);  // the file is the blocks
  } else {
    prodos::EncodeResult encoded = prodos::EncodeImage(*format, volume);
    if (!encoded.ok) {
      std::fprintf(stderr, "prodos-mkvol: %s: %s\n", image.c_str(),
                   encoded.error.c_str());
      return 2;
    }
    bytes = std::move(encoded.bytes);
  }
  if (!WriteNewFile(image, bytes, error)) return Fail(error);
  const std::string boot = master.empty() ? "" : ", boot blocks from " + master;
  std::printf("Wrote %s: %s, %u blocks, volume /%s%s\n", image.c_str(),
              prodos::DescribeNewImage(*format, blocks).c_str(), blocks, name.c_str(),
              boot.c_str());
  return 0;
}
