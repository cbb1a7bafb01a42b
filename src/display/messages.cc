#include "display/messages.h"

namespace prodos {

const char* PathError(const PathTarget& target, bool file_wanted) {
  switch (target.result) {
    case PathResult::kNotFound:
      return file_wanted && !target.on_the_way ? "File not found" : "Directory not found";
    case PathResult::kNotDirectory:
      return "Not a directory!";
    case PathResult::kVolumeNotFound:
      return "Volume not found";
    case PathResult::kRootLevel:
      return "Root level!";
    case PathResult::kFound:
    case PathResult::kDamaged:
      break;
  }
  return kDirectoryDamaged;
}

const char* WriteError(WriteResult result) {
  switch (result) {
    case WriteResult::kDone:
      return "";
    case WriteResult::kReadOnly:
      return kWriteProtected;
    case WriteResult::kExists:
      return "File exists!";
    case WriteResult::kDirectoryFull:
      return "Directory full!";
    case WriteResult::kDiskFull:
      return "Disk full!";
    case WriteResult::kNotEmpty:
      return "Directory not empty!";
    case WriteResult::kLocked:
      return "File locked!";
    case WriteResult::kIntoItself:
      return "Can't move a directory into itself!";
    case WriteResult::kChanged:
      return "File changed while read!";
    case WriteResult::kDamaged:
      break;
  }
  return kDirectoryDamaged;
}

}  // namespace prodos
