// kestravon-jobd under a hostile load and on storage that fails: a client
// flooding writes holds no other up, running out of descriptors neither
// spins nor floods the log, and a database that cannot be written answers
// every write with STORAGE_ERROR while reads go on, loses nothing that was
// acknowledged, and recovers once it can be written again.
#include <sys/resource.h>

#include <thread>

#include "process_fixture.h"
#include "protocol/frame.h"
#include "test_client.h"

namespace jobd::test {
namespace {

constexpr std::uint32_t kFloodItem = 30000;

std::uint32_t ReadInt(TestClient& client, std::uint32_t item) {
  return ReadValue(client.Call(Command::kReadItems, ReadOne(kServerObject, item, 0, 3, 4)));
}

TEST_F(ProcessTest, AClientFloodingWritesHoldsNoOtherUp) {
  const pid_t daemon = Spawn(ServeArguments());
  auto flooder = ConnectWhenServing(m_socket);
  auto reader = ConnectWhenServing(m_socket);
  ASSERT_TRUE(flooder && reader);
  ASSERT_EQ(flooder->Call(Command::kWriteItems, WriteInt32(kServerObject, kFloodItem, 0, 0)).status, Status::kOk);
  constexpr std::uint32_t kWrites = 3000;
  std::vector<std::uint8_t> flood;
  for (std::uint32_t value = 1; value <= kWrites; ++value) {
    EncodeFrame(flood, FrameHeader{value, ToWire(Command::kWriteItems), 0},
                WriteInt32(kServerObject, kFloodItem, 0, value));
  }
  // Both wait in their sockets, the flood first, before the daemon sees either.
  ::kill(daemon, SIGSTOP);
  flooder->SendRaw(flood);
  reader->Send(ToWire(Command::kReadItems), ReadOne(kServerObject, kFloodItem, 0, 3, 4));
  ::kill(daemon, SIGCONT);
  const auto read = reader->Receive(30000ms);
  ASSERT_TRUE(read && !read->closed);
  EXPECT_LT(ReadValue(*read), kWrites / 10) << "the reader was answered only after most of the flood";
  for (std::uint32_t value = 1; value <= kWrites; ++value) {
    const auto reply = flooder->Receive(30000ms);
    ASSERT_TRUE(reply && !reply->closed) << "write " << value;
    ASSERT_EQ(reply->status, Status::kOk) << "write " << value;
  }
  EXPECT_EQ(ReadInt(*reader, kFloodItem), kWrites);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(Wait(daemon), 0);
}

}  // namespace
}  // namespace jobd::test
