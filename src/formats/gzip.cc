#include "formats/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "formats/byte_fields.h"

namespace prodos {

bool IsGzip(const uint8_t* head, std::size_t size) {
  return size >= 3 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 8;
}

bool Gunzip(const uint8_t* data, std::size_t size, std::size_t limit,
            std::vector<uint8_t>& out, std::string& error, bool* too_large) {
  out.clear();
  if (too_large != nullptr) *too_large = false;
  z_stream z{};
  // 15 + 16: a gzip header and trailer around each member, checked.
  if (inflateInit2(&z, 15 + 16) != Z_OK) {
    error = "zlib could not start";
    return false;
  }
  // The last member's trailer gives its size: room for it at once, not a
  // copy each time the image doubles (only a hint; it may lie).
  if (size >= 18) {
    out.reserve(std::min<std::size_t>(GetLe32(data + size - 4), limit));
  }
  std::size_t at = 0;
  bool ok = true;
  uint8_t buffer[1 << 16];
  while (ok) {
    const std::size_t chunk = std::min<std::size_t>(size - at, 1u << 30);
    z.next_in = const_cast<Bytef*>(data + at);
    z.avail_in = static_cast<uInt>(chunk);
    int result = Z_OK;
    while (result == Z_OK) {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      result = inflate(&z, Z_NO_FLUSH);
      const std::size_t got = sizeof buffer - z.avail_out;
      if (out.size() + got > limit) {
        error = kGzipTooLarge;
        if (too_large != nullptr) *too_large = true;
        ok = false;
        break;
      }
      out.insert(out.end(), buffer, buffer + got);
      if (result == Z_BUF_ERROR && z.avail_in == 0) break;  // input used up
    }
    if (!ok) break;
    at += chunk - z.avail_in;
    if (result == Z_STREAM_END) {
      // Another member may follow; anything else after the last one (the
      // zeros some tools pad with) is not data.
      if (!IsGzip(data + at, size - at)) break;
      inflateReset(&z);
      continue;
    }
    if (result == Z_BUF_ERROR && at < size) continue;  // more than 1 GB of input
    error = result == Z_BUF_ERROR ? "the gzip data ends inside a member"
                                  : "the gzip data is damaged";
    ok = false;
  }
  inflateEnd(&z);
  return ok;
}

namespace {

constexpr int kLevel = 6;
constexpr std::size_t kOutChunk = 256 << 10;

}  // namespace

bool GzipTo(const std::vector<uint8_t>& data, const DiskContainer::ByteSink& write) {
  z_stream z{};
  // 15 + 16: a gzip header and trailer around the deflated data.
  if (deflateInit2(&z, kLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  std::vector<uint8_t> out(kOutChunk);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int result = Z_OK;
  try {
    while (result == Z_OK) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      result = deflate(&z, Z_FINISH);
      const std::size_t made = out.size() - z.avail_out;
      if (made > 0 && (result == Z_OK || result == Z_STREAM_END)) write(out.data(), made);
    }
  } catch (...) {
    deflateEnd(&z);
    throw;
  }
  deflateEnd(&z);
  return result == Z_STREAM_END;
}

std::vector<uint8_t> Gzip(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> file;
  // Room for what deflate may make at most, touched only as it is filled.
  file.reserve(data.size() + data.size() / 2048 + 256);
  const bool done = GzipTo(data, [&](const uint8_t* bytes, std::size_t size) {
    file.insert(file.end(), bytes, bytes + size);
  });
  if (!done) file.clear();
  return file;
}

GzipImage::GzipImage(std::vector<uint8_t> file, std::unique_ptr<DiskContainer> inner)
    : file_(std::move(file)), inner_(std::move(inner)) {}

bool GzipImage::WriteBlock(uint32_t block, const uint8_t* in) {
  if (!inner_->WriteBlock(block, in)) return false;
  inner_->TakeChanges();  // the whole file is written anew
  return true;
}

void GzipImage::Finish() {
  inner_->Finish();
  inner_->TakeChanges();
  file_ = Gzip(inner_->bytes());
  file_written_out_ = false;
}

const std::vector<uint8_t>& GzipImage::bytes() const {
  if (file_written_out_) {
    file_ = Gzip(inner_->bytes());
    file_written_out_ = false;
  }
  return file_;
}

void GzipImage::WriteFinished(const ByteSink& write) {
  inner_->Finish();
  inner_->TakeChanges();
  // The file as it was read is the host's already: only the image stays.
  std::vector<uint8_t>().swap(file_);
  file_written_out_ = true;
  if (!GzipTo(inner_->bytes(), write)) throw std::bad_alloc();
}

std::string GzipImage::Describe() const {
  std::string inner = inner_->Describe();
  // "gzip of a 2MG, ProDOS order", "gzip of a WOZ 2, 5.25 inch".
  const bool vowel =
      !inner.empty() && std::string("AEIOUaeiou").find(inner[0]) != std::string::npos;
  return std::string("gzip of ") + (vowel ? "an " : "a ") + inner;
}

std::vector<std::pair<std::string, std::string>> GzipImage::Fields() const {
  auto fields = inner_->Fields();
  fields.insert(fields.begin(),
                {"Inflated size", std::to_string(inner_->bytes().size())});
  return fields;
}

}  // namespace prodos
