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

// What connections that never logged in leave in the log, for all of them
// together: a flood of them must not flood it. One per loop thread.
LogRate& PreLoginLines() {
  thread_local LogRate rate(5);
  return rate;
}

}  // namespace

Connection::Connection(int fd, Transport transport, std::string identity, const ConnectionLimits& limits,
                       Clock::time_point now)
    : m_fd(fd), m_limits(limits), m_handshakeDeadline(now + limits.handshake), m_loginDeadline(now + limits.login) {
  m_state.transport = transport;
  m_state.identified = transport == Transport::kLocal && !identity.empty();
  m_state.identity = std::move(identity);
}

Connection::~Connection() {
  m_tls.reset();
  ::close(m_fd);
}

ssize_t Connection::ReceiveSome(std::uint8_t* into, std::size_t size) {
  if (!m_tls) {
    return ::recv(m_fd, into, size, 0);
  }
  const ssize_t got = m_tls->Receive(into, size);
  // Known before the first frame, which can only come after the handshake.
  m_state.channelBinding = m_tls->ChannelBinding();
  return got;
}

ssize_t Connection::SendSome(const std::uint8_t* bytes, std::size_t size) {
  return m_tls ? m_tls->Send(bytes, size) : ::send(m_fd, bytes, size, MSG_NOSIGNAL);
}

bool Connection::ReadAvailable(std::uint32_t maxFrameBody) {
  // Room for one whole frame of the largest size beyond what is buffered.
  const std::size_t bound = 2 * (static_cast<std::size_t>(maxFrameBody) + 4);
  // As large as the largest TLS record: one read takes a whole record out of TLS.
  std::uint8_t chunk[16384];
  m_inputHeldBack = false;
  while (Buffered() < bound) {
    const ssize_t got = ReceiveSome(chunk, sizeof chunk);
    if (got > 0) {
      m_in.insert(m_in.end(), chunk, chunk + got);
      // A short read emptied the socket: another would only say so. What
      // comes later wakes the loop again.
      if (static_cast<std::size_t>(got) < sizeof chunk && !(m_tls && m_tls->HasPending())) {
        return true;
      }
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
  m_inputHeldBack = m_tls && m_tls->HasPending();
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
  TrackPartialFrame(server, now);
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
  ++m_framesTaken;
  m_closing = outcome.close;
}

void Connection::OnTimer(ServerContext& server, Clock::time_point now) {
  if (Expire(now)) {
    return;
  }
  if (m_heldUntil && now >= *m_heldUntil) {
    m_heldUntil.reset();
    Handle(server, now, false);
  }
}

bool Connection::Expire(Clock::time_point now) {
  if (m_closing) {
    return false;
  }
  // Nothing can be said to a peer without TLS; it is one of many a flood
  // may bring, so it goes without a log line.
  if (InTlsHandshake() && now >= m_handshakeDeadline) {
    m_closing = true;
    return true;
  }
  const char* peer = m_state.transport == Transport::kTcp ? m_state.peerAddress.c_str() : "the local socket";
  if (!LoginComplete() && now >= m_loginDeadline) {
    const bool tcp = m_state.transport == Transport::kTcp;
    if (PreLoginLines().Allow(now)) {
      LogInfo("closing a connection from %s: no %s within %lld s%s", peer, tcp ? "login" : "handshake",
              static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(m_limits.login).count()),
              PreLoginLines().LeftOutText().c_str());
    }
    Status notice = Status::kHandshakeRequired;
    if (m_state.handshaken) {
      notice = m_state.identified ? Status::kNotLoggedIn : Status::kNotAuthenticated;
    }
    AppendErrorNotice(m_out, notice);
    m_closing = true;
    return true;
  }
  if (m_partialSince && now >= *m_partialSince + m_limits.frame) {
    if (LoginComplete() || PreLoginLines().Allow(now)) {
      LogInfo("closing a connection from %s: a frame stayed incomplete for %lld s%s", peer,
              static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(m_limits.frame).count()),
              LoginComplete() ? "" : PreLoginLines().LeftOutText().c_str());
    }
    AppendErrorNotice(m_out, Status::kBadFrame);
    m_closing = true;
    return true;
  }
  return false;
}

void Connection::TrackPartialFrame(const ServerContext& server, Clock::time_point now) {
  // The clock runs only while the daemon waits for the peer's bytes: not
  // while it holds a call back or the peer leaves its replies unread.
  const bool waiting = Buffered() != 0 && !m_closing && !m_heldUntil && !Backed() &&
                       DecodeFrame({m_in.data() + m_inStart, Buffered()}, server.maxFrameBody).result ==
                           DecodeResult::kNeedMore;
  if (!waiting) {
    m_partialSince.reset();
  } else if (!m_partialSince || m_partialFrame != m_framesTaken) {
    m_partialSince = now;
    m_partialFrame = m_framesTaken;
  }
}

bool Connection::LoginComplete() const {
  return m_state.transport == Transport::kLocal ? m_state.handshaken : m_state.loggedInOnce;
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
  std::optional<Clock::time_point> next = m_heldUntil;
  const auto consider = [&next](Clock::time_point when) {
    if (!next || when < *next) {
      next = when;
    }
  };
  if (InTlsHandshake()) {
    consider(m_handshakeDeadline);
  }
  if (!LoginComplete()) {
    consider(m_loginDeadline);
  }
  if (m_partialSince) {
    consider(*m_partialSince + m_limits.frame);
  }
  return next;
}

}  // namespace jobd
