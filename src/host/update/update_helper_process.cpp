#include "host/update/update_helper_process.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace velmora {
namespace {

// Polls waitpid until the child is reaped or limit passes (a child stuck in the kernel
// is left behind rather than blocking the caller). The status when reaped.
std::optional<int> ReapWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return std::nullopt;  // reaped elsewhere
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string StatusText(int status) {
  if (WIFSIGNALED(status))
    return std::string("it was killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
  return "it ended";
}

}  // namespace

std::unique_ptr<UpdateHelperProcess> UpdateHelperProcess::Start(const std::string& helper_path,
                                                                const std::string& library_path,
                                                                std::string& why) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    why = std::string("socketpair: ") + std::strerror(errno);
    return nullptr;
  }
  const int host_end = ends[0];  // owned by the process object once the helper runs
  UniqueFd child_end(ends[1]);
  // GLib's spawn does all its allocation before the fork and only async-signal-safe
  // calls in the child, so this is safe with other threads running. The child gets its
  // end of the socket at kUpdateChannelFd and nothing else of ours (every other
  // descriptor is close-on-exec or closed by the spawn).
  const gchar* argv[] = {helper_path.c_str(), library_path.c_str(), nullptr};
  const gint source_fds[] = {child_end.get()};
  const gint target_fds[] = {kUpdateChannelFd};
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes_and_fds(
          nullptr, argv, nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr, nullptr,
          -1, -1, -1, source_fds, target_fds, 1, &pid, nullptr, nullptr, nullptr, &error)) {
    why = std::string("cannot start ") + helper_path + ": " + (error ? error->message : "unknown error");
    g_clear_error(&error);
    close(host_end);
    return nullptr;
  }
  fcntl(host_end, F_SETFL, fcntl(host_end, F_GETFL) | O_NONBLOCK);
  return std::make_unique<UpdateHelperProcess>(StartKey(), pid, host_end);
}

UpdateHelperProcess::~UpdateHelperProcess() {
  if (pid_ <= 0) return;
  shutdown(channel_.get(), SHUT_WR);
  if (!ReapWithin(pid_, kFinishGrace)) Kill();
  pid_ = -1;
}

void UpdateHelperProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  ReapWithin(pid_, std::chrono::milliseconds(2000));
  pid_ = -1;
}

std::string UpdateHelperProcess::EndedWhy() {
  const pid_t pid = pid_;
  pid_ = -1;
  const auto status = ReapWithin(pid, std::chrono::milliseconds(2000));
  if (status) return StatusText(*status);
  kill(pid, SIGKILL);
  ReapWithin(pid, std::chrono::milliseconds(2000));
  return "it closed the connection";
}

bool UpdateHelperProcess::WaitFor(short events, Deadline deadline, std::string& why) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        why = kNoAnswerInTime;
        return false;
      }
      timeout_ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
    }
    pollfd p{channel_.get(), events, 0};
    const int r = poll(&p, 1, timeout_ms);
    if (r > 0) return true;  // readiness, hang-up or error: the read or write says which
    if (r < 0 && errno != EINTR) {
      why = std::string("poll: ") + std::strerror(errno);
      return false;
    }
  }
}

bool UpdateHelperProcess::Send(const std::string& bytes, Deadline deadline, std::string& why) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(channel_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(POLLOUT, deadline, why)) return false;
      continue;
    }
    why = EndedWhy();
    return false;
  }
  return true;
}

std::optional<UpdateFields> UpdateHelperProcess::Receive(Deadline deadline, std::string& why) {
  if (pid_ <= 0) {
    why = "the helper is not running";
    return std::nullopt;
  }
  for (;;) {
    UpdateFields fields;
    switch (reader_.Next(fields)) {
      case UpdateFrameReader::Status::kFrame: return fields;
      case UpdateFrameReader::Status::kBad:
        why = "it sent bytes that are no answer";
        Kill();
        return std::nullopt;
      case UpdateFrameReader::Status::kNeedMore: break;
    }
    if (!WaitFor(POLLIN, deadline, why)) {
      Kill();
      return std::nullopt;
    }
    char buffer[65536];
    const ssize_t n = recv(channel_.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      reader_.Append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      why = EndedWhy();
      return std::nullopt;
    }
  }
}

std::optional<UpdateFields> UpdateHelperProcess::Call(const UpdateFields& request, Deadline deadline,
                                                      std::string& why) {
  if (pid_ <= 0) {
    why = "the helper is not running";
    return std::nullopt;
  }
  if (!Send(EncodeUpdateFrame(request), deadline, why)) {
    Kill();
    return std::nullopt;
  }
  return Receive(deadline, why);
}

}  // namespace velmora
