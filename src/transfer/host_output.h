// One host file written by an export, so that nothing is lost on the host:
// a new file is written unnamed in its folder (or, where the file system
// has no unnamed files, under a temporary name beside it) and takes its
// name only when complete (and only if nothing has taken the name
// meanwhile); an existing file the user agreed to overwrite is replaced by
// a complete copy written under a temporary name, keeping its permissions
// (through a link, the file it leads to): the two names swap files, and
// the old one goes (where they can't swap, the copy is renamed over it);
// a device or a pipe is written into as it stands and never removed. A
// failure or a stop removes only what this export made.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "device/block_device.h"
#include "host/console.h"
#include "host/host_system.h"

namespace prodos {

class HostOutput {
 public:
  enum class Start { kReady, kRefused, kDeclined };
  // Gets `path` (absolute) ready to be written: kRefused (reported) for an
  // open image (the devices of the images open, of any file system) or a
  // folder, kDeclined when the user will not have an
  // existing file overwritten. `known_free`: a look just found the name
  // free (a command that derives names looks before it writes).
  // `folder_ready`: the command made or checked the file's folder already.
  static Start Begin(Console& console, HostSystem& host,
                     std::span<const BlockDevice* const> open_images,
                     const std::string& path, std::unique_ptr<HostOutput>& output,
                     bool known_free = false, bool folder_ready = false);
  ~HostOutput();
  HostOutput(const HostOutput&) = delete;
  HostOutput& operator=(const HostOutput&) = delete;

  HostStream& stream() { return *stream_; }
  // An ordinary file, so holes may be left and bytes written anywhere;
  // otherwise they go out in order.
  bool seekable() const { return stream_->regular(); }
  // Closes the file and gives it its name; attributes set afterwards go to
  // `path()`.
  void Commit();
  const std::string& path() const { return path_; }

 private:
  HostOutput(HostSystem& host, std::string path) : host_(host), path_(std::move(path)) {}
  HostSystem& host_;
  std::string path_;       // where the file ends up
  // Empty: written unnamed (`unnamed_`) or in place (a device, a pipe).
  std::string temporary_;
  bool unnamed_ = false;
  bool replace_ = false;   // the name is taken by a file the user gave up
  std::string keep_permissions_of_;
  std::unique_ptr<HostStream> stream_;
  bool committed_ = false;
};

}  // namespace prodos
