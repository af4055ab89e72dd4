// Save and PickOrCreate from the io and worker loopers while another thread
// runs ReleaseAll and CheckExpired: the pool stays consistent and every
// connection it drops ends on its own looper.
// test-label: threading

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/net/http_connection_pool.h"
#include "core/threading/looper_thread.h"
#include "tests/core/net/connection_test_support.h"
#include "tests/core/net/pool_test_support.h"
#include "tests/support/wait.h"

namespace base::net {
namespace {

using base::threading::Looper;
using base::threading::LooperThread;

struct Tracked {
  std::shared_ptr<std::thread::id> destroyed_on = std::make_shared<std::thread::id>();
  std::thread::id expected;
};

TEST(HttpConnectionPoolRaceTest, EveryDroppedConnectionEndsOnItsLooper) {
  LooperThread::InitializeLoopers("poolrace");
  HttpConnectionPool* pool = HttpConnectionPool::SharedInstance();
  hbtest::RecordingConnectionDelegate delegate;
  std::vector<Tracked> tracked_io, tracked_worker;
  std::atomic<bool> stop{false};
  std::thread sweeper([&] {
    while (!stop.load()) {
      pool->ReleaseAll();
      pool->CheckExpired();
      std::this_thread::yield();
    }
  });

  auto run = [&](const std::shared_ptr<Looper>& looper, std::vector<Tracked>* tracked) {
    hbtest::Gate done;
    looper->PostRunnable(
        [&, looper, tracked] {
          const std::thread::id here = std::this_thread::get_id();
          std::unique_ptr<URL> url = URL::From("http://race.test/");
          for (int i = 0; i < 300; ++i) {
            auto connection = std::make_shared<hbtest::FakePoolConnection>("race.test");
            Tracked t;
            t.expected = here;
            connection->destroyed_on = t.destroyed_on;
            tracked->push_back(t);
            pool->Save(PoolConnectionKey("http", "race.test", 80, looper), std::move(connection));
            bool needs_connect = false;
            std::shared_ptr<Connection> picked =
                pool->PickOrCreate(url.get(), &delegate, nullptr, needs_connect);
            picked.reset();  // the caller's drop, on this looper
          }
          done.Open();
        },
        0);
    return done.Wait();
  };
  std::thread on_worker([&] { EXPECT_TRUE(run(LooperThread::WorkerLooper(), &tracked_worker)); });
  EXPECT_TRUE(run(LooperThread::IOLooper(), &tracked_io));
  on_worker.join();
  stop.store(true);
  sweeper.join();
  pool->ReleaseAll();
  LooperThread::UnInitializeLoopers();  // runs what was handed to the loopers

  for (const auto* list : {&tracked_io, &tracked_worker}) {
    for (const Tracked& t : *list) EXPECT_EQ(*t.destroyed_on, t.expected);
  }
  EXPECT_EQ(pool->size(), 0u);
}

}  // namespace
}  // namespace base::net
