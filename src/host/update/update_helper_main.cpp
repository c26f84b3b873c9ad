// velmora-update-helper: loads the update library named by its argument and makes the
// calls the host asks for over the socket at kUpdateChannelFd (protocol in update_wire.h),
// so that a library that hangs, crashes or writes past its buffers costs the host only
// this process. The library's own output goes to the inherited stdout and stderr.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/update/hubrex_library.h"
#include "host/update/update_wire.h"

namespace {

using velmora::UpdateFields;

bool SendFrame(int fd, const UpdateFields& fields) {
  const std::string bytes = velmora::EncodeUpdateFrame(fields);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// False at the end of the stream, on an error, or on bytes that are no frame.
bool ReceiveFrame(int fd, velmora::UpdateFrameReader& reader, UpdateFields& fields) {
  for (;;) {
    switch (reader.Next(fields)) {
      case velmora::UpdateFrameReader::Status::kFrame: return true;
      case velmora::UpdateFrameReader::Status::kBad: return false;
      case velmora::UpdateFrameReader::Status::kNeedMore: break;
    }
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    reader.Append(buffer, static_cast<std::size_t>(n));
  }
}

std::string Result(int r) { return std::to_string(r); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmora-update-helper LIBRARY (started by Velmora)\n");
    return 2;
  }
  const int fd = velmora::kUpdateChannelFd;
  // Nothing the library starts (an installer) may hold the host's socket open.
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    std::fprintf(stderr, "velmora-update-helper: no channel at descriptor %d\n", fd);
    return 2;
  }
  // A host that dies mid-call takes a hung library call with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);

  velmora::HubrexLibrary library(argv[1]);
  std::string not_loaded;
  if (!library.Loaded())
    not_loaded = library.LoadError().empty() ? std::string(argv[1]) + ": no such file" : library.LoadError();
  if (!SendFrame(fd, {velmora::kUpdateReady, library.Loaded() ? "1" : "0", not_loaded})) return 1;

  bool initialized = false;
  velmora::UpdateFrameReader reader;
  UpdateFields request;
  while (ReceiveFrame(fd, reader, request)) {
    const std::string& name = request.empty() ? std::string() : request[0];
    UpdateFields answer;
    if (name == velmora::kUpdateInit && request.size() == 2) {
      initialized = true;
      std::string params = request[1];
      const int r = library.Initialize(params);
      answer = {name, Result(r), params};
    } else if (name == velmora::kUpdateCheck && request.size() == 4) {
      std::string list;
      std::string params = request[3];
      const int r = library.CheckUpdateInfo(request[1], request[2], list, params);
      answer = {name, Result(r), list, params};
    } else if (name == velmora::kUpdateUpgrade && request.size() == 5) {
      std::string params = request[4];
      const int r = library.UpgradeOnline(request[1], request[2], request[3], params);
      answer = {name, Result(r), params};
    } else {
      std::fprintf(stderr, "velmora-update-helper: unknown request\n");
      return 2;
    }
    if (!SendFrame(fd, answer)) break;
  }
  if (initialized) library.FinalizeAuthorization();
  return 0;
}
