// One client connection: its socket, its input and output buffers, its
// protocol state, and its deadlines: a login not completed in time (the
// handshake on the local socket, the whole login over TCP), a frame left
// incomplete too long, and a call held back by an injected delay. Requests are answered strictly in order.
// Replies wait in the output until the loop's group of commits is durable:
// then they are confirmed, or the replies of lost writes are turned into
// STORAGE_ERROR. Owned by the daemon's loop thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/tls.h"
#include "protocol/context.h"

namespace jobd {

using Clock = std::chrono::steady_clock;

// How long a connection may take to make its TLS handshake (TCP), to log in,
// and to complete a frame it began.
struct ConnectionLimits {
  Clock::duration handshake = std::chrono::seconds(3);
  Clock::duration login = std::chrono::seconds(10);
  Clock::duration frame = std::chrono::seconds(10);
};

class Connection {
 public:
  // Takes ownership of `fd`. A local connection knows its user already.
  Connection(int fd, Transport transport, std::string identity, const ConnectionLimits& limits,
             Clock::time_point now);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  int Fd() const { return m_fd; }
  // Every byte of the connection goes through `tls` from now on (TCP).
  void UseTls(std::unique_ptr<TlsStream> tls) { m_tls = std::move(tls); }
  // TLS cannot read on before the socket takes output: wake on writable too.
  bool WaitsForOutput() const { return m_tls != nullptr && m_tls->WaitsForOutput(); }
  ConnectionState& State() { return m_state; }

  // Reads what the socket holds, up to the input bound. False when the peer
  // has gone or the socket failed.
  bool ReadAvailable(std::uint32_t maxFrameBody);
  // Decodes and answers whole frames until `budget` are answered, one is
  // incomplete, the output is backed up, a call is held back or the
  // connection is closing. True when the budget ran out (more may wait).
  bool Process(ServerContext& server, Clock::time_point now, std::uint32_t budget);
  // Handles the deadlines that have passed.
  void OnTimer(ServerContext& server, Clock::time_point now);
  // The commits behind the waiting replies are durable: they may go.
  void ConfirmHeld() { m_held.clear(); }
  // The commits behind the waiting replies were lost: each such reply
  // becomes STORAGE_ERROR, and a lost login closes the connection.
  void RetractHeld();
  // Sends what the socket takes. False on a send error.
  bool Flush();

  bool WantsRead(std::uint32_t maxFrameBody) const;
  // The last read stopped at the input bound while TLS held bytes it had
  // read ahead from the socket: no readiness of the socket will tell of
  // them, so they must be read again without it.
  bool InputHeldBack() const { return m_inputHeldBack; }
  // Answering stopped on backed-up output that has since been sent.
  bool Resumable() const { return m_stoppedOnOutput && !Backed(); }
  bool WantsWrite() const { return m_outStart < m_out.size(); }
  // Closing, and everything to send is sent.
  bool Finished() const { return m_closing && !WantsWrite(); }
  // The peer has gone or its socket failed: what it sent is still answered.
  bool PeerGone() const { return m_peerGone; }
  void SetPeerGone() { m_peerGone = true; }
  std::optional<Clock::time_point> Deadline() const;
  // Local: the handshake is made. TCP: a login has succeeded (no session
  // exists before the proof, and the connection counts as pending till then).
  bool LoginComplete() const;

 private:
  std::size_t Buffered() const { return m_in.size() - m_inStart; }
  bool Backed() const;
  ssize_t ReceiveSome(std::uint8_t* into, std::size_t size);
  ssize_t SendSome(const std::uint8_t* bytes, std::size_t size);
  void Handle(ServerContext& server, Clock::time_point now, bool applyFaults);
  // Starts or ends the clock of a frame the peer has begun and not finished.
  void TrackPartialFrame(const ServerContext& server, Clock::time_point now);
  // The TLS handshake is under way (TCP).
  bool InTlsHandshake() const { return m_tls != nullptr && !m_tls->Established(); }
  // Closes at a passed handshake, login or frame deadline; false when none has passed.
  bool Expire(Clock::time_point now);

  // A reply in the output whose request committed changes.
  struct HeldReply {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::uint32_t requestId = 0;
    std::uint16_t command = 0;
  };

  int m_fd;
  std::unique_ptr<TlsStream> m_tls;  // before m_fd is closed, it says goodbye on it
  ConnectionState m_state;
  std::vector<std::uint8_t> m_in;
  std::size_t m_inStart = 0;
  std::vector<std::uint8_t> m_out;
  std::size_t m_outStart = 0;
  bool m_closing = false;
  bool m_peerGone = false;
  bool m_stoppedOnOutput = false;
  bool m_inputHeldBack = false;
  std::vector<HeldReply> m_held;
  ConnectionLimits m_limits;
  Clock::time_point m_handshakeDeadline;
  Clock::time_point m_loginDeadline;
  std::optional<Clock::time_point> m_heldUntil;
  // Frames taken from the input so far, and when the one after them began
  // without being complete.
  std::uint64_t m_framesTaken = 0;
  std::uint64_t m_partialFrame = 0;
  std::optional<Clock::time_point> m_partialSince;
};

}  // namespace jobd
