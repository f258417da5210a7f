// OpenSSL's view of a TCP socket for both sides of the job server's TLS: a
// BIO that sends with MSG_NOSIGNAL, so that writing to a peer that has gone
// fails with EPIPE instead of ending the process with SIGPIPE (clients and
// the tests' in-process daemon do not ignore that signal). Any thread.
#pragma once

struct bio_st;

namespace jobd::tls {

// A BIO on the non-blocking socket `fd`, which it does not own; null when
// OpenSSL cannot make one. Hand it to SSL_set_bio as both read and write BIO.
bio_st* NewSocketBio(int fd);

}  // namespace jobd::tls
