// Helpers of the shell tests: a minisign signer with a key made by the test, and a small
// HTTP server on loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sodium.h>

namespace voz::testing {

inline std::string to_base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_ENCODED_LEN counts the closing NUL, which must not stay in the string. Three
  // input bytes give size 5 at first and 4 after this.
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A signing key generated for one test; never stored anywhere.
struct TestSigner {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char key_id[8];

  TestSigner() {
    // Must come before the key is made. It returns 1 when the library is already set up, so
    // several signers can live in one test.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk, sk);
    randombytes_buf(key_id, sizeof key_id);
  }
  // A plain memset on memory about to go out of use could be optimised away.
  ~TestSigner() { sodium_memzero(sk, sizeof sk); }

  std::string key_id_hex() const {
    char buf[17];
    // Printed from byte 7 down to byte 0, so the id reads as a little-endian number. Each call
    // writes two digits and a NUL that the next call overwrites; the last NUL lands in buf[16].
    for (int i = 0; i < 8; ++i) std::snprintf(buf + 2 * i, 3, "%02X", key_id[7 - i]);
    return std::string(buf, 16);
  }

  // The public-key file text.
  std::string public_key_file() const {
    // The raw key is 2 + 8 + 32 = 42 bytes. It says "Ed" for both signature forms; only a
    // signature carries "ED".
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id), 8);
    raw.append(reinterpret_cast<const char*>(pk), 32);
    return "untrusted comment: minisign public key " + key_id_hex() + "\n" + to_base64(raw) + "\n";
  }
  // As the configuration holds it: Base64 of the file text.
  std::string public_key_setting() const { return to_base64(public_key_file()); }

  // The signature file text; prehashed uses the "ED" form over the BLAKE2b-512 hash.
  std::string sign(const std::string& data, bool prehashed = true,
                   const std::string& trusted_comment = "timestamp:1778524635\tfile:vozododer") const {
    unsigned char sig[crypto_sign_BYTES];
    if (prehashed) {
      unsigned char hash[crypto_generichash_BYTES_MAX];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                         0);
      crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
    } else {
      crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    }
    std::string raw = prehashed ? "ED" : "Ed";
    raw.append(reinterpret_cast<const char*>(key_id), 8);
    raw.append(reinterpret_cast<const char*>(sig), sizeof sig);
    // The global signature covers the 64 signature bytes followed by the comment text, without its
    // label or line break. This binds the comment to one signature, so neither can be exchanged
    // alone.
    std::string global_message(reinterpret_cast<const char*>(sig), sizeof sig);
    global_message += trusted_comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), sk);
    return "untrusted comment: signature from minisign secret key\n" + to_base64(raw) +
           "\ntrusted comment: " + trusted_comment + "\n" +
           to_base64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
  }
};

// Serves fixed answers over HTTP on 127.0.0.1 until destroyed.
class LoopbackServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    // the Content-Length sent instead of the body's own; none: no Content-Length at all (the
    // body ends when the connection closes)
    std::optional<std::optional<std::uint64_t>> announced_length = std::nullopt;
    std::size_t piece = 0;  // send the body in pieces of this size ...
    int pause_ms = 0;       // ... with this pause between them
  };

  LoopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reads back for url().
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 16);
    // Started in the constructor body, once all members exist: thread_ is declared before the
    // mutex and the maps that serve() uses.
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    // On Linux the shutdown wakes a thread blocked in accept, whose failure ends serve(). A reply
    // in progress is sent to its end first, so long pauses between pieces delay the join.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void set(const std::string& path, Reply reply) {
    std::lock_guard lk(m_);
    replies_[path] = std::move(reply);
  }
  int requests(const std::string& path) {
    std::lock_guard lk(m_);
    // Gives 0 for a path never asked for and adds that entry, which is why the method is not
    // const.
    return counts_[path];
  }

 private:
  static bool send_all(int c, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client's hang-up
      // into an error result; SIGPIPE would end the test process.
      ssize_t n = ::send(c, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  void serve() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      // The head may arrive in several parts and ends at the blank line. If the client closes
      // early, the path can stay empty.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      std::string path;
      if (auto sp = request.find(' '); sp != std::string::npos) {
        auto sp2 = request.find(' ', sp + 1);
        // "GET /a HTTP/1.1" gives /a; a query string would stay part of the path.
        path = request.substr(sp + 1, sp2 - sp - 1);
      }
      Reply r{404, "not found"};
      {
        // The reply is copied under the lock and sent after its release, so a slow body does not
        // hold up set() or requests().
        std::lock_guard lk(m_);
        ++counts_[path];
        if (auto it = replies_.find(path); it != replies_.end()) r = it->second;
      }
      std::optional<std::uint64_t> length = r.body.size();
      // The outer optional tells whether to override, the inner one with what: a number is sent
      // even if it does not fit the body, and an inner nullopt drops the header.
      if (r.announced_length) length = *r.announced_length;
      std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n" +
                         (length ? "Content-Length: " + std::to_string(*length) + "\r\n" : std::string()) +
                         "Connection: close\r\n\r\n";
      bool open = send_all(c, head);
      // Ten bytes with piece 4 go out as 4, 4 and 2. An empty body makes the step 0, but then the
      // loop does not run.
      const std::size_t piece = r.piece ? r.piece : r.body.size();
      for (std::size_t at = 0; open && at < r.body.size(); at += piece) {
        open = send_all(c, std::string_view(r.body).substr(at, piece));
        if (r.pause_ms) std::this_thread::sleep_for(std::chrono::milliseconds(r.pause_ms));
      }
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, int> counts_;
};

}  // namespace voz::testing
