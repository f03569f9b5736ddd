// A gzip writer that deflates on worker threads: the input is cut into blocks compressed in
// parallel and written out in order, as one gzip member that any gzip reader unpacks.
#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "records/result.hpp"

namespace voz::output {

// One gzip member with a fixed header (no name, time 0, extra flags 0, OS byte 255), deflated
// at level 6 with the default strategy, as gzip does by default. The input is cut into blocks
// that are deflated on worker threads while the caller goes on reading the next ones: each
// block is primed with the 32 KiB before it and ends on a byte boundary (a sync flush), so the
// blocks joined in order are one ordinary deflate stream that any gzip reader unpacks. Finished
// blocks are handed to `out` in order as soon as they are ready, so writing the file overlaps
// the compression too.
class GzipWriter {
 public:
  using Out = std::function<Status(const char*, std::size_t)>;
  explicit GzipWriter(Out out);
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;
  // Blocks still being deflated are waited for, so no worker outlives the buffers it reads.
  ~GzipWriter() { pool_.join(); }

  Status write(const void* data, std::size_t n);
  // Writes the last block and the trailer.
  Status finish();

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  static constexpr std::size_t kWindow = 32 * 1024;

  // One block: the 32 KiB before it, its input, its deflater and its output, made once and
  // reused round the ring, so the workers never allocate or free memory while they compress.
  struct Slot {
    z_stream z{};
    bool started = false;
    std::unique_ptr<char[]> in{new char[kWindow + kBlock]};
    std::size_t dict_size = 0, in_size = 0;
    std::unique_ptr<char[]> out;
    std::size_t capacity = 0, size = 0;
    bool last = false;
    uLong crc = 0;
    bool failed = false;
    bool done = false;  // guarded by the writer's mutex
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      if (started) deflateEnd(&z);
    }
  };

  static void deflate_block(Slot& b);
  Slot& slot(std::size_t k) { return slots_[k % slots_.size()]; }
  // Takes the next slot of the ring, waiting for its previous block to be written out first,
  // and primes it with the end of the block before.
  Status start_block();
  Status submit(bool last);
  // Writes out the oldest block in flight, waiting for it when asked to.
  Status emit_oldest(bool wait);

  Out out_;
  std::size_t workers_;
  std::vector<Slot> slots_;
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t next_ = 0;       // blocks started so far
  std::size_t in_flight_ = 0;  // submitted and not yet written out, oldest first
  Slot* filling_ = nullptr;
  uLong crc_ = crc32(0L, Z_NULL, 0);
  std::uint64_t total_in_ = 0;
  bool header_written_ = false;
  boost::asio::thread_pool pool_;  // last: joined (in the destructor) before anything above goes
};

}  // namespace voz::output
