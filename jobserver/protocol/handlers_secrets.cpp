// Setting and removing a TCP user's secret, as the derived keys only: the
// secret itself never reaches the server. Only over the local socket, and
// only for the caller's own user unless the caller is root or the daemon's
// own account (who owns the database anyway).
#include <algorithm>

#include "protocol/commands.h"
#include "protocol/handlers.h"

namespace jobd::handlers {
namespace {

template <std::size_t N>
void CopyInto(std::span<const std::uint8_t> from, std::array<std::uint8_t, N>& to) {
  std::copy_n(from.begin(), std::min(from.size(), N), to.begin());
}

Status MayChangeSecretOf(const RequestContext& context, const std::string& user) {
  const ConnectionState& connection = context.connection;
  if (connection.transport != Transport::kLocal) {
    return Status::kNotPermitted;
  }
  if (connection.identity.empty()) {
    return Status::kAccessDenied;
  }
  const bool administrator = connection.identity == "root" || connection.identity == context.server.ownerAccount;
  return user == connection.identity || administrator ? Status::kOk : Status::kAccessDenied;
}

}  // namespace

Status SetSecret(RequestContext& context, WireReader& in, WireWriter&) {
  const std::string user = in.Text(kMaxUserNameLength);
  Credential credential;
  CopyInto(in.Bytes(credential.salt.size()), credential.salt);
  credential.iterations = in.U32();
  CopyInto(in.Bytes(credential.storedKey.size()), credential.storedKey);
  CopyInto(in.Bytes(credential.serverKey.size()), credential.serverKey);
  if (!in.Done() || user.empty() || credential.iterations < auth::kMinIterations ||
      credential.iterations > auth::kMaxIterations) {
    return Status::kBadArgument;
  }
  if (const Status status = MayChangeSecretOf(context, user); status != Status::kOk) {
    return status;
  }
  return context.server.engine.PutCredential(user, credential);
}

Status RemoveSecret(RequestContext& context, WireReader& in, WireWriter&) {
  const std::string user = in.Text(kMaxUserNameLength);
  if (!in.Done() || user.empty()) {
    return Status::kBadArgument;
  }
  if (const Status status = MayChangeSecretOf(context, user); status != Status::kOk) {
    return status;
  }
  if (context.server.credentials == nullptr || !context.server.credentials->Find(user)) {
    return Status::kNotFound;
  }
  return context.server.engine.RemoveCredential(user);
}

}  // namespace jobd::handlers
