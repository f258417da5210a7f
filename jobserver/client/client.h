// A blocking client connection to kestravon-jobd: connect (Unix socket, or
// TCP to any host, inside TLS 1.3 with the server's key pinned in the
// known-servers file, then the challenge-response proof), HELLO, LOGIN and
// one typed call per request of docs/protocol.md, each bounded by a time
// limit.
// Used by the job server client library (platform/vrn), kestravon-ctl and
// the benchmarks.
//
// Threads: a Connection belongs to one thread at a time (it has no lock of
// its own); different connections may be used on different threads at once.
// Nothing here logs; a secret is never written anywhere.
//
// Statuses: every call returns a 32-bit status. 0 to 39 are the server's
// (jobd::Status, docs/protocol.md); the client's own failures are the
// kStatus... values below, all above the server's range, so "low 16 bits not
// 0" means failure for both. After kStatusConnectionLost, kStatusTimedOut or
// kStatusBadReply the connection is closed (the stream cannot be trusted any
// more); open a new one.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"
#include "engine/types.h"
#include "protocol/commands.h"

namespace jobd::client {

class TlsClient;

// Nothing answers at the endpoint: no socket file, connection refused, or no
// connection within the connect limit.
constexpr std::uint32_t kStatusNoServer = 0x100;
// The server closed the connection, or sending or receiving failed.
constexpr std::uint32_t kStatusConnectionLost = 0x101;
// No whole reply within the call limit.
constexpr std::uint32_t kStatusTimedOut = 0x102;
// A reply that does not decode, or answers another request.
constexpr std::uint32_t kStatusBadReply = 0x103;
// A call on a connection that is not open.
constexpr std::uint32_t kStatusNotConnected = 0x104;
// A TCP endpoint, and no secret to prove the user with (see LoadSecret).
constexpr std::uint32_t kStatusNoSecret = 0x105;
// The server's signature after AUTH_PROOF is wrong: it does not know the user's keys.
constexpr std::uint32_t kStatusServerNotProven = 0x106;
// An endpoint this client will not use: a TCP endpoint without a host or
// port, or a socket path too long for the system.
constexpr std::uint32_t kStatusBadEndpoint = 0x107;
// A server this client will not talk to: a Unix socket whose folder is a
// symbolic link, another user's, or open to others' writes, or whose
// process runs as neither this user nor root; or, over TCP, a known-servers
// file that cannot be trusted or written. Nothing was sent.
constexpr std::uint32_t kStatusServerNotTrusted = 0x108;
// Over TCP: the server's key is not the one the known-servers file holds
// for that host and port (it was made anew, or someone is in between).
// Nothing was sent; Connection::Problem() names the host and the file.
constexpr std::uint32_t kStatusServerKeyChanged = 0x109;
// Over TCP: no TLS 1.3 session could be made (the server does not speak
// TLS 1.3, or broke the handshake off).
constexpr std::uint32_t kStatusTlsFailed = 0x10A;
// Over TCP: the server speaks an older protocol, whose logins are not bound
// to their TLS channel and could be relayed. Nothing was sent beyond HELLO;
// Connection::Problem() says so in one sentence.
constexpr std::uint32_t kStatusServerTooOld = 0x10B;

// The status's name: the server's as docs/protocol.md spells it
// ("DEVICE_ABSENT"), the client's as above without the prefix ("NO_SERVER");
// "UNKNOWN" otherwise. Any thread.
const char* StatusName(std::uint32_t status);

// Where a server listens.
struct Endpoint {
  enum class Kind { kUnix, kTcp };
  Kind kind = Kind::kUnix;
  std::string path;  // kUnix
  std::string host;  // kTcp: a host name, or an IPv4 or IPv6 address (without brackets)
  std::uint16_t port = 0;
};

// "unix:PATH", "tcp:HOST:PORT", or a plain absolute path; nullopt otherwise.
std::optional<Endpoint> ParseEndpoint(std::string_view text);
std::string FormatEndpoint(const Endpoint& endpoint);
// The daemon's default socket for a DDS name (the rule of docs/protocol.md):
// $XDG_RUNTIME_DIR/kestravon/jobd-<DDS>.sock, else under $XDG_CACHE_HOME (~/.cache).
std::string DefaultSocketPath(std::string_view ddsName);

// The checks a Unix socket passes before a first byte goes to it. Any thread.
// The socket's folder must be a folder (not a link) of this user or root
// that no one else may write in: 0, kStatusNoServer when there is no such
// folder, kStatusServerNotTrusted otherwise.
std::uint32_t CheckSocketFolder(const std::string& socketPath);
// True when the process serving the connected Unix socket `fd` runs as this
// user or root (the kernel's peer credentials).
bool ServerPeerTrusted(int fd);

// The secret that proves this user over TCP, from the first line of, in this
// order: the environment variable KESTRAVON_JOBD_SECRET; the file named by
// KESTRAVON_JOBD_SECRET_FILE; $XDG_CONFIG_HOME/kestravon/jobd.secret (or
// ~/.config/kestravon/jobd.secret). A file that others than its owner may read
// is refused. nullopt when none is found.
std::optional<std::string> LoadSecret();

struct Options {
  // Limit of the connect step.
  std::chrono::milliseconds connectLimit{300};
  // Limit of one round trip (sending the request and receiving its reply).
  std::chrono::milliseconds callLimit{700};
  // TCP only: the user to prove (default: this process's account name) and
  // the secret (default: LoadSecret()).
  std::string user;
  std::optional<std::string> secret;
  // TCP only: the known-servers file (default: DefaultKnownServersFile()).
  std::string knownServersFile;
};

// What HELLO reported.
struct HelloInfo {
  std::uint16_t version = 0;
  std::uint16_t identityMethod = 0;  // 1 peer credentials, 2 challenge and response
  std::uint32_t frameLimit = 0;
  std::uint32_t maxRegistrations = 0;
  std::uint32_t maxQueuedEvents = 0;
  std::uint32_t maxOpenSets = 0;
  std::uint32_t sessionId = 0;
};

// What LOGIN reported.
struct LoginInfo {
  std::uint32_t userId = 0;
  std::uint32_t sessionId = 0;
  std::uint16_t serverMode = 0;  // 1 when the daemon also serves other machines
  std::string hostName;
  std::string ddsName;
};

// What SERVER_INFO reported.
struct ServerInfo {
  std::uint16_t version = 0;
  std::uint16_t serverMode = 0;
  std::uint32_t loggedInSessions = 0;
  std::uint32_t connectedApplications = 0;
  bool initialised = false;
  std::string hostName;
  std::string ddsName;
};

// One entry of READ_ITEMS: `size` is the size of the reader's buffer.
struct ItemRequest {
  std::uint32_t item = 0;
  std::uint32_t instance = 0;
  std::uint8_t type = 0;
  std::uint16_t size = 0;
};

// One result of READ_ITEMS; a text comes without its zero.
struct ItemResult {
  std::uint32_t status = 0;
  std::vector<std::uint8_t> bytes;
};

// One entry of WRITE_ITEMS.
struct ItemWrite {
  std::uint32_t item = 0;
  std::uint32_t instance = 0;
  std::uint8_t type = 0;
  std::uint16_t size = 0;
  std::vector<std::uint8_t> bytes;
};

// One line of LIST_ITEMS.
struct ItemInfo {
  std::uint32_t item = 0;
  std::uint32_t instance = 0;
  std::uint8_t type = 0;
  std::uint16_t length = 0;
};

// What GET_OBJECT reported.
struct ObjectInfo {
  std::uint16_t kind = 0;
  std::uint16_t flags = 0;  // 1 present, 2 examined, 4 base object
  ObjectId container = 0;
  std::uint32_t owner = 0;
  std::uint32_t subtype = 0;
  std::string name;
};

// The folder record of READ_FOLDER (124 bytes; the new-faxes word at 120).
using FolderRecord = std::array<std::uint8_t, 124>;

// A rule for FAULT (docs/protocol.md, Fault injection).
struct FaultRule {
  enum Action : std::uint16_t { kFail = 1, kDelay = 2, kDrop = 3, kClearAll = 4 };
  std::uint16_t action = kFail;
  std::uint16_t command = 0;  // 0: every command but HELLO and FAULT
  std::uint8_t kinds = 0;     // 1 applications, 2 status servers, 4 tools, 8 not logged in; 0 all
  std::uint32_t count = 1;
  std::uint32_t value = 0;  // fail: the status; delay: milliseconds
};

// A reply as received: its status and the fields after the status.
struct Reply {
  std::uint32_t status = kStatusNotConnected;
  std::vector<std::uint8_t> payload;
  bool Ok() const { return status == 0; }
};

class Connection {
 public:
  Connection();
  ~Connection();  // closes without LOGOUT (the server ends the session)
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Moving hands the open connection over; the source is left closed.
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;

  // Connects and makes the handshake: HELLO, and over TCP AUTH_START and
  // AUTH_PROOF with the user's secret (the server's signature is checked).
  // Closes an open connection first. 0, or the failing status with the
  // connection closed. Takes at most connectLimit plus a few callLimits.
  std::uint32_t Open(const Endpoint& endpoint, const Options& options = {});
  // Connects to the TCP endpoint and makes only the TLS handshake, to learn
  // the server's key: `fingerprint` gets it; nothing is checked or recorded,
  // and the connection is closed again. 0 or the failing status.
  std::uint32_t FetchServerKey(const Endpoint& endpoint, const Options& options, std::string* fingerprint);
  // Closes the socket at once (no LOGOUT; the server ends the session).
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  // Whether the server has ended the connection, seen at once without a
  // request (a server that merely hangs has not): for a connection that
  // waits between requests. True when it is not open.
  bool PeerClosed() const;
  const HelloInfo& Hello() const { return m_hello; }
  // The open connection's non-blocking socket, and its TLS session over TCP
  // (null on a Unix socket), for a caller that drives its own requests from
  // an event loop (the benchmarks' clients). The Connection keeps owning
  // both; no call may be made on it meanwhile.
  int Descriptor() const { return m_fd; }
  TlsClient* Tls() const { return m_tls.get(); }
  // One sentence on why the last Open failed, where the status alone does
  // not say it (a server's key changed, an unusable known-servers file, a
  // host name that does not resolve); empty otherwise.
  const std::string& Problem() const { return m_problem; }

  // The limit of each later round trip.
  void SetCallLimit(std::chrono::milliseconds limit) { m_options.callLimit = limit; }
  std::chrono::milliseconds CallLimit() const { return m_options.callLimit; }

  // One round trip: sends the request and waits for its reply.
  Reply Call(Command command, std::span<const std::uint8_t> payload = {});
  Reply Call(std::uint16_t command, std::span<const std::uint8_t> payload);

  // Typed requests. Each returns the reply's status; its outputs are
  // written only on 0 unless said otherwise.
  std::uint32_t Login(ClientKind kind, std::string_view ddsName, LoginInfo* info = nullptr);
  std::uint32_t Logout();
  // What this session wrote of the device's state stands after it ends.
  std::uint32_t LeaveState();
  std::uint32_t GetServerInfo(ServerInfo* info);
  std::uint32_t InitDb(std::uint32_t* baseObjects = nullptr);
  std::uint32_t GetWellKnownId(std::uint32_t number, ObjectId* object);
  std::uint32_t GetUserFolder(std::uint32_t user, std::uint32_t folderType, ObjectId* folder);
  std::uint32_t ReadFolder(ObjectId folder, FolderRecord* record);
  std::uint32_t CountUnexamined(ObjectId object, std::uint32_t* count);

  std::uint32_t EstablishSet(std::uint32_t kind, ObjectId object, SetId* set, std::uint32_t* count);
  std::uint32_t EstablishAttrSet(ObjectId object, std::uint32_t kind, std::uint32_t item, SetId* set,
                                 std::uint32_t* count);
  std::uint32_t GetSetMember(SetId set, std::uint32_t index, ObjectId* member);
  std::uint32_t GetAttribute(SetId set, std::uint32_t index, AttributeRecord* record);
  std::uint32_t ReleaseSet(SetId set);

  // At most kMaxItemsPerRequest entries. `results` receives one result per
  // entry whenever the server sent them: on 0, and on an entry's failure
  // (the status is the first failed entry's); empty on an object failure.
  std::uint32_t ReadItems(ObjectId object, std::span<const ItemRequest> entries, std::vector<ItemResult>* results);
  // All entries in one commit or none; `refused` gets the index of the
  // refused entry (0xFFFF: the object or the whole list) on failure.
  std::uint32_t WriteItems(ObjectId object, std::span<const ItemWrite> entries, std::uint16_t* refused = nullptr);
  // CHANGE_BITS: clears the bits of `clear`, then sets those of `set`, in one
  // 32-bit item, as one step on the server; `after` gets the item's new value.
  std::uint32_t ChangeBits(ObjectId object, std::uint32_t item, std::uint32_t instance, std::uint32_t set,
                           std::uint32_t clear, std::uint32_t* after = nullptr);
  std::uint32_t DeleteItem(ObjectId object, std::uint32_t item, std::uint32_t instance);
  std::uint32_t ListItems(ObjectId object, std::vector<ItemInfo>* items);
  std::uint32_t WriteString(std::uint32_t number, std::string_view text);
  std::uint32_t ReadString(std::uint32_t number, std::string* text);

  std::uint32_t GetDeviceId(ObjectId* device);
  std::uint32_t CheckDevice(ObjectId device);
  std::uint32_t AttachDevice(std::uint32_t model, const std::array<std::uint8_t, 16>& port, std::string_view name,
                             ObjectId* device);
  std::uint32_t DetachDevice(ObjectId device);

  std::uint32_t CreateObject(ObjectKind kind, ObjectId container, std::uint32_t subtype, std::string_view name,
                             ObjectId* object);
  std::uint32_t DeleteObject(ObjectId object);
  std::uint32_t SetExamined(ObjectId object, bool examined);
  std::uint32_t GetObject(ObjectId object, ObjectInfo* info);

  std::uint32_t RegisterEvent(ObjectId object, std::uint32_t scope, std::uint32_t setKind,
                              RegistrationId* registration);
  std::uint32_t UnregisterEvent(RegistrationId registration);
  // The pending events, in order; also filled with EVENTS_DROPPED, when
  // `dropped` says how many were lost.
  std::uint32_t PollEvents(std::vector<Event>* events, std::uint32_t* dropped = nullptr);

  std::uint32_t Fault(const FaultRule& rule);

 private:
  std::uint32_t Connect(const Endpoint& endpoint);
  std::uint32_t ConnectTcp(const Endpoint& endpoint, std::chrono::steady_clock::time_point deadline);
  // TLS, then the server's key against the known-servers file.
  std::uint32_t StartTls(const Endpoint& endpoint);
  std::uint32_t Handshake();
  std::uint32_t Prove();
  // A refused proof's sentence for Problem().
  void ExplainProof(const Endpoint& endpoint, std::uint32_t status);
  std::uint32_t SendAll(std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point deadline);
  std::uint32_t ReceiveFrame(std::uint32_t requestId, std::chrono::steady_clock::time_point deadline, Reply& reply);
  // Closes the connection and passes `status` through.
  std::uint32_t Fail(std::uint32_t status);

  int m_fd = -1;
  bool m_tcp = false;
  std::unique_ptr<TlsClient> m_tls;
  std::string m_problem;
  Options m_options;
  HelloInfo m_hello;
  std::uint32_t m_nextRequest = 1;
  std::vector<std::uint8_t> m_input;
};

}  // namespace jobd::client
