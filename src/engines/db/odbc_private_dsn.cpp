#include "engines/db/odbc_private_dsn.h"

#include "common/private_files.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace velmora::db {

namespace {

std::filesystem::path RuntimeFolder() {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') return run;
  return std::filesystem::temp_directory_path();
}

}  // namespace

std::shared_mutex& OdbcPrivateDsn::EnvironmentLock() {
  static std::shared_mutex lock;
  return lock;
}

OdbcPrivateDsn::OdbcPrivateDsn(const std::vector<std::pair<std::string, std::string>>& keywords,
                               std::string& msg) {
  std::string pattern = (RuntimeFolder() / "velmora-odbc-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {  // mode 0700
    msg = std::string("No private folder for the connection's data source: ") + std::strerror(errno);
    return;
  }
  dir_ = pattern;
  file_ = dir_ / "odbc.ini";
  // A name of its own, so no data source of the user's or the system's is meant.
  static std::atomic<unsigned> next{0};
  const std::string name = "velmora-" + std::to_string(getpid()) + "-" + std::to_string(next++);
  std::string text = "[" + name + "]\n";
  for (const auto& [key, value] : keywords) text += key + "=" + value + "\n";
  const int fd = OpenPrivateFile(file_, O_WRONLY | O_EXCL);
  bool written = fd >= 0;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  if (fd >= 0) close(fd);
  if (!written) {
    msg = std::string("The connection's data source cannot be written: ") + std::strerror(errno);
    return;
  }
  name_ = name;
}

OdbcPrivateDsn::~OdbcPrivateDsn() {
  if (dir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

OdbcPrivateDsn::Selected::Selected(const OdbcPrivateDsn& dsn) {
  if (const char* value = std::getenv("ODBCINI")) {
    previous_ = value;
  } else {
    // Unset, the driver manager reads the user's ~/.odbc.ini; naming that file restores
    // the same. ODBCINI is never unset again: adding a variable can move the array of
    // the environment under another thread's getenv, changing a value cannot.
    const passwd* user = getpwuid(geteuid());
    const char* home = user && user->pw_dir ? user->pw_dir : std::getenv("HOME");
    previous_ = std::string(home ? home : "") + "/.odbc.ini";
  }
  setenv("ODBCINI", dsn.File().c_str(), 1);
}

OdbcPrivateDsn::Selected::~Selected() { setenv("ODBCINI", previous_.c_str(), 1); }

}  // namespace velmora::db
