#include "shell/session.h"

#include <algorithm>

#include "host/bounded.h"
#include "host/words.h"
#include "volume/structures.h"

namespace prodos {

// A session that ends without closing its volumes (a stop) writes nothing
// back: the writers and devices go without a write.
Session::~Session() = default;

std::vector<const BlockDevice*> Session::OpenImages() const {
  std::vector<const BlockDevice*> images;
  for (const auto& open : volumes_) images.push_back(open.image.get());
  return images;
}

void Session::Enter(Volume& volume, uint16_t directory) {
  current_ = IndexOf(volume);
  directory_ = directory;
}

std::size_t Session::IndexOf(const Volume& volume) const {
  for (std::size_t i = 0; i < volumes_.size(); ++i) {
    if (volumes_[i].volume.get() == &volume) return i;
  }
  return 0;
}

const std::string& Session::NameOf(const Volume& volume) const {
  return volumes_[IndexOf(volume)].name;
}

Volume& Session::Add(std::unique_ptr<Volume> volume, std::shared_ptr<BlockDevice> image,
                     const std::string& name, std::optional<ImageShare> share) {
  std::unique_ptr<FileSystem> writer = FileSystem::For(*volume);
  volumes_.push_back(OpenVolume{std::move(volume), std::move(writer), std::move(image),
                                name, std::move(share), nullptr});
  current_ = volumes_.size() - 1;
  directory_ = kRootBlock;
  return *volumes_.back().volume;
}

const ImageShare* Session::ShareOf(const Volume& volume) const {
  const auto& share = volumes_[IndexOf(volume)].share;
  return share ? &*share : nullptr;
}

FileSystem* Session::WriterOf(const Volume& volume) const {
  FileSystem* writer = RepairerOf(volume);
  return writer != nullptr && writer->writable() ? writer : nullptr;
}

FileSystem* Session::RepairerOf(const Volume& volume) const {
  return volumes_[IndexOf(volume)].writer.get();
}

void Session::Close(Volume& volume) {
  const std::size_t at = IndexOf(volume);
  OpenVolume& open = volumes_[at];
  if (open.writer) open.writer->EndCommand();
  // The image closes with the last volume on it; until then the others
  // hold it, and the end of the command commits it with theirs.
  if (VolumesOn(volume) == 1) open.image->Close();
  RemoveAt(at);
}

std::size_t Session::VolumesOn(const Volume& volume) const {
  const BlockDevice* image = volumes_[IndexOf(volume)].image.get();
  return static_cast<std::size_t>(
      std::count_if(volumes_.begin(), volumes_.end(),
                    [&](const auto& v) { return v.image.get() == image; }));
}

std::vector<Session::Unwritten> Session::Commit() {
  std::vector<Unwritten> unwritten;
  for (OpenVolume& open : volumes_) {
    if (!open.writer) continue;
    try {
      open.writer->EndCommand();
    } catch (const VolumeError&) {
      // The bitmap stays changed in memory: written with the next command.
    }
  }
  std::vector<BlockDevice*> done;
  for (OpenVolume& open : volumes_) {
    BlockDevice* image = open.image.get();
    if (std::find(done.begin(), done.end(), image) != done.end()) continue;
    done.push_back(image);
    try {
      image->Commit();
    } catch (const HostError& error) {
      unwritten.push_back({ImagePathOf(open), error});
    }
  }
  return unwritten;
}

void Session::CommitImageOf(const Volume& volume) {
  const BlockDevice* image = volumes_[IndexOf(volume)].image.get();
  for (OpenVolume& open : volumes_) {
    if (open.image.get() == image && open.writer) open.writer->EndCommand();
  }
  volumes_[IndexOf(volume)].image->Commit();
}

bool Session::HasUnwritten(const Volume& volume) const {
  const OpenVolume& open = volumes_[IndexOf(volume)];
  return open.image->uncommitted() ||
         (open.writer != nullptr && open.volume->bitmap().changed());
}

void Session::Drop(Volume& volume) { RemoveAt(IndexOf(volume)); }

void Session::RemoveAt(std::size_t at) {
  const bool was_current = at == current_;
  volumes_.erase(volumes_.begin() + static_cast<std::ptrdiff_t>(at));
  if (volumes_.empty() || was_current) {
    current_ = 0;
    directory_ = kRootBlock;
  } else if (at < current_) {
    --current_;
  }
}

Volume* Session::Named(const std::string& name) const {
  for (const auto& open : volumes_) {
    if (open.volume && SameProdosName(open.name, name)) return open.volume.get();
  }
  return nullptr;
}

void Session::Renamed(Volume& volume, const std::string& name) {
  volumes_[IndexOf(volume)].name = name;
}

Session::Target Session::Resolve(const std::string& typed,
                                 HeaderMatch header_match) const {
  Target target;
  const std::string path = UpperText(typed);
  if (CurrentDos() != nullptr) {
    // No ProDOS directory is current: only full paths to a ProDOS volume
    // lead anywhere here (commands find DOS paths before they ask).
    const std::size_t start = path.find_first_not_of('/');
    const std::size_t end = std::min(path.find('/', start), path.size());
    Volume* named = path.empty() || path[0] != '/' || start == std::string::npos
                        ? nullptr
                        : Named(Bounded(path.substr(start, end - start), kProdosNameMax));
    if (named == nullptr) {
      target.path.result = PathResult::kVolumeNotFound;
      return target;
    }
  }
  if (path.empty() || path[0] != '/') {
    target.volume = &volume();
    target.path = ResolvePath(volume(), directory_, path, header_match);
    return target;
  }
  // "/" alone is the current volume's root; "/NAME/..." the volume of that
  // name.
  const std::size_t start = path.find_first_not_of('/');
  if (start == std::string::npos) {
    target.volume = &volume();
    target.path = ResolvePath(volume(), kRootBlock, "/", header_match);
    return target;
  }
  const std::size_t end = std::min(path.find('/', start), path.size());
  Volume* named = Named(Bounded(path.substr(start, end - start), kProdosNameMax));
  if (named == nullptr) {
    target.volume = &volume();
    target.path.result = PathResult::kVolumeNotFound;
    return target;
  }
  target.volume = named;
  std::string rest = path.substr(end);
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  // In a full path every name is an entry's.
  target.path = ResolvePath(*named, kRootBlock, rest.empty() ? "/" : rest + "/",
                            HeaderMatch::kNever);
  return target;
}

std::string Session::PathOf(const Volume& volume, uint16_t directory) const {
  // The volume's own name as the session calls it, the rest from the disk.
  std::string path = DirectoryPath(volume, directory);
  const std::size_t slash = path.find('/', 1);
  const std::string& name = NameOf(volume);
  const std::string own =
      MixedCaseName(volume.volume_header().name(), CaseBits(volume.volume_header()));
  const std::string shown =
      SameProdosName(name, volume.volume_header().name()) ? own : name;
  return "/" + shown + (slash == std::string::npos ? "" : path.substr(slash));
}

std::string Session::CurrentPath() const {
  if (CurrentDos() != nullptr) return "/" + volumes_[current_].name;
  return PathOf(volume(), directory_);
}

std::string Session::PathOf(const Volume& volume, const EntryRef& ref) const {
  return PathOf(volume, ref.directory) + "/" +
         MixedCaseName(ref.entry.name(), CaseBits(ref.entry));
}

}  // namespace prodos
