// The daemon's log: one line per event worth knowing (start, stop, a client
// refused, a storage failure), to standard error or to syslog. Never given
// secrets, proofs or nonces. Called from the main thread and the loop thread.
#pragma once

namespace jobd {

enum class LogTarget { kStderr, kSyslog, kNone };

// Chooses where lines go; set before the loop starts.
void SetLogTarget(LogTarget target);
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace jobd
