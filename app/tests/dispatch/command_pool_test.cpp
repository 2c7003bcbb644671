// The pool the command calls run on: a job that finds every thread busy gets
// a new one at once, up to the pool's most; threads above the kept number
// end once idle; the pool joins every thread, started or ended, on its way out.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/thread_pool.hpp"

namespace zevrol::app {
namespace {

using namespace std::chrono_literals;

// Jobs that stay running until released, counting how many have started.
class Gate {
 public:
  std::function<void()> job() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      ++finished_;
      changed_.notify_all();
    };
  }
  bool wait_started(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return started_ >= count; });
  }
  bool wait_finished(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return finished_ >= count; });
  }
  int started() {
    const std::lock_guard lock(mutex_);
    return started_;
  }
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  int finished_ = 0;
  bool open_ = false;
};

// Polls the pool (nothing to wait on): true once it has `count` threads.
bool comes_to(const ThreadPool& pool, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (pool.thread_count() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(CommandPool, EveryBlockedJobHoldsOnlyItsOwnThread) {
  Gate gate;
  ThreadPool pool(PoolSize{.kept = 2, .most = 32, .idle = 1ms}, "test-pool");
  EXPECT_EQ(pool.thread_count(), 2u);
  for (int i = 0; i < 16; ++i) pool.post(gate.job());
  ASSERT_TRUE(gate.wait_started(16));

  // One more job runs while the sixteen still wait.
  std::mutex mutex;
  std::condition_variable ran_cv;
  bool ran = false;
  std::size_t threads_while_running = 0;
  pool.post([&] {
    // Counted from inside: once it returns, its thread may end at once.
    const std::size_t threads = pool.thread_count();
    const std::lock_guard lock(mutex);
    threads_while_running = threads;
    ran = true;
    ran_cv.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ran_cv.wait_for(lock, 30s, [&] { return ran; }));
  }
  EXPECT_GE(threads_while_running, 17u);

  gate.open();
  ASSERT_TRUE(gate.wait_finished(16));
  EXPECT_TRUE(comes_to(pool, 2u)) << "idle threads above the kept two end";
  // Ended threads are joined by the next post; the pool still takes jobs.
  Gate again;
  pool.post(again.job());
  ASSERT_TRUE(again.wait_started(1));
  again.open();
  ASSERT_TRUE(again.wait_finished(1));
}

TEST(CommandPool, PastItsMostJobsQueueAndAllRun) {
  struct Case {
    PoolSize size;
    int jobs;
    int running_at_once;
  };
  const Case cases[] = {
      {{.kept = 1, .most = 4}, 7, 4}, {{.kept = 3, .most = 3}, 5, 3},  // a fixed pool
  };
  for (const Case& c : cases) {
    Gate gate;
    {
      ThreadPool pool(c.size, "test-pool");
      for (int i = 0; i < c.jobs; ++i) pool.post(gate.job());
      ASSERT_TRUE(gate.wait_started(c.running_at_once));
      EXPECT_EQ(pool.thread_count(), c.size.most);
      EXPECT_EQ(gate.started(), c.running_at_once);
      gate.open();
    }  // the pool runs what is queued, then joins
    EXPECT_TRUE(gate.wait_finished(c.jobs));
  }
}

}  // namespace
}  // namespace zevrol::app
