// 1,000 Access requests as the pages make them: connect to the typed fixture and read
// every row of its Typed table ("korvel/database/all" without the handler around it).
// Prints the CPU and wall seconds of the whole run; bench/db/access_run.sh runs two
// builds of it (before and after a change) round robin and prints their ratio.
//
//   access_bench [REQUESTS=1000]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engines/db/db_base.h"

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const std::string desc = std::string(R"({"DriverID":"MSAcc","Database":")") + VELMORA_SOURCE_DIR +
                           R"(/tests/db/fixtures/typed_jet4.mdb"})";
  rusage r0{};
  getrusage(RUSAGE_SELF, &r0);
  const auto t0 = std::chrono::steady_clock::now();
  size_t bytes = 0;
  for (int i = 0; i < requests; ++i) {
    velmora::db::TDBBase base;
    std::string msg;
    if (!base.SetConfig(desc, msg)) {
      std::fprintf(stderr, "connect: %s\n", msg.c_str());
      return 1;
    }
    bytes += base.All("select * from Typed", msg).size();
    if (!msg.empty()) {
      std::fprintf(stderr, "select: %s\n", msg.c_str());
      return 1;
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage r1{};
  getrusage(RUSAGE_SELF, &r1);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  const double cpu = secs(r1.ru_utime) + secs(r1.ru_stime) - secs(r0.ru_utime) - secs(r0.ru_stime);
  std::printf("requests %d cpu %.4f wall %.4f bytes %zu\n", requests, cpu, wall, bytes);
  return 0;
}
