// The socket BIO without SIGPIPE.
#include "tls/socket_bio.h"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace jobd::tls {
namespace {

// Gives OpenSSL a BIO whose callbacks read and write a socket directly. NewSocketBio stores the
// descriptor itself in the BIO's data pointer, from which Descriptor takes it back for each send
// and receive.
int Descriptor(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

bool MustWait() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

int Write(BIO* bio, const char* data, int size) {
  // A retry flag left from an earlier call would make OpenSSL take a real error for a wait.
  BIO_clear_retry_flags(bio);
  const ssize_t sent = ::send(Descriptor(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (sent < 0 && MustWait()) {
    BIO_set_retry_write(bio);
  }
  return static_cast<int>(sent);
}

int Read(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t got = ::recv(Descriptor(bio), data, static_cast<std::size_t>(size), 0);
  if (got < 0 && MustWait()) {
    BIO_set_retry_read(bio);
  }
  return static_cast<int>(got);
}

// Nothing is buffered here, so a flush has succeeded already; a 0 would make the TLS handshake
// fail.
long Control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int Create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* Method() {
  // Built once, even when threads arrive together, and a null result is kept for later calls too.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kestravon socket");
    if (made != nullptr) {
      BIO_meth_set_write(made, Write);
      BIO_meth_set_read(made, Read);
      BIO_meth_set_ctrl(made, Control);
      BIO_meth_set_create(made, Create);
    }
    return made;
  }();
  return method;
}

}  // namespace

bio_st* NewSocketBio(int fd) {
  BIO* bio = Method() != nullptr ? BIO_new(Method()) : nullptr;
  if (bio != nullptr) {
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
  }
  return bio;
}

}  // namespace jobd::tls
