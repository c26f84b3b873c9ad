// UpdateHelperProcess: the host's end of velmora-update-helper, the process that loads the
// update library and makes its calls, so that a library that hangs, crashes or corrupts
// memory takes only that process down. Owns the child (ended and reaped when this object
// goes) and the host's end of the socket between them (see update_wire.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/unique_fd.h"
#include "host/update/update_wire.h"

namespace velmora {

class UpdateHelperProcess {
 public:
  using Clock = std::chrono::steady_clock;
  // No deadline: wait as long as the helper lives.
  using Deadline = std::optional<Clock::time_point>;

  // Starts helper_path with the library path as its argument and the socket at
  // kUpdateChannelFd. Null, with why, when it cannot be started.
  static std::unique_ptr<UpdateHelperProcess> Start(const std::string& helper_path,
                                                    const std::string& library_path, std::string& why);

  // Closes the socket, which tells the helper to finalise the library and end; a helper
  // still there after kFinishGrace is killed.
  ~UpdateHelperProcess();
  UpdateHelperProcess(const UpdateHelperProcess&) = delete;
  UpdateHelperProcess& operator=(const UpdateHelperProcess&) = delete;

  // Sends one request and waits for one answer. Nothing, with why, when the helper ended,
  // sent bytes that are no frame, or did not answer by the deadline; the helper is then
  // killed and every later call fails at once.
  std::optional<UpdateFields> Call(const UpdateFields& request, Deadline deadline, std::string& why);
  // Waits for a frame the helper sends unasked (its greeting); failures as in Call.
  std::optional<UpdateFields> Receive(Deadline deadline, std::string& why);

  // Kills the helper now and reaps it.
  void Kill();

  static constexpr std::chrono::milliseconds kFinishGrace{2000};
  // The why of a deadline that passed.
  static constexpr char kNoAnswerInTime[] = "no answer in time";

 private:
  // Only Start makes these (the key cannot be named outside).
  struct StartKey {
    explicit StartKey() = default;
  };

 public:
  UpdateHelperProcess(StartKey, pid_t pid, int fd) : pid_(pid), channel_(fd) {}

 private:
  bool Send(const std::string& bytes, Deadline deadline, std::string& why);
  // Waits until the socket is ready for events; false with why at the deadline.
  bool WaitFor(short events, Deadline deadline, std::string& why);
  // Why the helper's socket closed: its exit status once it is reaped.
  std::string EndedWhy();

  pid_t pid_;
  UniqueFd channel_;
  UpdateFrameReader reader_;
};

}  // namespace velmora
