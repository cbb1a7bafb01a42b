// The one table of image formats: a row for every kind of image file this
// program reads or writes. The recogniser, the openers, convert, newvol,
// prodos-mkvol and the help and usage texts all read it, so a new format
// is its codec files, one row (in image_table.cc) and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/container_open.h"
#include "formats/sector_layout.h"

namespace prodos {

enum class ImageKind {
  kRaw,            // .po, .hdv: the blocks as they are
  kTwoImg,         // .2mg: a 2MG header, ProDOS or DOS order
  kDosOrder,       // .do, .dsk: DOS 3.3 sector order, 280 blocks
  kWoz,            // .woz: WOZ 1, 2 and 2.1, 5.25" or 3.5"
  kNib,            // .nib, .nb2: 35 nibble tracks, 280 blocks
  kDiskCopy,       // .dc42, .dc, .image: DiskCopy 4.2, 800 or 1600 blocks
  kShrinkIt,       // .sdk: a ShrinkIt disk archive
  kTwoImgNibbles,  // .2mg of nibbles: read and written, never made
  kGzip,           // .gz around any of the others
  kBinaryII,       // .bny, .bqy: a Binary II file archive, never a disk: named, not opened
  kDisk13,         // .d13: a 13-sector disk's sectors, for DOS 3.2 alone
};

// What an extension of a row does.
enum class NameUse {
  kListed,    // names the format to write, and the lists give it
  kAlso,      // names it too; lists give it after the others, as "also"
  kUnlisted,  // names it too; no list gives it
  kSeen,      // files of the format have it; it names nothing to write
};

struct ImageExtension {
  const char* text = nullptr;  // ".dc42"; nullptr ends a row's list
  NameUse use = NameUse::kListed;
};

// What the recogniser looks at: the file's first kProbeBytes bytes (all of
// a smaller file), its size, and what its name decides.
inline constexpr std::size_t kProbeBytes = 16384;  // finds a ShrinkIt archive in its .sea
struct ImageProbe {
  std::span<const uint8_t> head;
  uint64_t file_size = 0;
  // A ".do" name: a Disk II image that reads as a volume in both orders
  // is in DOS order.
  bool dos_by_name = false;
};
// The probe of a file named `name`.
ImageProbe ProbeOf(std::span<const uint8_t> head, uint64_t file_size,
                   const std::string& name);

// Where the image's blocks are read and written.
enum class ImageHeld {
  kInPlace,   // in the file, a block at a time (raw, DOS order, 2MG of blocks)
  kInMemory,  // the whole file in memory, written back by its container
};

// What the image holds. Partitioned media would be a third kind: their
// partitions each recognised again as images of blocks.
enum class ImageHolds {
  kVolume,  // the blocks of one volume
  kImage,   // another image file (gzip), recognised again from its bytes
};

// How the lists of formats that are read name a row.
enum class Listed {
  kNot,
  kByExtensions,         // ".po, .hdv"
  kByName,               // "DiskCopy 4.2"
  kByNameAndExtensions,  // "ShrinkIt disk archives (.sdk)"
};

using ImageFields = std::vector<std::pair<std::string, std::string>>;
// Reads up to `bytes` bytes at `offset` into `into`; how many it read.
using ImageReader =
    std::function<std::size_t(uint64_t offset, uint8_t* into, std::size_t bytes)>;

struct ImageFormat {
  ImageKind kind;
  // As messages name it: "A WOZ disk holds 280, 800 or 1600 blocks".
  const char* name;
  ImageExtension extensions[3];

  // Recognising: rows are tried by ascending `probe`, and the first whose
  // `recognise` says yes takes the file. Signatures at the start come
  // first, raw blocks (which take anything) last.
  int probe;
  bool (*recognise)(const ImageProbe& probe);
  ImageHeld held;
  ImageHolds holds;

  // kInPlace: where the blocks lie (std::nullopt: a header that is wrong),
  // what the open line says of them, and what stat shows of the file.
  std::optional<ImageLayout> (*locate)(const ImageProbe& probe);
  std::string (*describe)(const ImageLayout& layout);
  void (*stat)(const ImageReader& read, uint64_t size, const ImageLayout& layout,
               ImageFields& fields);
  // kInMemory: the container over the whole file, which says itself what
  // the open line and stat show. `name` and `inside` (within another
  // image) matter only to a wrapper.
  ContainerOpen (*open)(std::vector<uint8_t> file, const std::string& name, bool inside);

  // Writing (convert, newvol, prodos-mkvol); no `encode`: never made.
  std::vector<uint8_t> (*encode)(const std::vector<uint8_t>& blocks);
  uint16_t sizes[3];  // the block counts it holds, ascending; none: any
  // What the open line will say of a new one of `blocks` blocks.
  std::string (*describe_new)(uint32_t blocks);

  // The texts: how reading lists name it, what convert's help adds after
  // its extensions (its sizes follow), prodos-mkvol's usage line. A
  // wrapper's texts follow its extension: ".gz after any of them ...".
  Listed listed;
  const char* list_name;
  const char* convert_note;
  const char* usage;
};

// Every row, in the order lists give them.
std::span<const ImageFormat> ImageFormats();
// The row of `kind`.
const ImageFormat& FormatOf(ImageKind kind);
// The row whose content the probed file has (raw blocks when no other).
const ImageFormat& RecogniseImage(const ImageProbe& probe);
// How a file read in place keeps its blocks, among the rows read in place
// alone: std::nullopt for a 2MG header that is wrong or of nibbles.
std::optional<ImageLayout> LocatePlainImage(const ImageProbe& probe);

// Whether `name` ends with `extension`, in either case.
bool HasExtension(const std::string& name, const char* extension);
// The block count a blank volume of `format` gets unless told.
uint32_t DefaultBlocks(const ImageFormat& format);
// Whether `format` holds a volume of `blocks` blocks.
bool HoldsBlocks(const ImageFormat& format, uint32_t blocks);

// The lists, from the table (image_texts.cc):
// ".po, .hdv, .2mg, .do, .dsk, .woz, .nib, .dc42 (also .dc, .image) or
// .sdk, with .gz after it or not": what a name to write must end in.
std::string ImageExtensionsText();
// ".po, .hdv, ..., DiskCopy 4.2, ShrinkIt disk archives (.sdk), any of them
// gzipped": what is read.
std::string ReadFormatsText();
// ".po or .hdv (the blocks as they are), .2mg, .do or .dsk (DOS order,
// 140K), ...; .gz after any of them compresses it": what convert writes.
std::string ConvertFormatsText();
// ".po, .2mg, .do, .woz, .nib, .dc42, .sdk, .gz": one name of each.
std::string ShortFormatsText();
// "280 for .do, .dsk and .nib": the formats whose blank volume is not of
// kDefaultBlankBlocks.
std::string SmallFormatsText();
inline constexpr uint32_t kDefaultBlankBlocks = 1600;
// prodos-mkvol's lines on the formats, each ended with "\n".
std::string UsageFormatLines();

}  // namespace prodos
