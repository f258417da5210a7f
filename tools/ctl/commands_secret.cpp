// `secret set` and `secret remove`: a user's secret for logins over TCP.
// The secret is read from standard input (without echo on a terminal),
// never from the command line where others could see it; only the keys
// derived from it go to the job server, and only through its local socket.
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "auth/challenge.h"
#include "commands.h"
#include "protocol/wire.h"
#include "report.h"
#include "session.h"

namespace ctl {
namespace {

// Wipes the secret's bytes however the function is left.
class SecretText {
 public:
  ~SecretText() { OPENSSL_cleanse(m_text.data(), m_text.size()); }
  std::string& Text() { return m_text; }

 private:
  std::string m_text;
};

std::string OwnAccount() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "uid:" + std::to_string(::geteuid());
}

// One line from standard input; on a terminal, asked for without echo.
void ReadLine(const char* prompt, std::string& line) {
  termios saved{};
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::cerr << prompt << std::flush;
  }
  std::getline(std::cin, line);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << '\n';
  }
}

// The new secret: the first line of standard input, or typed twice on a terminal.
void ReadNewSecret(SecretText& secret) {
  ReadLine("New secret: ", secret.Text());
  if (secret.Text().empty()) {
    throw UsageError("no secret was given on standard input");
  }
  if (::isatty(STDIN_FILENO)) {
    SecretText again;
    ReadLine("The same again: ", again.Text());
    if (again.Text() != secret.Text()) {
      throw UsageError("the two secrets typed differ; nothing was changed");
    }
  }
}

// A session with the chosen job server through its local socket.
Session& LocalSession(std::optional<Session>& session, const Invocation& invocation) {
  session.emplace(invocation);
  if (session->Where().rfind("unix:", 0) != 0) {
    throw UsageError("a secret is set or removed only through the job server's local socket (" + session->Where() +
                     " is not): run this on the job server's machine");
  }
  return *session;
}

void Change(const Invocation& invocation, jobd::Command command, const std::vector<std::uint8_t>& payload,
            const std::string& user, const char* done) {
  std::optional<Session> holder;
  Session& session = LocalSession(holder, invocation);
  const jobd::client::Reply reply = session.Server().Call(command, payload);
  if (reply.status == static_cast<std::uint32_t>(jobd::Status::kAccessDenied)) {
    throw ServiceError("only root or the job server's own account may change another user's secret (" + user + ")");
  }
  if (reply.status == static_cast<std::uint32_t>(jobd::Status::kNotFound)) {
    throw ServiceError(user + " has no secret to remove");
  }
  Check(reply.status, command == jobd::Command::kSetSecret ? "store the secret" : "remove the secret");
  Value report = Value::Record();
  report.Set("user", user).Set("secret", done).Set("endpoint", session.Where());
  PrintReport(invocation, report);
}

}  // namespace

int RunSecretSet(const Invocation& invocation) {
  const std::string user = invocation.Text("--user").value_or(OwnAccount());
  SecretText secret;
  ReadNewSecret(secret);
  jobd::auth::Salt salt{};
  if (!jobd::auth::RandomBytes(salt)) {
    throw ServiceError("the system's random source is not available");
  }
  jobd::auth::Verifier verifier = jobd::auth::MakeVerifier(secret.Text(), salt, jobd::auth::kDefaultIterations);
  std::vector<std::uint8_t> payload;
  jobd::WireWriter out(payload);
  out.Text(user);
  out.Bytes(verifier.salt);
  out.U32(verifier.iterations);
  out.Bytes(verifier.storedKey);
  out.Bytes(verifier.serverKey);
  OPENSSL_cleanse(verifier.serverKey.data(), verifier.serverKey.size());
  Change(invocation, jobd::Command::kSetSecret, payload, user, "stored");
  OPENSSL_cleanse(payload.data(), payload.size());
  return kExitOk;
}

int RunSecretRemove(const Invocation& invocation) {
  const std::string user = invocation.Text("--user").value_or(OwnAccount());
  std::vector<std::uint8_t> payload;
  jobd::WireWriter(payload).Text(user);
  Change(invocation, jobd::Command::kRemoveSecret, payload, user, "removed");
  return kExitOk;
}

}  // namespace ctl
