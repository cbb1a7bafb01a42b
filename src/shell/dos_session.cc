// The session's part of DOS disks: each one is an open volume like the
// others, named, current or not, committed at the end of every command, but
// with a DOS volume and writer in place of the ProDOS ones.
#include <algorithm>

#include "shell/session.h"

namespace prodos {

DosVolume& Session::AddDos(std::unique_ptr<DosVolume> volume,
                           std::shared_ptr<BlockDevice> image, ImageInfo info,
                           const std::string& name) {
  auto dos = std::make_unique<DosOpen>();
  dos->writer = DosWriter::For(*volume);
  dos->volume = std::move(volume);
  dos->info = std::move(info);
  DosVolume& added = *dos->volume;
  volumes_.push_back(
      OpenVolume{nullptr, nullptr, std::move(image), name, std::nullopt, std::move(dos)});
  current_ = volumes_.size() - 1;
  directory_ = kRootBlock;
  return added;
}

DosVolume* Session::CurrentDos() const {
  if (volumes_.empty() || !volumes_[current_].dos) return nullptr;
  return volumes_[current_].dos->volume.get();
}

DosVolume* Session::NamedDos(const std::string& name) const {
  for (const auto& open : volumes_) {
    if (open.dos && SameProdosName(open.name, name)) return open.dos->volume.get();
  }
  return nullptr;
}

bool Session::NameTaken(const std::string& name) const {
  return std::any_of(volumes_.begin(), volumes_.end(), [&](const OpenVolume& open) {
    return SameProdosName(open.name, name);
  });
}

std::size_t Session::IndexOf(const DosVolume& volume) const {
  for (std::size_t i = 0; i < volumes_.size(); ++i) {
    if (volumes_[i].dos && volumes_[i].dos->volume.get() == &volume) return i;
  }
  return 0;
}

void Session::EnterDos(const DosVolume& volume) {
  current_ = IndexOf(volume);
  directory_ = kRootBlock;
}

const std::string& Session::NameOf(const DosVolume& volume) const {
  return volumes_[IndexOf(volume)].name;
}

const ImageInfo& Session::InfoOf(const DosVolume& volume) const {
  return volumes_[IndexOf(volume)].dos->info;
}

DosWriter* Session::RepairerOf(const DosVolume& volume) const {
  return volumes_[IndexOf(volume)].dos->writer.get();
}

DosWriter* Session::WriterOf(const DosVolume& volume) const {
  DosWriter* writer = RepairerOf(volume);
  return writer != nullptr && writer->writable() ? writer : nullptr;
}

void Session::Close(DosVolume& volume) {
  const std::size_t at = IndexOf(volume);
  const OpenVolume& open = volumes_[at];
  const auto sharing =
      std::count_if(volumes_.begin(), volumes_.end(),
                    [&](const auto& v) { return v.image == open.image; });
  if (sharing == 1) {
    open.image->Close();
  } else {
    open.image->Commit();
  }
  RemoveAt(at);
}

bool Session::HasUnwritten(const DosVolume& volume) const {
  return volumes_[IndexOf(volume)].image->uncommitted();
}

void Session::Drop(DosVolume& volume) { RemoveAt(IndexOf(volume)); }

void Session::CloseCurrent() {
  if (DosVolume* dos = CurrentDos()) {
    Close(*dos);
  } else {
    Close(volume());
  }
}

void Session::DropCurrent() { RemoveAt(current_); }

bool Session::CurrentHasUnwritten() const {
  if (const DosVolume* dos = CurrentDos()) return HasUnwritten(*dos);
  return HasUnwritten(volume());
}

const std::string& Session::CurrentImagePath() const {
  return ImagePathOf(volumes_[current_]);
}

const std::string& Session::ImagePathOf(const OpenVolume& open) const {
  return open.dos ? open.dos->info.path : open.volume->image_path();
}

void Session::EnterFirst() {
  current_ = 0;
  directory_ = kRootBlock;
}

}  // namespace prodos
