// Identity and isolation over the loopback TCP listener: only TLS is
// spoken there, users prove themselves by challenge and response, a wrong or
// unknown secret ends the connection, no user reaches another user's
// folders, and the client refuses a server that asks for too few rounds.
#include <gtest/gtest.h>

#include "auth/challenge.h"
#include "client/client.h"
#include "daemon/paths.h"
#include "daemon_fixture.h"
#include "storage/store.h"

namespace jobd::test {
namespace {

// The count is stored with each credential and sent back in the challenge, so Authenticate reads
// it from the wire and never uses this constant. Changing it needs no change elsewhere in these
// tests.
constexpr std::uint32_t kTestIterations = 1000;

// The plain secret stays on the test's side: Configure stores only what MakeVerifier derives from
// it, and LogInAs uses it to compute the proof.
struct Account {
  const char* user;
  const char* secret;
};
constexpr Account kAlice{"alice", "alice's secret"};
constexpr Account kBob{"bob", "bob's secret"};

class TcpTest : public DaemonFixture {
 protected:
  void Configure(DaemonConfig& config) override {
    // Port 0 lets the kernel pick a free port; tests that connect by hand ask m_daemon->TcpPort()
    // for the real one.
    config.tcpPort = 0;
    config.connectionLimits.login = std::chrono::milliseconds(1000);
    std::string error;
    // SQLite creates a missing database file but not a missing folder, so the folder has to exist
    // before the store is opened.
    ASSERT_TRUE(EnsureFolder(ParentFolder(config.databasePath), error)) << error;
    auto store = Store::Open(config.databasePath, error);
    ASSERT_TRUE(store) << error;
    for (const Account& account : {kAlice, kBob}) {
      // The first byte is the first letter of the name and the rest stay zero: 0x61 for alice,
      // 0x62 for bob. The salts therefore differ between the accounts but are the same on each
      // run.
      const auth::Salt salt{static_cast<std::uint8_t>(account.user[0])};
      const auth::Verifier verifier = auth::MakeVerifier(account.secret, salt, kTestIterations);
      ASSERT_TRUE(store->PutCredential(
          account.user, Credential{verifier.salt, verifier.iterations, verifier.storedKey, verifier.serverKey}));
    }
  }

  // Proves `secret` for `user`; the status of the proof (the connection is
  // closed after a failure). Checks the server's own proof on success.
  Status Authenticate(TestClient& client, const std::string& user, const std::string& secret) {
    const Reply hello = client.Hello();
    EXPECT_EQ(hello.status, Status::kOk);
    EXPECT_EQ(LoadU16(&hello.payload[2]), kIdentityChallenge);
    auth::Nonce clientNonce{};
    EXPECT_TRUE(auth::RandomBytes(clientNonce));
    const Reply challenge =
        client.Call(Command::kAuthStart, Payload().Text(user).Bytes({clientNonce.begin(), clientNonce.end()}));
    EXPECT_EQ(challenge.status, Status::kOk);
    WireReader in = challenge.Reader();
    auth::Salt salt{};
    const auto saltBytes = in.Bytes(salt.size());
    std::copy(saltBytes.begin(), saltBytes.end(), salt.begin());
    const std::uint32_t iterations = in.U32();
    auth::Nonce serverNonce{};
    const auto nonceBytes = in.Bytes(serverNonce.size());
    std::copy(nonceBytes.begin(), nonceBytes.end(), serverNonce.begin());
    EXPECT_TRUE(in.Done());
    const auth::Binding binding = client.Binding();
    const auto message = auth::AuthMessage(user, clientNonce, serverNonce, binding);
    const auth::Key proof = auth::ClientProof(secret, salt, iterations, message);
    const Payload payload = Payload()
                                .Bytes({binding.channel.begin(), binding.channel.end()})
                                .Bytes({binding.serverKey.begin(), binding.serverKey.end()})
                                .Bytes({proof.begin(), proof.end()});
    const Reply answer = client.Call(Command::kAuthProof, payload);
    if (answer.status == Status::kOk) {
      const auth::Key expected = auth::ExpectedServerSignature(secret, salt, iterations, message);
      EXPECT_EQ(answer.payload, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    }
    return answer.status;
  }

  // A TCP client logged in as the account; its user id in `user`.
  std::unique_ptr<TestClient> LogInAs(const Account& account, std::uint32_t& user) {
    auto client = ConnectTcp();
    EXPECT_EQ(Authenticate(*client, account.user, account.secret), Status::kOk);
    // Login names no user: the daemon takes the identity from the proof before it, and answers
    // with the user id. TestClient::Login turns a refusal into 0, hence the check below.
    user = client->Login(ClientKind::kApplication);
    EXPECT_NE(user, 0u);
    return client;
  }
};

TEST_F(TcpTest, NoUserReachesAnotherUsersFolders) {
  std::uint32_t aliceId = 0;
  std::uint32_t bobId = 0;
  auto alice = LogInAs(kAlice, aliceId);
  auto bob = LogInAs(kBob, bobId);
  const std::uint32_t inbox = alice->Call(Command::kGetUserFolder, Payload().U32(aliceId).U32(2)).Word(0);
  // A refused request has no word to read, and Word then gives 0, which the assertion below
  // catches before the id is used in the attempts.
  const std::uint32_t fax =
      alice->Call(Command::kCreateObject, Payload().U16(6).U16(0).U32(inbox).U32(0).Text("fax 1")).Word(0);
  ASSERT_NE(fax, 0u);
  // Each request is well formed and names Alice's user id, her inbox or her fax, so the only
  // ground for refusing it is who sends it.
  const std::vector<std::pair<Command, std::vector<std::uint8_t>>> attempts{
      {Command::kGetUserFolder, Payload().U32(aliceId).U32(2)},
      {Command::kReadFolder, Payload().U32(inbox)},
      {Command::kRegisterEvent, Payload().U32(inbox).U32(1).U32(0)},
      {Command::kEstablishSet, Payload().U32(1).U32(inbox)},
      {Command::kEstablishSet, Payload().U32(2).U32(aliceId)},
      {Command::kCountUnexamined, Payload().U32(inbox)},
      {Command::kCreateObject, Payload().U16(6).U16(0).U32(inbox).U32(0).Text("")},
      {Command::kCreateObject, Payload().U16(3).U16(0).U32(aliceId).U32(2).Text("InBox")},
      {Command::kSetExamined, Payload().U32(fax).U8(1)},
      {Command::kDeleteObject, Payload().U32(inbox)},
      {Command::kGetObject, Payload().U32(fax)},
      {Command::kReadItems, ReadOne(inbox, 1014, 0, 4, 64)},
      {Command::kWriteItems, WriteInt32(fax, 1, 0, 1)},
      {Command::kListItems, Payload().U32(inbox)},
  };
  // A third user, who came in through the local socket and not by a proof, must be kept out just
  // as Bob is.
  auto local = LoggedIn(ClientKind::kTool);
  for (const auto& [command, payload] : attempts) {
    EXPECT_EQ(bob->Call(command, payload).status, Status::kAccessDenied) << "command " << ToWire(command);
    EXPECT_EQ(local->Call(command, payload).status, Status::kAccessDenied) << "command " << ToWire(command);
  }
  // Alice herself sees her new fax.
  const Reply record = alice->Call(Command::kReadFolder, Payload().U32(inbox));
  ASSERT_EQ(record.status, Status::kOk);
  // The count is still 1 after the refused requests: the attempts to create in her inbox added
  // nothing, and the attempt to delete it left it in place.
  EXPECT_EQ(LoadU16(&record.payload[120]), 1u);
  EXPECT_EQ(LoadU32(&record.payload[4]), aliceId);
}

TEST_F(TcpTest, AWrongOrUnknownSecretEndsTheConnection) {
  auto wrong = ConnectTcp();
  EXPECT_EQ(Authenticate(*wrong, kAlice.user, "not alice's secret"), Status::kAuthFailed);
  EXPECT_TRUE(wrong->WaitClosed());
  auto stranger = ConnectTcp();
  // Authenticate also expects kOk for the challenge itself, so an unknown name is given a salt and
  // nonce like a known one, and is refused only at the proof.
  EXPECT_EQ(Authenticate(*stranger, "mallory", "guess"), Status::kAuthFailed);
  EXPECT_TRUE(stranger->WaitClosed());
  // Another user's secret does not open this user's account.
  auto swapped = ConnectTcp();
  EXPECT_EQ(Authenticate(*swapped, kAlice.user, kBob.secret), Status::kAuthFailed);
}

TEST_F(TcpTest, TheClientRefusesAServerThatAsksForTooFewRounds) {
  // This server keeps alice's keys with fewer rounds than a secret may have:
  // whoever poses as a server must not get a proof that is cheap to attack.
  client::Endpoint endpoint;
  endpoint.kind = client::Endpoint::Kind::kTcp;
  endpoint.host = "127.0.0.1";
  endpoint.port = m_daemon->TcpPort();
  client::Options options;
  options.user = kAlice.user;
  options.secret = kAlice.secret;
  options.connectLimit = std::chrono::seconds(5);
  options.callLimit = std::chrono::seconds(5);
  options.knownServersFile = m_folder + "/known_servers";
  client::Connection connection;
  EXPECT_EQ(connection.Open(endpoint, options), client::kStatusBadReply);
}

TEST_F(TcpTest, NoLoginWithoutProof) {
  auto client = ConnectTcp();
  ASSERT_EQ(client->Hello().status, Status::kOk);
  EXPECT_EQ(client->Call(Command::kLogin, Payload().U8(1).U8(0).Text("")).status, Status::kNotAuthenticated);
  EXPECT_EQ(client->Call(Command::kAuthProof, Payload().Bytes(std::vector<std::uint8_t>(96))).status,
            Status::kBadState);
  // The local socket keeps its users known by the kernel.
  EXPECT_NE(LoggedIn(ClientKind::kTool), nullptr);
}

TEST_F(TcpTest, PlainTcpGetsNoSessionAndHoldsUpNoOne) {
  auto plain = TestClient::ConnectPlainTcp(m_daemon->TcpPort());
  auto silent = TestClient::ConnectPlainTcp(m_daemon->TcpPort());
  ASSERT_TRUE(plain && silent);
  // This is a valid first frame apart from the missing TLS, so an answer to it could only mean
  // that the listener speaks the protocol in the clear.
  plain->Send(ToWire(Command::kHello), Payload().U32(kHelloMagic).U16(kProtocolVersion).U16(kProtocolVersion));
  const auto answer = plain->Receive();
  ASSERT_TRUE(answer.has_value());
  // Receive reports a stream that ends inside a frame as closed too, so a short TLS alert sent
  // before closing does not fail the test.
  EXPECT_TRUE(answer->closed) << "a frame was answered in the clear";
  // A client that never makes its handshake holds up no one, and goes at the handshake limit.
  std::uint32_t user = 0;
  auto alice = LogInAs(kAlice, user);
  const Reply info = alice->Call(Command::kServerInfo);
  ASSERT_EQ(info.status, Status::kOk);
  // Only Alice counts; the two plain connections are open or closed without ever having become
  // sessions.
  EXPECT_EQ(info.Word(1), 1u) << "logged-in sessions";
  EXPECT_TRUE(silent->WaitClosed(5000ms));
}

TEST_F(TcpTest, AClientThatDoesNotReadGetsEveryReplyThroughTls) {
  std::uint32_t user = 0;
  auto reader = LogInAs(kAlice, user);
  const std::uint32_t device =
      reader->Call(Command::kAttachDevice, Payload().U32(10).Bytes(std::vector<std::uint8_t>(16)).Text("MFD")).Word(0);
  const std::vector<std::uint8_t> block(4000, 0x5A);
  ASSERT_EQ(reader
                ->Call(Command::kWriteItems,
                       Payload().U32(device).U16(1).U32(9000).U32(0).U8(5).U8(0).U16(4000).U16(4000).Bytes(block))
                .status,
            Status::kOk);
  // Far more than the socket and the daemon's output bound hold: TLS must
  // write in parts, resuming where the socket stopped taking them.
  constexpr int kRequests = 300;
  // Nothing is read in this loop, so the replies pile up on the daemon's side: 300 of them with
  // 4006 payload bytes each, about 1.2 MB.
  for (int i = 0; i < kRequests; ++i) {
    reader->Send(ToWire(Command::kReadItems), ReadOne(device, 9000, 0, 5, 4000));
  }
  // Bob logs in and is answered while the first client's replies are still waiting, so one slow
  // reader must not block the daemon.
  auto other = LogInAs(kBob, user);
  EXPECT_EQ(other->Call(Command::kGetDeviceId).Word(0), device);
  for (int i = 0; i < kRequests; ++i) {
    const auto reply = reader->Receive();
    ASSERT_TRUE(reply.has_value() && !reply->closed) << "reply " << i;
    ASSERT_EQ(reply->status, Status::kOk);
    // One entry is a 4-byte status, a 2-byte length and the 4000 bytes written above. A
    // full-sized, decodable frame each time shows that no part was lost or repeated when TLS
    // resumed.
    ASSERT_EQ(reply->payload.size(), 6u + 4000u);
  }
}

// More than the daemon's input bound sent at once, in frames too small to
// empty the input in one turn: reading stops at the bound and goes on as
// the input is answered, through TLS records cut anywhere.
TEST_F(TcpTest, AClientThatSendsMoreThanTheInputBoundAtOnceGetsEveryReplyThroughTls) {
  std::uint32_t user = 0;
  auto reader = LogInAs(kAlice, user);
  ASSERT_EQ(reader->Call(Command::kWriteItems, WriteInt32(kServerObject, 9000, 0, 7)).status, Status::kOk);
  constexpr std::uint32_t kRequests = 5000;  // 30 bytes each: 150,000 bytes
  std::vector<std::uint8_t> frames;
  for (std::uint32_t i = 0; i < kRequests; ++i) {
    EncodeFrame(frames, FrameHeader{i + 100, ToWire(Command::kReadItems), 0}, ReadOne(kServerObject, 9000, 0, 3, 4));
  }
  reader->SendRaw(frames);
  for (std::uint32_t i = 0; i < kRequests; ++i) {
    const auto reply = reader->Receive();
    ASSERT_TRUE(reply.has_value() && !reply->closed) << "reply " << i;
    ASSERT_EQ(ReadValue(*reply), 7u) << "reply " << i;
  }
}

}  // namespace
}  // namespace jobd::test
