// Buffers and request handling of one connection.
#include "daemon/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "daemon/log.h"
#include "protocol/commands.h"
#include "protocol/dispatcher.h"

namespace jobd {
namespace {

// Replies waiting beyond this stop the reading of further requests until
// the client has taken them.
constexpr std::size_t kOutputHighWater = 256 * 1024;

}  // namespace

Connection::Connection(int fd, Transport transport, std::string identity, Clock::time_point handshakeDeadline)
    : m_fd(fd), m_handshakeDeadline(handshakeDeadline) {
  m_state.transport = transport;
  m_state.identified = transport == Transport::kLocal && !identity.empty();
  m_state.identity = std::move(identity);
}

Connection::~Connection() {
  m_tls.reset();
  ::close(m_fd);
}

ssize_t Connection::ReceiveSome(std::uint8_t* into, std::size_t size) {
  return m_tls ? m_tls->Receive(into, size) : ::recv(m_fd, into, size, 0);
}

ssize_t Connection::SendSome(const std::uint8_t* bytes, std::size_t size) {
  return m_tls ? m_tls->Send(bytes, size) : ::send(m_fd, bytes, size, MSG_NOSIGNAL);
}

bool Connection::ReadAvailable(std::uint32_t maxFrameBody) {
  // Room for one whole frame of the largest size beyond what is buffered.
  const std::size_t bound = 2 * (static_cast<std::size_t>(maxFrameBody) + 4);
  // As large as the largest TLS record, so TLS never keeps input back
  // where the event loop cannot see it.
  std::uint8_t chunk[16384];
  while (Buffered() < bound) {
    const ssize_t got = ReceiveSome(chunk, sizeof chunk);
    if (got > 0) {
      m_in.insert(m_in.end(), chunk, chunk + got);
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    return false;
  }
  return true;
}

bool Connection::Backed() const { return m_out.size() - m_outStart > kOutputHighWater; }

bool Connection::Process(ServerContext& server, Clock::time_point now, std::uint32_t budget) {
  std::uint32_t answered = 0;
  while (answered < budget && !m_closing && !m_heldUntil && !Backed()) {
    const std::size_t before = m_inStart;
    Handle(server, now, true);
    if (m_inStart == before) {
      break;
    }
    ++answered;
  }
  m_stoppedOnOutput = Backed();
  // Keep the unread tail at the front so the buffer does not grow.
  if (m_inStart == m_in.size()) {
    m_in.clear();
    m_inStart = 0;
  } else if (m_inStart > 65536) {
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(m_inStart));
    m_inStart = 0;
  }
  return answered == budget;
}

void Connection::Handle(ServerContext& server, Clock::time_point now, bool applyFaults) {
  const std::span<const std::uint8_t> input(m_in.data() + m_inStart, Buffered());
  const DecodeOutcome decoded = DecodeFrame(input, server.maxFrameBody);
  if (decoded.result == DecodeResult::kNeedMore) {
    return;
  }
  if (decoded.result == DecodeResult::kError) {
    // A broken frame leaves no way to find the next one: answer and close.
    LogInfo("closing a connection after a bad frame (%s)", StatusName(decoded.error));
    AppendErrorNotice(m_out, decoded.error);
    m_closing = true;
    return;
  }
  const std::uint64_t commitsBefore = server.engine.Commits();
  const std::size_t replyAt = m_out.size();
  const DispatchOutcome outcome = Dispatch(server, m_state, decoded.frame, m_out, applyFaults);
  if (server.engine.Commits() != commitsBefore) {
    m_held.push_back(
        HeldReply{replyAt, m_out.size() - replyAt, decoded.frame.header.requestId, decoded.frame.header.command});
  }
  if (outcome.delayMs != 0) {
    m_heldUntil = now + std::chrono::milliseconds(outcome.delayMs);
    return;
  }
  m_inStart += decoded.consumed;
  m_closing = outcome.close;
}

void Connection::OnTimer(ServerContext& server, Clock::time_point now) {
  if (!m_state.handshaken && !m_closing && now >= m_handshakeDeadline) {
    AppendErrorNotice(m_out, Status::kHandshakeRequired);
    m_closing = true;
    return;
  }
  if (m_heldUntil && now >= *m_heldUntil) {
    m_heldUntil.reset();
    Handle(server, now, false);
  }
}

void Connection::RetractHeld() {
  if (m_held.empty()) {
    return;
  }
  // Replies are only ever held after what has been sent.
  std::vector<std::uint8_t> rebuilt(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(m_held.front().offset));
  std::size_t copied = m_held.front().offset;
  for (const HeldReply& held : m_held) {
    rebuilt.insert(rebuilt.end(), m_out.begin() + static_cast<std::ptrdiff_t>(copied),
                   m_out.begin() + static_cast<std::ptrdiff_t>(held.offset));
    AppendErrorReply(rebuilt, held.requestId, held.command, Status::kStorageError);
    copied = held.offset + held.length;
    // The session believes it is logged in as a user that is no longer there.
    m_closing |= held.command == ToWire(Command::kLogin);
  }
  rebuilt.insert(rebuilt.end(), m_out.begin() + static_cast<std::ptrdiff_t>(copied), m_out.end());
  m_out = std::move(rebuilt);
  m_held.clear();
}

bool Connection::Flush() {
  while (WantsWrite()) {
    const ssize_t sent = SendSome(m_out.data() + m_outStart, m_out.size() - m_outStart);
    if (sent > 0) {
      m_outStart += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    return false;
  }
  m_out.clear();
  m_outStart = 0;
  return true;
}

bool Connection::WantsRead(std::uint32_t maxFrameBody) const {
  return !m_closing && !m_heldUntil && !Backed() && Buffered() < 2 * (static_cast<std::size_t>(maxFrameBody) + 4);
}

std::optional<Clock::time_point> Connection::Deadline() const {
  if (m_closing) {
    return std::nullopt;
  }
  if (!m_state.handshaken) {
    return m_heldUntil && *m_heldUntil < m_handshakeDeadline ? *m_heldUntil : m_handshakeDeadline;
  }
  return m_heldUntil;
}

}  // namespace jobd
