#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "jobs/thread_pool.h"

namespace velmora {
namespace {

using velmora::testing::WaitUntil;

using namespace std::chrono_literals;

// Counts destruction of whatever a job captures.
struct Token {
  explicit Token(std::atomic<int>& d) : destroyed(d) {}
  ~Token() { ++destroyed; }
  std::atomic<int>& destroyed;
};

TEST(ThreadPool, RunOnceJobsRunInParallelAndAreDestroyedAfterwards) {
  ThreadPool pool(4);
  std::atomic<int> destroyed{0};
  std::atomic<int> inside{0};
  std::promise<void> release;
  auto released = release.get_future().share();
  for (int i = 0; i < 3; ++i) {
    auto token = std::make_shared<Token>(destroyed);
    ASSERT_NE(pool.Post([token, &inside, released](JobExecution&) {
      ++inside;
      released.wait();
    }),
              0);
  }
  // All three wait inside at once: nothing serialises them.
  EXPECT_TRUE(WaitUntil([&] { return inside == 3; }));
  release.set_value();
  EXPECT_TRUE(WaitUntil([&] { return destroyed == 3; }));
  EXPECT_TRUE(WaitUntil([&] { return pool.JobCount() == 0; }));
}

// The pool wakes one thread at a time and lets the thread that takes a job wake the
// next while jobs are left: short jobs queued behind long ones run while the long ones
// hold their threads, bursts of short jobs posted from several threads all run, and a
// job posted after the pool went idle again still finds a thread. A reserved handle is
// the job's handle.
TEST(ThreadPool, ShortJobsNeverWaitBehindLongOnesWhileAThreadIsFree) {
  ThreadPool pool(4);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> long_inside{0};
  std::atomic<int> short_done{0};
  auto post_short = [&] { pool.Post([&short_done](JobExecution&) { ++short_done; }); };
  // Posted in one go, long ones first, faster than the first thread starts: the thread
  // started for them takes a long one.
  for (int i = 0; i < 2; ++i) {
    pool.Post([&long_inside, released](JobExecution&) {
      ++long_inside;
      released.wait();
    });
  }
  for (int i = 0; i < 100; ++i) post_short();
  EXPECT_TRUE(WaitUntil([&] { return short_done == 100; }));
  EXPECT_EQ(long_inside, 2);

  constexpr int kPerPoster = 300;
  std::vector<std::thread> posters;
  for (int t = 0; t < 2; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < kPerPoster; ++i) {
        post_short();
        if (i % 50 == 0) std::this_thread::sleep_for(1ms);  // bursts with pauses between
      }
    });
  }
  for (auto& t : posters) t.join();
  EXPECT_TRUE(WaitUntil([&] { return short_done == 100 + 2 * kPerPoster; }));
  EXPECT_EQ(long_inside, 2);  // the long jobs still hold their threads
  release.set_value();
  EXPECT_TRUE(WaitUntil([&] { return pool.JobCount() == 0; }));

  std::this_thread::sleep_for(20ms);  // every thread asleep again
  const JobHandle reserved = pool.NewHandle();
  std::atomic<bool> ran{false};
  EXPECT_EQ(pool.Post([&ran](JobExecution&) { ran = true; }, reserved), reserved);
  EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
  EXPECT_LE(pool.ThreadCount(), 4u);
}

TEST(ThreadPool, RemovingAQueuedJobDropsItAndARunningOneIsFlaggedAndWaitedFor) {
  ThreadPool pool(1);
  std::atomic<int> destroyed{0};
  std::atomic<bool> started{false};
  std::atomic<bool> saw_cancel{false};
  std::atomic<bool> queued_ran{false};
  auto running =
      pool.Post([token = std::make_shared<Token>(destroyed), &started, &saw_cancel](JobExecution& ex) {
        started = true;
        while (!ex.IsCanceled()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        saw_cancel = true;
      });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  auto queued = pool.Post(
      [token = std::make_shared<Token>(destroyed), &queued_ran](JobExecution&) { queued_ran = true; });
  pool.Remove(queued, false);
  EXPECT_EQ(destroyed, 1);  // dropped at once
  pool.Cancel(running);
  pool.Remove(running, true);
  EXPECT_TRUE(saw_cancel);  // waited for the execution
  EXPECT_EQ(destroyed, 2);  // and for its destruction
  EXPECT_FALSE(queued_ran);
}

TEST(ThreadPool, EscapingExceptionIsAbsorbed) {
  ThreadPool pool(1);
  pool.Post([](JobExecution&) { throw std::runtime_error("boom"); });
  std::atomic<bool> next{false};
  pool.Post([&](JobExecution&) { next = true; });
  EXPECT_TRUE(WaitUntil([&] { return next.load(); }));
}

TEST(ThreadPool, ShutdownFlagsRunningJobsDropsQueuedOnesAndRefusesNewOnes) {
  ThreadPool pool(1);
  std::atomic<int> destroyed{0};
  std::atomic<bool> started{false};
  std::atomic<bool> queued_ran{false};
  pool.Post([&](JobExecution& ex) {
    started = true;
    while (!ex.IsCanceled()) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  pool.Post([token = std::make_shared<Token>(destroyed), &queued_ran](JobExecution&) { queued_ran = true; });
  pool.Shutdown();
  EXPECT_TRUE(pool.IsTerminating());
  EXPECT_EQ(pool.JobCount(), 0u);
  EXPECT_FALSE(queued_ran);
  EXPECT_EQ(destroyed, 1);  // the queued proc was dropped
  EXPECT_EQ(pool.Post([token = std::make_shared<Token>(destroyed)](JobExecution&) {}), 0);
  EXPECT_EQ(destroyed, 2);  // the refused proc was destroyed, not kept
}

// Run-once jobs reach the pool without its lock. Posts from several threads, racing
// removals of jobs just posted and then a shutdown, lose none: each job runs at most
// once, a removed one that had not started never runs, every proc is destroyed exactly
// once (run, removed, dropped at shutdown or refused), and nothing is left counted.
TEST(ThreadPool, PostsRacingRemovalsAndShutdownLoseNoJob) {
  ThreadPool pool(4);
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 2000;
  std::atomic<int> destroyed{0};
  std::atomic<int> ran{0};
  struct Removed {
    std::shared_ptr<std::atomic<bool>> started;
    bool started_when_removed;
  };
  std::vector<std::vector<Removed>> removed(kPosters);
  std::vector<std::thread> posters;
  for (int t = 0; t < kPosters; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerPoster; ++i) {
        auto started = std::make_shared<std::atomic<bool>>(false);
        const JobHandle h =
            pool.Post([token = std::make_shared<Token>(destroyed), started, &ran](JobExecution&) {
              started->store(true);
              ++ran;
            });
        ASSERT_NE(h, 0);
        if (i % 3 == 0) {
          pool.Remove(h, true);  // afterwards it has run or never will
          removed[t].push_back({started, started->load()});
        }
      }
    });
  }
  for (auto& t : posters) t.join();
  EXPECT_TRUE(WaitUntil([&] { return destroyed == kPosters * kPerPoster; }));
  int dropped = 0;
  for (const auto& list : removed) {
    for (const Removed& r : list) {
      EXPECT_EQ(r.started->load(), r.started_when_removed);
      dropped += r.started_when_removed ? 0 : 1;
    }
  }
  EXPECT_EQ(ran + dropped, kPosters * kPerPoster);
  // A finished job's proc goes before the pool's lock is taken again to uncount it.
  EXPECT_TRUE(WaitUntil([&] { return pool.JobCount() == 0u; }));

  // Posting on while the pool shuts down: every job is run, dropped or refused.
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  std::thread poster([&] {
    while (!stop) {
      pool.Post([token = std::make_shared<Token>(destroyed)](JobExecution&) {});
      ++posted;
    }
  });
  EXPECT_TRUE(WaitUntil([&] { return posted > 1000; }));
  pool.Shutdown();
  stop = true;
  poster.join();
  EXPECT_EQ(destroyed, kPosters * kPerPoster + posted);
  EXPECT_EQ(pool.JobCount(), 0u);
}

// Jobs that ignore their cancel (a statement on a frozen server) are written off after
// the delay: the pool starts a thread in place of each, Remove with wait and Shutdown
// stop waiting for them, and when they return at last their procs are destroyed.
// The stop signal of a cancelled execution is stopped and its hooks run.
TEST(ThreadPool, StuckJobsAreWrittenOffAndReplaced) {
  ThreadPool pool(2, 300ms);
  std::promise<void> unfreeze;
  auto frozen = unfreeze.get_future().share();
  std::atomic<int> destroyed{0};
  std::atomic<int> hooks{0};
  std::vector<JobHandle> stuck;
  for (int i = 0; i < 2; ++i) {
    auto token = std::make_shared<Token>(destroyed);
    stuck.push_back(pool.Post([token, frozen, &hooks](JobExecution& e) {
      const auto hook = StopSignal::OnStop(e.Stop(), [&hooks] { ++hooks; });
      frozen.wait();
    }));
  }
  ASSERT_TRUE(WaitUntil([&] { return pool.ThreadCount() == 2; }));
  std::this_thread::sleep_for(50ms);  // both inside their procs, hooks registered
  for (JobHandle h : stuck) pool.Cancel(h);
  EXPECT_EQ(hooks.load(), 2);

  // Before the delay both threads still count: a new job waits.
  std::atomic<bool> ran{false};
  pool.Post([&ran](JobExecution&) { ran = true; });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(ran.load());
  const auto start = std::chrono::steady_clock::now();
  pool.Remove(stuck, true);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 2s);
  // The next post finds the stuck threads written off and starts a third.
  std::atomic<bool> ran2{false};
  pool.Post([&ran2](JobExecution&) { ran2 = true; });
  EXPECT_TRUE(WaitUntil([&] { return ran.load() && ran2.load(); }));
  EXPECT_EQ(destroyed.load(), 0);

  const auto shutdown_start = std::chrono::steady_clock::now();
  EXPECT_EQ(pool.Shutdown(), 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - shutdown_start, 2s);
  unfreeze.set_value();
  EXPECT_TRUE(WaitUntil([&] { return destroyed.load() == 2; }));
}

}  // namespace
}  // namespace velmora
