#include "transfer/host_output.h"

#include <errno.h>

#include <algorithm>

#include "host/host_path.h"
#include "host/host_system.h"

namespace prodos {
namespace {

// The file being written under a temporary name, whose failures name the
// file the user asked for.
template <typename Call>
decltype(auto) CallNaming(const std::string& name, Call&& call) {
  try {
    return call();
  } catch (HostError& error) {
    error.path = name;
    throw;
  }
}

class NamedStream : public HostStream {
 public:
  NamedStream(std::unique_ptr<HostStream> inner, std::string name)
      : inner_(std::move(inner)), name_(std::move(name)) {}
  std::size_t ReadAt(uint64_t offset, void* buffer, std::size_t size) override {
    return CallNaming(name_, [&] { return inner_->ReadAt(offset, buffer, size); });
  }
  void WriteAt(uint64_t offset, const void* buffer, std::size_t size) override {
    CallNaming(name_, [&] { inner_->WriteAt(offset, buffer, size); });
  }
  uint64_t Size() override {
    return CallNaming(name_, [&] { return inner_->Size(); });
  }
  void Truncate(uint64_t size) override {
    CallNaming(name_, [&] { inner_->Truncate(size); });
  }
  void Sync() override {
    CallNaming(name_, [&] { inner_->Sync(); });
  }
  void Close() override {
    CallNaming(name_, [&] { inner_->Close(); });
  }
  bool TryLock(bool exclusive) override { return inner_->TryLock(exclusive); }
  uint64_t device() const override { return inner_->device(); }
  uint64_t inode() const override { return inner_->inode(); }
  bool regular() const override { return inner_->regular(); }
  int native_handle() const override { return inner_->native_handle(); }

 private:
  std::unique_ptr<HostStream> inner_;
  std::string name_;
};

// A name beside `path` that nothing holds, made there at once.
std::unique_ptr<HostStream> CreateBeside(HostSystem& host, const std::string& path,
                                         std::string& temporary) {
  const SplitPath split = SplitHostPath(path);
  const std::string base = LastComponent(path);
  for (int n = 0; n < 1000; ++n) {
    temporary = split.folder + "." + base + ".part" + (n == 0 ? "" : std::to_string(n));
    try {
      if (auto stream = host.CreateNew(temporary)) return stream;
    } catch (HostError& error) {
      error.path = path;  // the file asked for, not the name it is made under
      throw;
    }
  }
  throw HostError{path, EEXIST};
}

}  // namespace

HostOutput::Start HostOutput::Begin(Console& console, HostSystem& host,
                                    std::span<const BlockDevice* const> open_images,
                                    const std::string& path,
                                    std::unique_ptr<HostOutput>& output, bool known_free,
                                    bool folder_ready) {
  output.reset(new HostOutput(host, path));
  // Missing folders are made; a file in the way is an error that names it.
  if (!folder_ready) EnsureHostFolder(host, SplitHostPath(path).folder);
  const auto entry = known_free ? std::nullopt : host.Look(path);
  if (entry) {
    if (!entry->dangling &&
        std::any_of(open_images.begin(), open_images.end(), [&](const BlockDevice* image) {
          return image != nullptr && image->IsHostFile(entry->device, entry->inode);
        })) {
      ReportError(console, "Can't overwrite the open disk!");
      output.reset();
      return Start::kRefused;
    }
    if (entry->folder) {
      ReportError(console, "Not a file!");
      output.reset();
      return Start::kRefused;
    }
    if (!console.AskYes("File exists. Overwrite? ")) {
      output.reset();
      return Start::kDeclined;
    }
    if (!entry->regular && !entry->dangling) {
      // A device or a pipe: written into, never replaced.
      output->stream_ = host.OpenToWrite(path);
      return Start::kReady;
    }
    // Through a link to the file it leads to; a link to nothing is replaced.
    if (entry->link && !entry->dangling) {
      if (auto real = host.RealPath(path)) output->path_ = *real;
    }
    output->replace_ = true;
    if (!entry->dangling) output->keep_permissions_of_ = output->path_;
  }
  std::unique_ptr<HostStream> stream;
  if (!output->replace_) {
    // One change of the folder, when the file is whole, where the file
    // system allows it.
    stream = CallNaming(output->path_, [&] {
      return host.CreateUnnamed(SplitHostPath(output->path_).folder);
    });
    output->unnamed_ = stream != nullptr;
  }
  if (!stream) stream = CreateBeside(host, output->path_, output->temporary_);
  output->stream_ = std::make_unique<NamedStream>(std::move(stream), output->path_);
  return Start::kReady;
}

void HostOutput::Commit() {
  if (unnamed_) {
    if (!host_.LinkUnnamed(*stream_, path_)) throw HostError{path_, EEXIST};
    committed_ = true;
    try {
      stream_->Close();
    } catch (const HostError&) {
      // Its bytes may not all be there: the name made here goes again.
      try {
        host_.Remove(path_);
      } catch (const HostError&) {
      }
      throw;
    }
    return;
  }
  stream_->Close();
  if (temporary_.empty()) {
    committed_ = true;
    return;
  }
  if (!keep_permissions_of_.empty())
    host_.CopyPermissions(keep_permissions_of_, temporary_);
  if (replace_ && host_.Exchange(temporary_, path_)) {
    // The copy has the name; the temporary name holds the old file now.
    // Cheaper than a rename over it, which frees the old file and starts
    // writing the new one back inside the call.
    committed_ = true;
    host_.Remove(temporary_);
    return;
  }
  if (!host_.Rename(temporary_, path_, replace_)) throw HostError{path_, EEXIST};
  committed_ = true;
}

HostOutput::~HostOutput() {
  // An unnamed file goes by itself when its stream closes.
  if (committed_ || temporary_.empty()) return;
  // Only what this export made goes.
  try {
    stream_.reset();
    host_.Remove(temporary_);
  } catch (...) {
    // Nothing more can be done for it here: a destructor says nothing.
  }
}

}  // namespace prodos
