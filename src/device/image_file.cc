#include "device/image_file.h"

#include <algorithm>

#include "host/host_path.h"

namespace prodos {

ImageFileWatch::ImageFileWatch(HostSystem& host, std::string path)
    : host_(&host), path_(std::move(path)) {
  Record();
  stale_ = StaleTemporaries(host, path_);
}

void ImageFileWatch::Record() {
  if (host_ == nullptr) return;
  auto entry = host_->Look(path_);
  known_ = entry.has_value();
  if (entry) seen_ = *entry;
}

bool ImageFileWatch::Changed() {
  if (host_ == nullptr || !known_) return false;
  auto now = host_->Look(path_);
  return !now || now->device != seen_.device || now->inode != seen_.inode ||
         now->size != seen_.size || now->modified_ns != seen_.modified_ns;
}

void ImageFileWatch::RemoveStale() {
  if (host_ == nullptr) return;
  for (const std::string& path : stale_) {
    try {
      host_->Remove(path);
    } catch (const HostError&) {
    }
  }
  stale_.clear();
}

std::vector<std::string> StaleTemporaries(HostSystem& host, const std::string& path) {
  const SplitPath split = SplitHostPath(path);
  const std::string base = LastComponent(path);
  std::vector<std::string> stale;
  // The names alone: a folder of many files beside the image costs no look
  // at each of them.
  std::vector<std::string> names;
  try {
    names = host.ListNames(split.folder.empty() ? "/" : split.folder);
  } catch (const HostError&) {
    return stale;
  }
  const std::string part = "." + base + ".part";
  const std::string tmp = "." + base + ".";
  for (const std::string& name : names) {
    if (!name.starts_with(tmp)) continue;
    bool ours = name == part;
    if (!ours && name.starts_with(tmp) && name.ends_with(".tmp")) {
      const std::string number =
          name.substr(tmp.size(), name.size() - tmp.size() - std::string(".tmp").size());
      ours = !number.empty() && number.size() <= 4 &&
             std::all_of(number.begin(), number.end(),
                         [](char c) { return c >= '0' && c <= '9'; });
    }
    if (!ours) continue;
    const auto entry = host.Look(split.folder + name);
    if (entry && entry->regular && !entry->link) stale.push_back(split.folder + name);
  }
  std::sort(stale.begin(), stale.end());
  return stale;
}

}  // namespace prodos
