// kestravon-jobd: the job server daemon. Parses the command line, then
// either stores a TCP user's secret or serves until SIGTERM or SIGINT
// (in the background unless --foreground, reporting start-up failures to
// the starting process either way). Started by systemd, it serves on the
// socket handed over to it and reports when it is ready and when it stops.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "auth/challenge.h"
#include "daemon/daemon.h"
#include "daemon/log.h"
#include "daemon/options.h"
#include "daemon/paths.h"
#include "daemon/service_manager.h"
#include "daemon/tls.h"
#include "kestravon_version.h"
#include "storage/store.h"

namespace {

int g_stopFd = -1;

void OnStopSignal(int) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_stopFd, &one, sizeof one);
}

int Fail(const std::string& sentence) {
  std::fprintf(stderr, "kestravon-jobd: %s.\n", sentence.c_str());
  return 1;
}

// Reads one line from standard input without echoing it on a terminal.
std::string ReadSecretLine() {
  termios saved{};
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::fprintf(stderr, "Secret: ");
  }
  std::string secret;
  std::getline(std::cin, secret);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fprintf(stderr, "\n");
  }
  return secret;
}

int SetSecret(const jobd::Options& options) {
  const std::string secret = ReadSecretLine();
  if (secret.empty()) {
    return Fail("no secret was given on standard input");
  }
  std::string error;
  if (!jobd::EnsureFolder(jobd::ParentFolder(options.config.databasePath), error)) {
    return Fail(error);
  }
  auto store = jobd::Store::Open(options.config.databasePath, error);
  if (!store) {
    return Fail(error);
  }
  jobd::auth::Salt salt{};
  if (!jobd::auth::RandomBytes(salt)) {
    return Fail("the system's random source is not available");
  }
  const auto verifier = jobd::auth::MakeVerifier(secret, salt, jobd::auth::kDefaultIterations);
  const jobd::Credential credential{verifier.salt, verifier.iterations, verifier.storedKey, verifier.serverKey};
  if (!store->PutCredential(*options.setSecretUser, credential)) {
    return Fail("cannot store the secret in " + options.config.databasePath);
  }
  std::fprintf(stderr, "kestravon-jobd: the TCP secret of %s is stored.\n", options.setSecretUser->c_str());
  return 0;
}

// The key is made here when missing, so that a machine can show its
// fingerprint before it first serves anyone.
int PrintFingerprint(const jobd::Options& options) {
  std::string error;
  if (!jobd::EnsureFolder(jobd::ParentFolder(options.config.databasePath), error)) {
    return Fail(error);
  }
  const auto tls = jobd::TlsServer::Load(options.config.databasePath, error);
  if (!tls) {
    return Fail(error);
  }
  std::printf("%s\n", tls->Fingerprint().c_str());
  return 0;
}

void InstallSignals(int stopFd) {
  g_stopFd = stopFd;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // A database that reaches the file size limit is a storage error, not the end.
  ::signal(SIGXFSZ, SIG_IGN);
}

int Serve(const jobd::Options& options, const jobd::ServiceNotifier& notifier) {
  jobd::Daemon daemon(options.config);
  InstallSignals(daemon.StopDescriptor());
  std::string error;
  if (!daemon.Start(error)) {
    return Fail(error);
  }
  notifier.Notify("READY=1");
  daemon.Run([&notifier] { notifier.Notify("STOPPING=1"); });
  return 0;
}

// Starts in the background: the parent waits until the child listens (or
// failed, whose sentence it prints) so that whoever started the daemon can
// connect as soon as the parent has ended.
int ServeInBackground(const jobd::Options& options, const jobd::ServiceNotifier& notifier) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    return Fail("cannot make a pipe to start in the background");
  }
  const pid_t child = ::fork();
  if (child < 0) {
    return Fail("cannot start in the background");
  }
  if (child > 0) {
    ::close(ready[1]);
    char report[512] = {};
    const ssize_t got = ::read(ready[0], report, sizeof report - 1);
    if (got <= 0) {
      return Fail("the background daemon ended during its start");
    }
    return report[0] == '+' ? 0 : Fail(report + 1);
  }
  ::close(ready[0]);
  ::setsid();
  jobd::SetLogTarget(jobd::LogTarget::kSyslog);
  jobd::Daemon daemon(options.config);
  InstallSignals(daemon.StopDescriptor());
  std::string error;
  const bool started = daemon.Start(error);
  const std::string report = started ? "+" : "-" + error;
  [[maybe_unused]] const ssize_t sent = ::write(ready[1], report.data(), report.size());
  ::close(ready[1]);
  if (!started) {
    return 1;
  }
  // The daemon holds no folder and no terminal; "/" always exists.
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2 && null >= 0; ++fd) {
    ::dup2(null, fd);
  }
  if (null > 2) {
    ::close(null);
  }
  [[maybe_unused]] const int moved = ::chdir("/");
  notifier.Notify("READY=1");
  daemon.Run([&notifier] { notifier.Notify("STOPPING=1"); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::umask(077);
  jobd::Options options;
  std::string error;
  if (!jobd::ParseOptions(argc, argv, options, error)) {
    return Fail(error);
  }
  if (options.help) {
    std::fputs(jobd::UsageText(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("kestravon-jobd %s\n", KESTRAVON_VERSION);
    return 0;
  }
  if (!jobd::ApplyDefaults(options, error)) {
    return Fail(error);
  }
  if (options.setSecretUser) {
    return SetSecret(options);
  }
  if (options.fingerprint) {
    return PrintFingerprint(options);
  }
  // Taken before a background start forks: LISTEN_PID names this process.
  std::string handedPath;
  switch (jobd::TakeHandedSocket(options.config.handedSocketFd, handedPath, error)) {
    case jobd::Handover::kRefused:
      return Fail(error);
    case jobd::Handover::kTaken:
      if (handedPath != options.config.socketPath) {
        jobd::LogInfo("the handed-over socket is %s, not %s", handedPath.c_str(), options.config.socketPath.c_str());
        options.config.socketPath = handedPath;
      }
      break;
    case jobd::Handover::kNone:
      break;
  }
  const jobd::ServiceNotifier notifier;
  return options.foreground ? Serve(options, notifier) : ServeInBackground(options, notifier);
}
