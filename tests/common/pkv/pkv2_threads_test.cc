// test-label: threading
// Format-2 stores opened on several threads at once: the first ones of the
// process build the shared key-record template together, and every store's
// records come out whole.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/pkv/flatbuffers.h"
#include "common/pkv/pkv.h"
#include "tests/support/temp_dir.h"

namespace base::pkv {
namespace {

constexpr int kThreads = 8;
constexpr int kKeys = 200;

TEST(PKV2ThreadsTest, StoresOpenedTogetherShareOneTemplate) {
  hbtest::TempDir dir;
  std::atomic<int> waiting{kThreads};
  std::vector<int> wrong(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string path = dir.File("store" + std::to_string(t));
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      {
        std::unique_ptr<PKV> store =
            PKV::Create(path, PKVVersionConfig::ClearIncompatibleVersionData(2));
        for (int i = 0; i < kKeys; ++i) store->SetInt32("k" + std::to_string(i), i * t);
      }
      std::unique_ptr<PKV> reopened =
          PKV::Create(path, PKVVersionConfig::ClearIncompatibleVersionData(2));
      int count = reopened->GetKeyCount() == kKeys ? 0 : 1000;
      for (int i = 0; i < kKeys; ++i) {
        if (reopened->GetInt32("k" + std::to_string(i), -1) != i * t) ++count;
      }
      wrong[static_cast<size_t>(t)] = count;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << t;
  EXPECT_EQ(fb::PKeyTemplate()[26], 7) << "the template's type code";
}

}  // namespace
}  // namespace base::pkv
