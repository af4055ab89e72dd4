// test-label: threading
#include "core/threading/thread_local.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/threading/thread.h"

namespace base::threading {
namespace {

// Records which values its deleters were called with, in order.
struct DeleteLog {
  std::vector<std::string> deleted;
  std::function<void(void*)> Deleter() {
    // The closure holds this log and reads the string only when it is called, so both must outlive
    // the stored value. The fixture's TearDown comes after a test's locals are gone, which is why
    // tests using the log delete their values themselves.
    return [this](void* value) { deleted.push_back(*static_cast<std::string*>(value)); };
  }
};

class ThreadLocalTest : public ::testing::Test {
 protected:
  void SetUp() override { ThreadLocal::EnsureInitializedForCurrentThread(); }
  // Also runs after tests that have already torn the store down; a repeated teardown is allowed.
  void TearDown() override { ThreadLocal::UnInitializedForCurrentThread(); }
};

TEST_F(ThreadLocalTest, SetTwiceDeletesFirstValueOnce) {
  DeleteLog log;
  std::string first = "first", second = "second";
  ThreadLocal::SetValue("k", &first, log.Deleter());
  ThreadLocal::SetValue("k", &second, log.Deleter());
  // The old value is deleted by the second SetValue itself, not put off until teardown.
  EXPECT_EQ(log.deleted, std::vector<std::string>{"first"});
  EXPECT_EQ(ThreadLocal::GetValue("k"), &second);
  ThreadLocal::UnInitializedForCurrentThread();
  // Only "second" is added here; a repeated "first" would mean the replaced value was still held.
  EXPECT_EQ(log.deleted, (std::vector<std::string>{"first", "second"}));
}

TEST_F(ThreadLocalTest, RemoveAbsentKeyCallsNoDeleter) {
  DeleteLog log;
  std::string a = "a";
  ThreadLocal::SetValue("a", &a, log.Deleter());
  EXPECT_FALSE(ThreadLocal::RemoveValue("missing"));
  // The miss must leave the other key alone, so no deleter has run yet.
  EXPECT_TRUE(log.deleted.empty());
  EXPECT_TRUE(ThreadLocal::RemoveValue("a"));
  EXPECT_EQ(log.deleted, std::vector<std::string>{"a"});
  EXPECT_EQ(ThreadLocal::GetValue("a"), nullptr);
  EXPECT_FALSE(ThreadLocal::RemoveValue("a"));
  // The size is still 1: removing the key again finds nothing and does not repeat its deleter.
  EXPECT_EQ(log.deleted.size(), 1u);
}

TEST_F(ThreadLocalTest, TeardownDeletesOnceInDescendingKeyOrder) {
  DeleteLog log;
  std::string a = "a", b = "b", c = "c";
  // Inserted as b, c, a so that the expected c, b, a matches neither insertion order nor its
  // reverse.
  ThreadLocal::SetValue("b", &b, log.Deleter());
  ThreadLocal::SetValue("c", &c, log.Deleter());
  ThreadLocal::SetValue("a", &a, log.Deleter());
  ThreadLocal::SetValue("none", &a, nullptr);  // empty deleter: never called
  ThreadLocal::UnInitializedForCurrentThread();
  EXPECT_EQ(log.deleted, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_FALSE(ThreadLocal::IsInitializedForCurrentThread());
  EXPECT_EQ(ThreadLocal::GetValue("a"), nullptr);
  ThreadLocal::UnInitializedForCurrentThread();  // second teardown: nothing left to delete
  EXPECT_EQ(log.deleted.size(), 3u);
}

TEST_F(ThreadLocalTest, DeleterTouchingThreadLocalsDoesNotReenterTeardown) {
  int inner_calls = 0;
  // These start as the opposite of what is expected, so the checks below fail if the deleter never
  // runs.
  bool saw_store = true;
  void* seen_value = &inner_calls;
  ThreadLocal::SetValue("x", &inner_calls, [&](void*) {
    // Runs in the middle of teardown, where the thread must already count as having no store. A
    // deleter that looks up another key gets null rather than a value that is about to go.
    saw_store = ThreadLocal::IsInitializedForCurrentThread();
    seen_value = ThreadLocal::GetValue("y");
    ++inner_calls;
    // The nested teardown finds no store and returns without calling this deleter again, which is
    // why the count ends at 1.
    ThreadLocal::UnInitializedForCurrentThread();
  });
  ThreadLocal::SetValue("y", &inner_calls, nullptr);
  ThreadLocal::UnInitializedForCurrentThread();
  EXPECT_EQ(inner_calls, 1);
  EXPECT_FALSE(saw_store);
  EXPECT_EQ(seen_value, nullptr);
}

TEST(ThreadLocalStoreTest, WithoutStoreReadsAnswerEmpty) {
  // Uses no fixture, so nothing has made a store; it relies on earlier tests on this thread having
  // torn theirs down.
  EXPECT_FALSE(ThreadLocal::IsInitializedForCurrentThread());
  EXPECT_EQ(ThreadLocal::GetValue("k"), nullptr);
  EXPECT_FALSE(ThreadLocal::RemoveValue("k"));
  ThreadLocal::EnsureInitializedForCurrentThread();
  // A second call on a thread that already has a store must be accepted.
  ThreadLocal::EnsureInitializedForCurrentThread();
  EXPECT_TRUE(ThreadLocal::IsInitializedForCurrentThread());
  ThreadLocal::UnInitializedForCurrentThread();
}

TEST(ThreadLocalStoreTest, SetWithoutStoreCreatesOne) {
  int value = 7;
  int deleted = 0;
  ThreadLocal::SetValue("k", &value, [&](void*) { ++deleted; });
  EXPECT_TRUE(ThreadLocal::IsInitializedForCurrentThread());
  EXPECT_EQ(ThreadLocal::GetValue("k"), &value);
  // Done inside the test because the deleter refers to the local `deleted`, which must still exist
  // when it runs.
  ThreadLocal::UnInitializedForCurrentThread();
  EXPECT_EQ(deleted, 1);
}

// Each thread sees only its own store; values with the same key on several
// threads stay apart and each is deleted on its own thread.
TEST(ThreadLocalStoreTest, StoresArePerThread) {
  ThreadLocal::EnsureInitializedForCurrentThread();
  int main_value = 0;
  // The main thread uses the same key as the workers, so a shared store would show up as a changed
  // value at the end. The value is on the stack, hence no deleter.
  ThreadLocal::SetValue("base.threading.looper_thread", &main_value, nullptr);

  // One slot per worker, so no lock is needed. The first two flags start at the failing value, so
  // a worker that never ran is noticed.
  struct PerThread {
    bool had_store_at_start = true;
    bool value_was_own = false;
    std::string deleted_on;
    std::string ran_on;
  } results[4];
  std::unique_ptr<Thread> threads[4];
  for (int i = 0; i < 4; ++i) {
    threads[i] = CreateThread(
        [](void* arg) {
          auto* r = static_cast<PerThread*>(arg);
          r->ran_on = Thread::CurrentThreadId();
          r->had_store_at_start = ThreadLocal::IsInitializedForCurrentThread();
          ThreadLocal::EnsureInitializedForCurrentThread();
          // The deleter notes the thread it runs on, to be compared with `ran_on` below.
          ThreadLocal::SetValue("base.threading.looper_thread", r,
                                [r](void*) { r->deleted_on = Thread::CurrentThreadId(); });
          r->value_was_own = ThreadLocal::GetValue("base.threading.looper_thread") == r;
          // Tears down on the worker itself, so the deleter has run there before the thread ends.
          ThreadLocal::UnInitializedForCurrentThread();
        },
        &results[i], "hb.tls");
    ASSERT_NE(threads[i], nullptr);
  }
  // Joining first makes everything the workers wrote visible to the checks that follow.
  for (auto& t : threads) ASSERT_TRUE(t->Join());
  for (const auto& r : results) {
    EXPECT_FALSE(r.had_store_at_start);
    EXPECT_TRUE(r.value_was_own);
    EXPECT_EQ(r.deleted_on, r.ran_on);
  }
  // Four workers have set and torn down this key, and the main thread's value is still in place.
  EXPECT_EQ(ThreadLocal::GetValue("base.threading.looper_thread"), &main_value);
  ThreadLocal::UnInitializedForCurrentThread();
}

}  // namespace
}  // namespace base::threading
