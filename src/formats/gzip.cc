#include "formats/gzip.h"

#include <zlib.h>

#include <algorithm>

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

std::vector<uint8_t> Gzip(const std::vector<uint8_t>& data) {
  z_stream z{};
  std::vector<uint8_t> out;
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    return out;
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(result == Z_STREAM_END ? z.total_out : 0);
  deflateEnd(&z);
  return out;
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
