#include "output/gzip_writer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include <boost/asio/post.hpp>

#include "core/parallel.hpp"

namespace voz::output {

GzipWriter::GzipWriter(Out out)
    : out_(std::move(out)), workers_(core::parallel_threads()), slots_(2 * workers_ + 2), pool_(workers_) {}

Status GzipWriter::write(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    if (!filling_) VOZ_CHECK(start_block());
    Slot& b = *filling_;
    const std::size_t take = std::min(n, kBlock - b.in_size);
    std::memcpy(b.in.get() + b.dict_size + b.in_size, p, take);
    b.in_size += take;
    p += take, n -= take;
    if (b.in_size == kBlock) VOZ_CHECK(submit(false));
  }
  return ok_status();
}

Status GzipWriter::finish() {
  if (!filling_) VOZ_CHECK(start_block());
  VOZ_CHECK(submit(true));
  while (in_flight_ > 0) VOZ_CHECK(emit_oldest(true));
  unsigned char trailer[8];
  for (int k = 0; k < 4; ++k) trailer[k] = static_cast<unsigned char>((crc_ >> (8 * k)) & 0xFF);
  for (int k = 0; k < 4; ++k) trailer[4 + k] = static_cast<unsigned char>((total_in_ >> (8 * k)) & 0xFF);
  return out_(reinterpret_cast<const char*>(trailer), sizeof trailer);
}

void GzipWriter::deflate_block(Slot& b) {
  b.failed = true;
  b.size = 0;
  if (!b.started) {
    if (deflateInit2(&b.z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    b.started = true;
  } else if (deflateReset(&b.z) != Z_OK) {
    return;
  }
  if (b.dict_size > 0 &&
      deflateSetDictionary(&b.z, reinterpret_cast<const Bytef*>(b.in.get()), static_cast<uInt>(b.dict_size)) != Z_OK)
    return;
  // Room for the whole block at once, with the flush marker and the end of the stream.
  const std::size_t need = deflateBound(&b.z, static_cast<uLong>(kBlock)) + 16;
  if (b.capacity < need) {
    b.out.reset(new char[need]);
    b.capacity = need;
  }
  const auto* input = reinterpret_cast<const Bytef*>(b.in.get() + b.dict_size);
  b.z.next_in = const_cast<Bytef*>(input);
  b.z.avail_in = static_cast<uInt>(b.in_size);
  b.z.next_out = reinterpret_cast<Bytef*>(b.out.get());
  b.z.avail_out = static_cast<uInt>(b.capacity);
  const int rc = deflate(&b.z, b.last ? Z_FINISH : Z_SYNC_FLUSH);
  b.size = b.capacity - b.z.avail_out;
  b.failed = b.last ? rc != Z_STREAM_END : (rc != Z_OK || b.z.avail_in != 0 || b.z.avail_out == 0);
  b.crc = crc32(0L, input, static_cast<uInt>(b.in_size));
}

Status GzipWriter::start_block() {
  if (!header_written_) {
    static constexpr char kHeader[10] = {'\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, '\xff'};
    VOZ_CHECK(out_(kHeader, sizeof kHeader));
    header_written_ = true;
  }
  while (in_flight_ == slots_.size()) VOZ_CHECK(emit_oldest(true));
  Slot& b = slot(next_);
  b.in_size = 0;
  b.dict_size = 0;
  if (next_ > 0) {
    // The block before is only read by its worker meanwhile, never written.
    const Slot& prev = slot(next_ - 1);
    b.dict_size = std::min(kWindow, prev.dict_size + prev.in_size);
    std::memcpy(b.in.get(), prev.in.get() + prev.dict_size + prev.in_size - b.dict_size, b.dict_size);
  }
  filling_ = &b;
  return ok_status();
}

Status GzipWriter::submit(bool last) {
  Slot& b = *filling_;
  filling_ = nullptr;
  b.last = last;
  {
    std::lock_guard lock(m_);
    b.done = false;
  }
  ++next_, ++in_flight_;
  boost::asio::post(pool_, [this, &b] {
    deflate_block(b);
    {
      std::lock_guard lock(m_);
      b.done = true;
    }
    cv_.notify_all();
  });
  // Blocks already finished go out now, so the file is written while the rest compress.
  while (in_flight_ > 0) {
    {
      std::lock_guard lock(m_);
      if (!slot(next_ - in_flight_).done) break;
    }
    VOZ_CHECK(emit_oldest(false));
  }
  return ok_status();
}

Status GzipWriter::emit_oldest(bool wait) {
  Slot& b = slot(next_ - in_flight_);
  if (wait) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return b.done; });
  }
  --in_flight_;
  if (b.failed) return err("gzip stream error");
  crc_ = crc32_combine(crc_, b.crc, static_cast<z_off_t>(b.in_size));
  total_in_ += b.in_size;
  if (b.size) VOZ_CHECK(out_(b.out.get(), b.size));
  return ok_status();
}

}  // namespace voz::output
