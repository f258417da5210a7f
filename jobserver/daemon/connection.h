// One client connection: its socket, its input and output buffers, its
// protocol state, and the deadlines of a handshake not yet made or of a call
// held back by an injected delay. Requests are answered strictly in order.
// Owned by the daemon's loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/context.h"

namespace jobd {

using Clock = std::chrono::steady_clock;

class Connection {
 public:
  // Takes ownership of `fd`. A local connection knows its user already.
  Connection(int fd, Transport transport, std::string identity, Clock::time_point handshakeDeadline);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  int Fd() const { return m_fd; }
  ConnectionState& State() { return m_state; }

  // Reads what the socket holds, up to the input bound. False when the peer
  // has gone or the socket failed.
  bool ReadAvailable(std::uint32_t maxFrameBody);
  // Decodes and answers whole frames until one is incomplete, the output is
  // backed up, a call is held back or the connection is closing. True when
  // at least one request was answered.
  bool Process(ServerContext& server, Clock::time_point now);
  // Handles the deadlines that have passed.
  void OnTimer(ServerContext& server, Clock::time_point now);
  // Sends what the socket takes. False on a send error.
  bool Flush();

  bool WantsRead(std::uint32_t maxFrameBody) const;
  bool WantsWrite() const { return m_outStart < m_out.size(); }
  // Closing, and everything to send is sent.
  bool Finished() const { return m_closing && !WantsWrite(); }
  std::optional<Clock::time_point> Deadline() const;

 private:
  std::size_t Buffered() const { return m_in.size() - m_inStart; }
  bool Backed() const;
  void Handle(ServerContext& server, Clock::time_point now, bool applyFaults);

  int m_fd;
  ConnectionState m_state;
  std::vector<std::uint8_t> m_in;
  std::size_t m_inStart = 0;
  std::vector<std::uint8_t> m_out;
  std::size_t m_outStart = 0;
  bool m_closing = false;
  Clock::time_point m_handshakeDeadline;
  std::optional<Clock::time_point> m_heldUntil;
};

}  // namespace jobd
