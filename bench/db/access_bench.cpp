// Access reading as the pages do it: 1,000 connects to the typed fixture, each followed
// by "SELECT * FROM Typed". Prints the wall and CPU seconds of the batch; the script
// access_compare.sh runs this program built from two revisions in turns, so both sides
// see the same machine load.
//
//   access_bench [CONNECTS] [FILE]   (default 1000, tests/engines/db/fixtures/typed_jet4.mdb)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engines/db/db_session.h"

namespace {

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int connects = argc > 1 ? std::atoi(argv[1]) : 1000;
  const std::string file =
      argc > 2 ? argv[2] : std::string(VELMORA_SOURCE_DIR) + "/tests/engines/db/fixtures/typed_jet4.mdb";
  const std::string description = R"({"DriverID":"MSAcc","Database":")" + file + R"("})";
  size_t bytes = 0;
  const double c0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < connects; ++i) {
    velmora::db::DbSession base;
    std::string msg;
    std::string rows;
    if (velmora::Status s = base.SetConfig(description); !s.IsOk()) {
      msg = s.Message();
    } else if (auto all = base.All("SELECT * FROM Typed"); all.IsOk()) {
      rows = std::move(all).Value();
    } else {
      msg = all.GetStatus().Message();
    }
    if (rows.empty()) {
      std::fprintf(stderr, "access_bench: %s\n", msg.c_str());
      return 1;
    }
    bytes += rows.size();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("wall %.4f cpu %.4f bytes %zu\n", wall, CpuSeconds() - c0, bytes);
  return 0;
}
