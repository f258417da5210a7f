// What a TCP login is bound to: a proof checks only under the binding it was
// made for (the same channel, the same server key, the same user), and
// both ends of one TLS channel see the same binding and key while another
// channel to the same server sees another binding.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "auth/challenge.h"
#include "client/client.h"
#include "client/tls.h"
#include "daemon/tls.h"

namespace jobd::test {
namespace {

// Both the verifier and the proof come from this secret, so a rejected case can't be down to a
// wrong password.
constexpr const char* kSecret = "a secret for binding";

// Every byte gets the same value, so Filled(0x11) and Filled(0x12) differ throughout.
auth::Key Filled(std::uint8_t value) {
  auth::Key key{};
  key.fill(value);
  return key;
}

struct BindingCase {
  const char* description;
  const char* user;
  auth::Binding binding;
  bool accepted;
};

// One proof is made for alice under one binding, then checked against a message rebuilt for each
// case. The verifier and the proof must share salt and iteration count, or even the first case
// would fail.
TEST(LoginBinding, AProofChecksOnlyUnderItsOwnChannelKeyAndUser) {
  const auth::Salt salt{7};
  const auth::Verifier verifier = auth::MakeVerifier(kSecret, salt, auth::kMinIterations);
  const auth::Nonce clientNonce{1}, serverNonce{2};
  const auth::Binding made{Filled(0x11), Filled(0x22)};
  const auto message = auth::AuthMessage("alice", clientNonce, serverNonce, made);
  const auth::Key proof = auth::ClientProof(kSecret, salt, auth::kMinIterations, message);
  // Each refused row changes exactly one input, so a failure names the part that the message no
  // longer covers.
  const BindingCase cases[] = {
      {"the channel and key it was made for", "alice", made, true},
      {"another TLS channel (relayed)", "alice", {Filled(0x12), Filled(0x22)}, false},
      {"another server's key", "alice", {Filled(0x11), Filled(0x23)}, false},
      {"another user", "bob", made, false},
  };
  for (const BindingCase& c : cases) {
    const auto checked = auth::AuthMessage(c.user, clientNonce, serverNonce, c.binding);
    EXPECT_EQ(auth::VerifyClientProof(verifier, checked, proof), c.accepted) << c.description;
  }
}

class ChannelBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/jobd-binding-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    std::string error;
    // The folder is still empty here, so loading has to succeed with nothing stored beforehand.
    m_server = TlsServer::Load(m_folder + "/jobd.db", error);
    ASSERT_NE(m_server, nullptr) << error;
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  struct Channel {
    std::unique_ptr<TlsStream> server;
    std::unique_ptr<client::TlsClient> client;
    int fds[2] = {-1, -1};
    ~Channel() {
      // Members are destroyed only after this body has run, so both streams are reset by hand to
      // go before the descriptors they use are closed.
      server.reset();
      client.reset();
      ::close(fds[0]);
      ::close(fds[1]);
    }
  };

  // Both ends of one TLS channel over a socket pair, handshake made.
  void Open(Channel& channel) {
    // Non-blocking ends let Receive return when nothing has arrived, which the polling loop below
    // relies on. The server takes descriptor 0 of the pair, the client descriptor 1.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, channel.fds), 0);
    channel.server = m_server->Accept(channel.fds[0]);
    ASSERT_NE(channel.server, nullptr);
    // Each side waits for the other's messages, so the client runs on its own thread while this
    // one drives the server. Its ten-second deadline also bounds the loop below.
    auto clientSide = std::async(std::launch::async, [&channel] {
      std::uint32_t status = 0;
      return client::TlsClient::Handshake(channel.fds[1], std::chrono::steady_clock::now() + std::chrono::seconds(10),
                                          status);
    });
    std::uint8_t byte = 0;
    // The wait paces the loop at about a millisecond a turn. No application data is sent; Receive
    // is called to move the server's handshake forward.
    while (clientSide.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      channel.server->Receive(&byte, 1);
    }
    channel.client = clientSide.get();
    ASSERT_NE(channel.client, nullptr);
    // The client may finish as soon as its last message is sent, before the server has read it;
    // this further call lets the server take it in and become established.
    channel.server->Receive(&byte, 1);
    ASSERT_TRUE(channel.server->Established());
  }

  std::string m_folder;
  std::unique_ptr<TlsServer> m_server;
};

TEST_F(ChannelBindingTest, BothEndsOfAChannelAgreeAndAnotherChannelDiffers) {
  // Both channels are open together on one server, so its key is the same for both and only the
  // channel can make the bindings differ.
  Channel first, second;
  Open(first);
  Open(second);
  // An ASSERT inside Open leaves only Open, so without this check the test would go on to
  // dereference null ends.
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(first.client->ChannelBinding(), first.server->ChannelBinding());
  EXPECT_EQ(second.client->ChannelBinding(), second.server->ChannelBinding());
  EXPECT_NE(first.client->ChannelBinding(), second.client->ChannelBinding());
  EXPECT_EQ(first.client->KeyDigest(), m_server->KeyDigest());
  EXPECT_EQ(first.client->Fingerprint(), m_server->Fingerprint());
}

}  // namespace
}  // namespace jobd::test
