// What the devices of an image file keep of the file itself: how it looked
// when this program last read or wrote it (so that another program's write
// shows), and the temporaries an interrupted run of this program left
// beside it (removed once the image is written again).
#pragma once

#include <string>
#include <vector>

#include "host/host_system.h"

namespace prodos {

class ImageFileWatch {
 public:
  ImageFileWatch() = default;
  // Takes the file at `path` as it is now.
  ImageFileWatch(HostSystem& host, std::string path);

  const std::string& path() const { return path_; }
  // As the file is now: after this program's own writes.
  void Record();
  // Whether the file is no longer what Record() saw: another inode under
  // the name, another size or modification time.
  bool Changed();

  // Files of this program's own kind beside the image that an interrupted
  // run left: ".NAME.part" and ".NAME.N.tmp".
  const std::vector<std::string>& stale() const { return stale_; }
  // Removes them (after the image was written whole); one that can't be
  // removed stays, said again at the next open.
  void RemoveStale();

 private:
  HostSystem* host_ = nullptr;
  std::string path_;
  HostEntry seen_;
  bool known_ = false;
  std::vector<std::string> stale_;
};

// The temporaries an interrupted run left beside the image at `path`.
std::vector<std::string> StaleTemporaries(HostSystem& host, const std::string& path);

}  // namespace prodos
