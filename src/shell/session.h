// The session: which volumes are open, which one and which directory are
// current, and how a ProDOS path typed at the prompt finds its volume.
// The volumes themselves know only their disks. A DOS 3.3 or 3.2 disk opens
// beside the ProDOS volumes, under the same names, images and commits
// (its part of the session is in dos_session.cc).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/range_device.h"
#include "dos/dos_volume.h"
#include "dos/dos_writer.h"
#include "host/host_system.h"
#include "volume/navigation.h"
#include "volume/volume.h"
#include "write/file_system.h"

namespace prodos {

class Session {
 public:
  explicit Session(HostSystem& host) : host_(host) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  HostSystem& host() const { return host_; }

  // A DOS disk: its volume, its writer (made once, when its image can be
  // written) and what holds it.
  struct DosOpen {
    std::unique_ptr<DosVolume> volume;
    std::unique_ptr<DosWriter> writer;
    ImageInfo info;
  };
  // One open volume: its writer (made here, once, when its image can be
  // written), the device of the image it lies on, and `name`, what full
  // paths call it (the volume's name, or the one given when it was opened).
  //
  // The volumes of an image's partitions each lie on a range of it, all
  // from one share of the image; `image` is the whole image's device for
  // each of them, committed once and closed with the last. A DOS disk has
  // no ProDOS `volume`: `dos` instead.
  struct OpenVolume {
    std::unique_ptr<Volume> volume;
    std::unique_ptr<FileSystem> writer;
    std::shared_ptr<BlockDevice> image;
    std::string name;
    std::optional<ImageShare> share;  // a partition's
    std::unique_ptr<DosOpen> dos;
  };
  const std::vector<OpenVolume>& volumes() const { return volumes_; }
  bool any_open() const { return !volumes_.empty(); }
  // Every open volume, for what must never overwrite its image.
  std::vector<const BlockDevice*> OpenImages() const;

  // The current volume and directory (only while a ProDOS volume is
  // current: commands look for a DOS one first).
  Volume& volume() const { return *volumes_[current_].volume; }
  uint16_t directory() const { return directory_; }
  void Enter(Volume& volume, uint16_t directory);
  // The name full paths give the volume.
  const std::string& NameOf(const Volume& volume) const;

  // Takes an opened volume in, with its writer when its image can be
  // written; it becomes current, at its root.
  Volume& Add(std::unique_ptr<Volume> volume, std::shared_ptr<BlockDevice> image,
              const std::string& name, std::optional<ImageShare> share = std::nullopt);
  // The share of the image the volume's partition lies in; nullptr for a
  // volume that is its whole image.
  const ImageShare* ShareOf(const Volume& volume) const;
  // The device of the image the volume lies on.
  std::shared_ptr<BlockDevice> ImageOf(const Volume& volume) const {
    return volumes_[IndexOf(volume)].image;
  }
  // The volume's writer while it may be changed; nullptr when its image
  // can't be written or the volume is damaged.
  FileSystem* WriterOf(const Volume& volume) const;
  // Its writer even when it is damaged: what the repair writes with.
  FileSystem* RepairerOf(const Volume& volume) const;
  // Writes what the volume's writer holds back and closes its image; a host
  // failure throws HostError, and the volume stays open with its changes.
  // An image other volumes lie on too stays open for them.
  void Close(Volume& volume);
  // The open volumes on the volume's image, itself among them.
  std::size_t VolumesOn(const Volume& volume) const;
  // The end of a command: every writer's bitmap out, then every image that
  // changed written back whole (or synced). What could not be written is
  // returned, one failure an image; its changes stay in the session, to be
  // written at the end of the next command.
  struct Unwritten {
    std::string image;  // its path
    HostError error;
  };
  std::vector<Unwritten> Commit();
  // The same for the image of one volume alone, now: a host failure throws
  // HostError with the changes kept.
  void CommitImageOf(const Volume& volume);
  // Whether the volume's image holds changes that no write-back has taken to
  // the host.
  bool HasUnwritten(const Volume& volume) const;
  // Lets a volume go without writing anything (a stop, a failed close).
  void Drop(Volume& volume);
  // The open volume that full paths name `name` (any case), or nullptr.
  Volume* Named(const std::string& name) const;
  // The volume after a volume rename: full paths follow.
  void Renamed(Volume& volume, const std::string& name);

  // A ProDOS path, full or partial, typed in any case: full paths begin
  // with an open volume's name, partial ones start at the current
  // directory.
  struct Target {
    Volume* volume = nullptr;
    PathTarget path;
  };
  Target Resolve(const std::string& typed,
                 HeaderMatch header_match = HeaderMatch::kAllowed) const;

  // The full pathname of a directory of a volume, under the name the
  // session gives the volume: "/Work/Games".
  std::string PathOf(const Volume& volume, uint16_t directory) const;
  std::string PathOf(const Volume& volume, const EntryRef& ref) const;
  std::string CurrentPath() const;

  // DOS disks (dos_session.cc). Taken in as Add takes a volume, current.
  DosVolume& AddDos(std::unique_ptr<DosVolume> volume, std::shared_ptr<BlockDevice> image,
                    ImageInfo info, const std::string& name);
  // The current volume when it is a DOS disk; nullptr otherwise.
  DosVolume* CurrentDos() const;
  // The DOS disk full paths name `name` (any case), or nullptr.
  DosVolume* NamedDos(const std::string& name) const;
  // Whether an open volume of either kind is called `name`.
  bool NameTaken(const std::string& name) const;
  void EnterDos(const DosVolume& volume);
  const std::string& NameOf(const DosVolume& volume) const;
  const ImageInfo& InfoOf(const DosVolume& volume) const;
  // Its writer while it may be changed; nullptr when its image can't be
  // written or the disk is damaged. The repairer even then.
  DosWriter* WriterOf(const DosVolume& volume) const;
  DosWriter* RepairerOf(const DosVolume& volume) const;
  void Close(DosVolume& volume);
  bool HasUnwritten(const DosVolume& volume) const;
  void Drop(DosVolume& volume);
  // The current volume of either kind: closed (a host failure throws
  // HostError), let go, and what it lies on.
  void CloseCurrent();
  void DropCurrent();
  bool CurrentHasUnwritten() const;
  const std::string& CurrentImagePath() const;
  // The first volume opened becomes current, at its root.
  void EnterFirst();

 private:
  std::size_t IndexOf(const DosVolume& volume) const;
  const std::string& ImagePathOf(const OpenVolume& open) const;
  std::size_t IndexOf(const Volume& volume) const;
  // Lets the volume at `at` go; another one, if any, becomes current.
  void RemoveAt(std::size_t at);
  HostSystem& host_;
  std::vector<OpenVolume> volumes_;
  std::size_t current_ = 0;
  uint16_t directory_ = kRootBlock;
};

}  // namespace prodos
