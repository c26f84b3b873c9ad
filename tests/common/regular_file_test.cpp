#include "common/regular_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velmora {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// Everything that is not a regular file is refused at once, saying what it is; nothing
// blocks (a FIFO without a writer) and a link to a regular file is read through.
TEST(RegularFile, OnlyRegularFilesOpenAndNothingBlocks) {
  TempFolder tmp;
  WriteFile(tmp / "ledger.txt", "12345");
  std::filesystem::create_symlink(tmp / "ledger.txt", tmp / "link.txt");
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  const UniqueFd sock_owner(sock);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (tmp / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

  struct Case {
    std::filesystem::path path;
    const char* why;  // nullptr: opens
    int error;
  };
  const Case cases[] = {
      {tmp / "ledger.txt", nullptr, 0},
      {tmp / "link.txt", nullptr, 0},
      {tmp.Path(), "it is a folder, not a regular file", 0},
      {"/dev/zero", "it is a character device, not a regular file", 0},
      {tmp / "pipe", "it is a FIFO (named pipe), not a regular file", 0},
      {tmp / "sock", "it is a socket, not a regular file", 0},
      {tmp / "missing.txt", "No such file or directory", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const RegularFile file = OpenRegularFile(c.path);
    EXPECT_EQ(file.error, c.error);
    if (c.why == nullptr) {
      ASSERT_GE(file.fd.get(), 0) << file.why;
      EXPECT_EQ(file.size, 5u);
      char buf[8] = {};
      EXPECT_EQ(::read(file.fd.get(), buf, sizeof buf), 5);
    } else {
      EXPECT_EQ(file.fd.get(), -1);
      EXPECT_EQ(file.why, c.why);
    }
  }
}

}  // namespace
}  // namespace velmora
