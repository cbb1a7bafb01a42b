// A disk image held in memory whole: the formats whose blocks are not
// plain runs of bytes in the file (track bits, nibbles, checksummed or
// compressed containers, archives). Each one decodes its blocks from the
// file's bytes and encodes a written block back into them. The code here
// knows only bytes: no host file, no ProDOS structure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace prodos {

// Bytes [offset, offset + length) of the container's file.
struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

class DiskContainer {
 public:
  virtual ~DiskContainer() = default;

  // Blocks of 512 bytes the container holds, block 0 first.
  virtual uint32_t block_count() const = 0;
  // False when the block cannot be decoded (a sector missing or with a bad
  // checksum, data the archive could not unpack); `out` is then undefined.
  virtual bool ReadBlock(uint32_t block, uint8_t* out) = 0;
  // Encodes the block into bytes(); false when it cannot be (its sectors
  // were never found). Nothing reaches the host file here.
  virtual bool WriteBlock(uint32_t block, const uint8_t* in) = 0;

  // How the container reaches its file when it changed:
  // in place: the ranges TakeChanges() names are written at their offsets
  // after every block write (and after Finish()), the file keeps its size;
  // otherwise the whole of bytes() goes into a new file on close that
  // takes the image's name only when complete.
  virtual bool writes_in_place() const = 0;
  // Byte ranges of bytes() changed since the last call.
  virtual std::vector<ByteRange> TakeChanges() = 0;
  // Called once when the image closes after a change: checksums, CRCs and
  // compression are brought up to date in bytes().
  virtual void Finish() = 0;
  // The file as it stands (for a compressed container: after Finish(), the
  // compressed file).
  virtual const std::vector<uint8_t>& bytes() const = 0;
  // Finish(), and the file's bytes handed to `write` in order, a piece at
  // a time: a compressed container compresses as it goes, without the
  // whole compressed file in memory beside the image.
  using ByteSink = std::function<void(const uint8_t* bytes, std::size_t size)>;
  virtual void WriteFinished(const ByteSink& write) {
    Finish();
    write(bytes().data(), bytes().size());
  }

  // The container must not be written: its flag says so (WOZ write
  // protected, a locked 2MG), or it cannot be (WOZ flux tracks).
  virtual bool write_protected() const { return false; }
  // Why, as the open line gives it: "(read-only: locked in its 2MG header)".
  virtual std::string WriteProtectReason() const { return "write-protected"; }
  // What the open line says it is: "WOZ 2, 5.25 inch", "DiskCopy 4.2, 800K".
  virtual std::string Describe() const = 0;
  // The container's own fields for stat, in order: ("Creator", "Applesauce").
  virtual std::vector<std::pair<std::string, std::string>> Fields() const { return {}; }
  // Blocks found undecodable when the container was read, ascending.
  virtual std::vector<uint32_t> UnreadableBlocks() const { return {}; }
  // Problems of the container itself found when it was read (a checksum
  // that does not match); any one opens the volume read-only.
  virtual std::vector<std::string> Notes() const { return {}; }
  // What is worth saying and no damage: a WOZ CRC32 that an interrupted
  // writer left behind (the volume stays writable), or why the container
  // is write protected when its own flag is not the reason (WOZ flux
  // tracks).
  virtual std::vector<std::string> Warnings() const { return {}; }
};

}  // namespace prodos
