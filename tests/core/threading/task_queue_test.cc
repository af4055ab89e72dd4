/*
 * Checks that queued tasks come back by due time and then by id, however they were pushed, removed
 * or stored. Each push names an id, a due time and a current time chosen by the test, so no real
 * clock is involved. Draining is a loop over PopDueBefore, which hands out one task per call and
 * answers false when nothing is due before the limit. Most tests then run the popped task, which
 * appends its tag to a vector, and compare that vector with the expected order. The last test
 * keeps an ordered map in step with the queue and compares the two after every operation.
 */
#include "core/threading/task_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace base::threading {
namespace {

// A task that reports its tag when run.
QueuedTask Tagged(std::vector<int>* ran, int tag) {
  // The pointer is captured, so the vector has to be alive whenever the task is run.
  return QueuedTask(std::function<void()>([ran, tag] { ran->push_back(tag); }));
}

// `now` decides where a task is kept (due by then and in order: the ring;
// otherwise the heap); the order out must not depend on it.
TEST(TaskQueueTest, DueTimeThenIdOrder) {
  TaskQueue queue;
  std::vector<int> ran;
  // With `now` at 10, tasks 1 and 3 are not yet due and go to the heap, while 2 and 4 can use the
  // ring. Task 5 is due but earlier than task 2, so it is out of order and goes to the heap as
  // well.
  queue.Push(1, 50, 10, Tagged(&ran, 1));
  queue.Push(2, 10, 10, Tagged(&ran, 2));
  queue.Push(3, 50, 10, Tagged(&ran, 3));
  queue.Push(4, 10, 10, Tagged(&ran, 4));
  queue.Push(5, -5, 10, Tagged(&ran, 5));
  EXPECT_EQ(queue.FrontDue(), -5);
  uint64_t id;
  QueuedTask task;
  EXPECT_FALSE(queue.PopDueBefore(-5, &id, &task));  // strictly earlier only
  while (queue.PopDueBefore(51, &id, &task)) task.Run();
  // Task 5 at -5, then 2 and 4 at 10, then 1 and 3 at 50. The limit was 51 because a task due
  // exactly at the limit stays queued.
  EXPECT_EQ(ran, (std::vector<int>{5, 2, 4, 1, 3}));
  EXPECT_TRUE(queue.empty());
}

TEST(TaskQueueTest, RemovingTheFrontUncoversTheNextDueTime) {
  TaskQueue queue;
  std::vector<int> ran;
  queue.Push(1, 10, 10, Tagged(&ran, 1));
  queue.Push(2, 20, 10, Tagged(&ran, 2));
  QueuedTask removed;
  EXPECT_TRUE(queue.Remove(1, &removed));
  EXPECT_FALSE(queue.Remove(1, &removed));
  EXPECT_FALSE(queue.Remove(0, &removed));
  EXPECT_EQ(queue.FrontDue(), 20);
  EXPECT_TRUE(queue.Remove(2, &removed));
  EXPECT_TRUE(queue.empty());
}

TEST(TaskQueueTest, TakeAllEmptiesAndAcceptsNewTasks) {
  TaskQueue queue;
  std::vector<int> ran;
  // Due times fall from 99 to 90 around a `now` of 95, so some tasks are in the future and others
  // are due but out of order.
  for (uint64_t id = 1; id <= 10; ++id)
    queue.Push(id, 100 - static_cast<int64_t>(id), 95, Tagged(&ran, 0));
  QueuedTask removed;
  queue.Remove(4, &removed);
  std::vector<QueuedTask> all;
  queue.TakeAll(&all);
  EXPECT_EQ(all.size(), 9u);
  EXPECT_TRUE(queue.empty());
  queue.Push(11, 1, 0, Tagged(&ran, 11));
  EXPECT_EQ(queue.FrontDue(), 1);
}

TEST(TaskQueueTest, ManyRemovalsKeepTheRestInOrder) {
  TaskQueue queue;
  std::vector<int> ran;
  // Due times cycle through 994 to 1000 while `now` alternates between 998 and 997, which mixes
  // ties, early and late tasks.
  for (int i = 1; i <= 300; ++i)
    queue.Push(static_cast<uint64_t>(i), 1000 - i % 7, 997 + i % 2, Tagged(&ran, i));
  QueuedTask removed;
  for (int i = 1; i <= 300; ++i) {
    // Keeps the multiples of 5: 240 removals leave 60 tasks.
    if (i % 5 != 0) {
      ASSERT_TRUE(queue.Remove(static_cast<uint64_t>(i), &removed));
    }
  }
  uint64_t id;
  QueuedTask task;
  while (queue.PopDueBefore(2000, &id, &task)) task.Run();
  std::vector<int> expected;
  // Builds the order by brute force, due time outside and id inside. The first one out is 20,
  // since 20 % 7 is 6 and gives 994.
  for (int due = 994; due <= 1000; ++due) {
    for (int i = 5; i <= 300; i += 5) {
      if (1000 - i % 7 == due) expected.push_back(i);
    }
  }
  EXPECT_EQ(ran, expected);
}

TEST(TaskQueueTest, EmptiedAfterABurstStillWorks) {
  TaskQueue queue;
  std::vector<int> ran;
  uint64_t id = 0;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 10000; ++i) {
      ++id;
      // Every second task gets a `now` 5 before its due time, so tasks already due alternate with
      // tasks still ahead.
      queue.Push(id, static_cast<int64_t>(id), static_cast<int64_t>(id) + (i % 2) * -5,
                 QueuedTask());
    }
    uint64_t popped;
    uint64_t previous = 0;
    QueuedTask task;
    while (queue.PopDueBefore(INT64_MAX, &popped, &task)) {
      // Due time equals id here, so ids must rise strictly; they also run on across rounds.
      ASSERT_GT(popped, previous);
      previous = popped;
    }
    EXPECT_EQ(previous, id);
    EXPECT_TRUE(queue.empty());
  }
  // The second task has the higher id but the earlier due time, so it must overtake the first.
  queue.Push(id + 1, 5, 5, Tagged(&ran, 1));
  queue.Push(id + 2, 3, 5, Tagged(&ran, 2));
  uint64_t popped;
  QueuedTask task;
  while (queue.PopDueBefore(10, &popped, &task)) task.Run();
  EXPECT_EQ(ran, (std::vector<int>{2, 1}));
}

// Random pushes, removals and pops against an ordered map of {due, id}.
TEST(TaskQueueTest, MatchesAnOrderedMapUnderRandomUse) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  TaskQueue queue;
  // The pair key sorts just as the queue should. `due_of` finds the due time for an id, which is
  // needed to build that key when removing.
  std::map<std::pair<int64_t, uint64_t>, int> model;
  std::map<uint64_t, int64_t> due_of;
  std::vector<int> ran;
  uint64_t next_id = 1;
  int64_t now = 0;
  for (int round = 0; round < 200000; ++round) {
    switch (random() % 8) {
      case 0:
      case 1:
      case 2: {
        // From 500 before `now` to 499 after it, so both late and future tasks occur.
        int64_t due = now + static_cast<int64_t>(random() % 1000) - 500;
        uint64_t id = next_id++;
        queue.Push(id, due, now, Tagged(&ran, static_cast<int>(id)));
        model[{due, id}] = static_cast<int>(id);
        due_of[id] = due;
        break;
      }
      case 3:
      case 4: {  // remove a random id (case 3) or a queued one (case 4)
        // The range includes `next_id` itself, an id not yet given out, as well as ids already
        // popped or removed.
        uint64_t id = 1 + random() % next_id;
        if (round % 8 == 4 || random() % 2 == 0) {
          auto it = due_of.lower_bound(id);
          if (it != due_of.end()) id = it->first;
        }
        QueuedTask removed;
        bool queued = due_of.count(id) != 0;
        ASSERT_EQ(queue.Remove(id, &removed), queued) << id;
        if (queued) {
          model.erase({due_of[id], id});
          due_of.erase(id);
        }
        break;
      }
      default: {
        now += static_cast<int64_t>(random() % 50);
        uint64_t id;
        QueuedTask task;
        while (queue.PopDueBefore(now, &id, &task)) {
          ASSERT_FALSE(model.empty());
          ASSERT_EQ(id, model.begin()->first.second);
          ASSERT_LT(model.begin()->first.first, now);
          model.erase(model.begin());
          due_of.erase(id);
        }
        // Checks the other direction: the loop must not have stopped while something earlier than
        // `now` was still queued.
        ASSERT_TRUE(model.empty() || model.begin()->first.first >= now);
      }
    }
    ASSERT_EQ(queue.empty(), model.empty());
    if (!model.empty()) {
      ASSERT_EQ(queue.FrontDue(), model.begin()->first.first);
    }
  }
}

}  // namespace
}  // namespace base::threading
