// The desktop registry across processes: finding another framework
// program's window by title, posting to it, removing programs that are gone,
// and what the receiving side refuses.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "desktop.h"
#include "desktop_test_support.h"
#include "desktop_wire.h"
#include "framework/framework.h"

namespace {

using namespace desktop_test;
using kfw::desktop::IsForeignHandle;
using kfw::desktop::MakeWireRecord;
using kfw::desktop::WireKind;
using kfw::desktop::WireRecord;

// Upper limit in milliseconds for each wait, used both for pumping messages and for poll on a
// socket. A wait ends as soon as its condition holds.
constexpr int kWaitMs = 10000;
constexpr const char* kPeerTitle = "Kestravon Peer Window";

class DesktopRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fwtest::Reset();
    kfw::desktop::ResetForTests();
  }
  void TearDown() override {
    m_peer.reset();
    fwtest::Reset();
    kfw::desktop::ResetForTests();
  }

  // Starts the peer program and waits until its window is registered.
  void StartPeer() {
    m_peer = std::make_unique<ChildProcess>(std::vector<std::string>{KV_DESKTOP_PEER, kPeerTitle, m_log});
    ASSERT_NE(m_peer->pid(), 0);
    // The peer writes "ready" after its window has been created, so from here on a lookup by title
    // can be expected to succeed.
    ASSERT_TRUE(fwtest::RunUntil([&] { return FileHasLine(m_log, "ready"); }, kWaitMs));
  }
  std::string RegistryDir() const { return m_runtime.File("kestravon-desktop"); }
  // Registry file names start with the process id and a dash. The dash is part of the comparison
  // so that id 12 doesn't also pick up the files of id 123.
  std::vector<std::string> RegistryFilesOf(pid_t pid) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(RegistryDir())) {
      std::string name = e.path().filename().string();
      if (name.rfind(std::to_string(pid) + "-", 0) == 0) names.push_back(name);
    }
    return names;
  }
  std::string PeerSocket() const {
    for (const std::string& name : RegistryFilesOf(m_peer->pid())) {
      if (name.size() > 5 && name.substr(name.size() - 5) == ".sock") return RegistryDir() + "/" + name;
    }
    return {};
  }
  // The peer's own handle of its window, from its title file's name.
  HWND PeerWindow() const {
    for (const std::string& name : RegistryFilesOf(m_peer->pid())) {
      std::size_t dash = name.rfind('-');
      // The handle is the number between the last dash and ".title". A name ending in "-9.title"
      // gives 9, since stoul stops at the dot. A result of 0 means no title file was found, which
      // the tests check before using it.
      if (name.size() > 6 && name.substr(name.size() - 6) == ".title") return std::stoul(name.substr(dash + 1));
    }
    return 0;
  }
  // Builds the same text as the peer's WindowProc, so parameters of 11 and -5 are looked for as
  // "<message> 11 -5". The two formats must change together.
  bool PeerLogged(UINT msg, WPARAM wParam, LPARAM lParam) const {
    return FileHasLine(m_log, std::to_string(msg) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
  }

  // m_runtime comes first because the variable and the log path are initialized from it. m_peer
  // comes last, so it is destroyed before the folder that its log and socket lie in.
  TempDir m_runtime;
  ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.path()};
  std::string m_log = m_runtime.File("peer.log");
  std::unique_ptr<ChildProcess> m_peer;
};

int ConnectTo(const std::string& path) {
  // A SEQPACKET socket keeps message boundaries: one send arrives as one record, so the tests can
  // send records that are too short or too long. The caller owns the returned descriptor, and -1
  // means that no connection was made.
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr starts out zeroed and the copy leaves the last byte alone, so the path stays terminated
  // even when it is cut to fit.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the other end closes the connection before the deadline.
bool ClosedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte;
  // A closed connection also makes poll report the socket as ready, and recv then gives 0 or an
  // error. Received data counts as not closed, and so does reaching the deadline, when poll
  // returns 0.
  return poll(&p, 1, kWaitMs) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(DesktopRegistryTest, FindsAnotherProgramsWindowIgnoringCaseAndPostsToIt) {
  StartPeer();
  HWND found = FindWindow(nullptr, "kestravon PEER window");
  ASSERT_TRUE(IsForeignHandle(found));
  EXPECT_EQ(FindWindow(nullptr, "KESTRAVON PEER WINDOW"), found);
  // One letter short of the real title: the whole title must match, not just its beginning.
  EXPECT_EQ(FindWindow(nullptr, "Kestravon Peer Windo"), 0u);

  EXPECT_TRUE(PostMessage(found, WM_ACTIVATE_MONITOR, 11, -5));
  bool postedFromThread = false;
  // Posting must also work away from the main thread. The join comes before postedFromThread is
  // read, so the two threads never touch it at the same time.
  std::thread([&] { postedFromThread = kfw::desktop::PostToForeign(found, WM_MANAGER_NEWFAX, 12, 0x7fffffff); })
      .join();
  EXPECT_TRUE(postedFromThread);
  EXPECT_TRUE(fwtest::RunUntil(
      [&] { return PeerLogged(WM_ACTIVATE_MONITOR, 11, -5) && PeerLogged(WM_MANAGER_NEWFAX, 12, 0x7fffffff); },
      kWaitMs));
}

TEST_F(DesktopRegistryTest, FindsOwnWindowAsLocalHandle) {
  auto* own = new CFrameWnd;
  ASSERT_TRUE(own->Create(nullptr, "Own Registry Window", WS_POPUP, CRect(0, 0, 50, 20)));
  // A window of this process comes back as its ordinary handle, not as a foreign one, so callers
  // can use it directly.
  EXPECT_EQ(FindWindow(nullptr, "OWN registry WINDOW"), own->GetSafeHwnd());
  own->DestroyWindow();
  EXPECT_EQ(FindWindow(nullptr, "Own Registry Window"), 0u);
}

TEST_F(DesktopRegistryTest, ProgramThatDiedIsRemovedAndItsHandleFails) {
  StartPeer();
  HWND found = kfw::desktop::FindWindowByTitle(kPeerTitle);
  ASSERT_TRUE(IsForeignHandle(found));
  EXPECT_TRUE(kfw::desktop::IsForeignAlive(found));
  pid_t pid = m_peer->pid();

  m_peer->Kill();
  // This lookup has to come before the check of the folder: the dead program's files are expected
  // to be gone once a search has met them.
  EXPECT_EQ(kfw::desktop::FindWindowByTitle(kPeerTitle), 0u);
  EXPECT_TRUE(RegistryFilesOf(pid).empty());
  EXPECT_FALSE(kfw::desktop::IsForeignAlive(found));
  EXPECT_FALSE(kfw::desktop::PostToForeign(found, WM_ACTIVATE_MONITOR, 0, 0));
  EXPECT_FALSE(kfw::desktop::ShowForeign(found, SW_SHOWNORMAL));
}

// The entry carries the id of this test process, which is alive. A running process is therefore
// not enough to keep an entry; something must also be listening on its socket.
TEST_F(DesktopRegistryTest, SocketNobodyListensOnIsRemoved) {
  ASSERT_EQ(kfw::desktop::FindWindowByTitle("anything"), 0u);  // makes the folder
  std::string program = std::to_string(getpid()) + "-0123456789abcdef";
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string socketPath = RegistryDir() + "/" + program + ".sock";
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  // Closing a bound socket leaves its file in the folder. Since listen was never called, a
  // connection to that file is refused.
  close(fd);
  std::ofstream(RegistryDir() + "/" + program + "-9.title") << "Orphan Window";

  // The title does match, so 0 can only come from rejecting the entry. Both the socket and the
  // title file must go with it.
  EXPECT_EQ(kfw::desktop::FindWindowByTitle("orphan window"), 0u);
  EXPECT_FALSE(std::filesystem::exists(socketPath));
  EXPECT_FALSE(std::filesystem::exists(RegistryDir() + "/" + program + "-9.title"));
}

TEST_F(DesktopRegistryTest, MalformedRecordsCloseTheirConnectionAndDeliveryGoesOn) {
  StartPeer();
  HWND found = kfw::desktop::FindWindowByTitle(kPeerTitle);
  ASSERT_TRUE(IsForeignHandle(found));
  ASSERT_NE(PeerWindow(), 0u);
  // This connection stays open and silent through the whole test, so the receiver must not wait on
  // one sender while others have records to deliver.
  int idle = ConnectTo(PeerSocket());  // a peer that connects and says nothing
  ASSERT_GE(idle, 0);

  WireRecord valid = MakeWireRecord(WireKind::Post, PeerWindow(), WM_ACTIVATE_MONITOR, 1, 1);
  WireRecord badKind = valid;
  badKind.kind = 9;
  WireRecord badMagic = valid;
  badMagic.magic = 0;
  unsigned char longer[sizeof valid + 1] = {};
  // The first bytes are a complete valid record, so the one extra byte is the only reason to
  // refuse it.
  std::memcpy(longer, &valid, sizeof valid);
  const std::vector<std::pair<const void*, std::size_t>> garbage = {
      {"abc", 3}, {&badKind, sizeof badKind}, {&badMagic, sizeof badMagic}, {longer, sizeof longer}};
  for (const auto& [data, size] : garbage) {
    int fd = ConnectTo(PeerSocket());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, data, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
    // The result is ignored because the receiver may have closed already. MSG_NOSIGNAL turns that
    // into an error instead of a SIGPIPE that would end the test program.
    send(fd, &valid, sizeof valid, MSG_NOSIGNAL);  // after garbage: must be dropped
    EXPECT_TRUE(ClosedByPeer(fd)) << "record of " << size << " bytes";
    close(fd);
  }

  EXPECT_TRUE(kfw::desktop::PostToForeign(found, WM_MANAGER_NEWFAX, 1, 2));
  EXPECT_TRUE(fwtest::RunUntil([&] { return PeerLogged(WM_MANAGER_NEWFAX, 1, 2); }, kWaitMs));
  // Checked after the later message has arrived, so the peer has had time to log the record sent
  // behind the garbage, had it accepted it.
  EXPECT_FALSE(PeerLogged(WM_ACTIVATE_MONITOR, 1, 1));
  close(idle);
}

// Messages a program never sends another, some with pointer parameters the
// receiver would follow (the minimum-size query writes through its lParam).
struct UnlistedMessage {
  const char* name;
  UINT msg;
  LPARAM lParam;
};
const UnlistedMessage kUnlisted[] = {
    {"MinMaxQueryWithAPointer", WM_GETMINMAXINFO, 0x10},
    {"CloseRequest", WM_CLOSE, 0},
    {"TimerWithAProcedure", WM_TIMER, 0x10},
    {"UserMessage", WM_USER + 1, 1},
};

void PrintTo(const UnlistedMessage& c, std::ostream* os) { *os << c.name; }

class UnlistedMessageTest : public DesktopRegistryTest, public ::testing::WithParamInterface<UnlistedMessage> {};

TEST_P(UnlistedMessageTest, NeitherEndPassesItAndTheReceiverLivesOn) {
  const UnlistedMessage& unlisted = GetParam();
  StartPeer();
  HWND found = kfw::desktop::FindWindowByTitle(kPeerTitle);
  ASSERT_TRUE(IsForeignHandle(found));
  ASSERT_NE(PeerWindow(), 0u);
  // The sending end refuses first. The raw record below goes around that check, so the receiver's
  // own check is tested separately.
  EXPECT_FALSE(PostMessage(found, unlisted.msg, 0, unlisted.lParam));

  // A hostile sender writes the record itself: the receiver closes the
  // connection and delivers nothing.
  WireRecord record = MakeWireRecord(WireKind::Post, PeerWindow(), unlisted.msg, 0, unlisted.lParam);
  int fd = ConnectTo(PeerSocket());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, &record, sizeof record, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof record));
  EXPECT_TRUE(ClosedByPeer(fd));
  close(fd);

  EXPECT_TRUE(PostMessage(found, WM_ACTIVATE_MONITOR, 0, 0));
  EXPECT_TRUE(fwtest::RunUntil([&] { return PeerLogged(WM_ACTIVATE_MONITOR, 0, 0); }, kWaitMs));
  // The peer logs messages from WM_USER up, so this line can catch the user message alone. For the
  // other three, the closed connection and the peer still answering are the evidence.
  EXPECT_FALSE(PeerLogged(unlisted.msg, 0, unlisted.lParam));
  EXPECT_EQ(kill(m_peer->pid(), 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnlistedMessageTest, ::testing::ValuesIn(kUnlisted),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DesktopRegistryTest, PeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  StartPeer();
  HWND found = kfw::desktop::FindWindowByTitle(kPeerTitle);
  ASSERT_TRUE(IsForeignHandle(found));
  // Let the other user reach the socket at all, so that only the peer check can refuse it.
  ASSERT_EQ(chmod(m_runtime.path().c_str(), 0711), 0);
  // Mode 0711 lets others pass through the folder but not list it.
  ASSERT_EQ(chmod(RegistryDir().c_str(), 0711), 0);
  // Looked up before the fork, because the child can't list the folder once it has changed user.
  std::string socketPath = PeerSocket();
  // Connecting to a Unix socket needs write permission on its file.
  ASSERT_EQ(chmod(socketPath.c_str(), 0777), 0);
  WireRecord record = MakeWireRecord(WireKind::Post, PeerWindow(), WM_ACTIVATE_MONITOR, 3, 3);
  pid_t child = fork();
  if (child == 0) {
    int fd = -1;
    // The group changes first, since a process that has given up root may no longer change it. The
    // connection itself may succeed; the refusal shows when the other end closes it.
    bool connected = setgid(65534) == 0 && setuid(65534) == 0 && (fd = ConnectTo(socketPath)) >= 0;
    if (connected) send(fd, &record, sizeof record, MSG_NOSIGNAL);  // may already find the door shut
    // _exit leaves without running the destructors of the fixture copied by fork, which belong to
    // the parent. Status 0 means connected and then closed by the peer; every other outcome gives
    // 1.
    _exit(connected && ClosedByPeer(fd) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The same message path still works for the peer's own user, so the refusal did not stop
  // delivery.
  EXPECT_TRUE(kfw::desktop::PostToForeign(found, WM_MANAGER_NEWFAX, 4, 4));
  EXPECT_TRUE(fwtest::RunUntil([&] { return PeerLogged(WM_MANAGER_NEWFAX, 4, 4); }, kWaitMs));
  EXPECT_FALSE(PeerLogged(WM_ACTIVATE_MONITOR, 3, 3));
}

}  // namespace
