#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "webext/chunk_pool.h"

namespace qv::webext {
namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// Memory that counts what the pool asks of the system and what it hands back.
std::atomic<std::size_t> g_mapped{0};
std::atomic<std::size_t> g_unmapped{0};
std::atomic<std::size_t> g_live_bytes{0};

constexpr BlockMemory kCounted{
    [](std::size_t size) -> void* {
      ++g_mapped;
      g_live_bytes += size;
      return std::malloc(size);
    },
    [](void* data, std::size_t size) {
      ++g_unmapped;
      g_live_bytes -= size;
      std::free(data);
    },
};

void reset_counts() {
  g_mapped = 0;
  g_unmapped = 0;
  g_live_bytes = 0;
}

class ChunkPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_counts(); }
};

TEST_F(ChunkPoolTest, BlockFitsTheChunkWithinTwiceItsSize) {
  ChunkPool pool(MiB, 4 * MiB, kCounted);
  struct Case {
    std::size_t chunk;
    std::size_t block;  // 0: refused
  };
  const Case cases[] = {
      {0, 0},
      {1, ChunkPool::kMinBlock},
      {ChunkPool::kMinBlock, ChunkPool::kMinBlock},
      {ChunkPool::kMinBlock + 1, 2 * ChunkPool::kMinBlock},
      {300 * KiB, 512 * KiB},
      {MiB - 1, MiB},
      {MiB, MiB},
      {MiB + 1, 0},
  };
  for (const Case& c : cases) {
    ChunkPool::BlockPtr b = pool.take(c.chunk);
    if (c.block == 0) {
      EXPECT_EQ(b, nullptr) << c.chunk;
      continue;
    }
    ASSERT_NE(b, nullptr) << c.chunk;
    EXPECT_EQ(b->capacity(), c.block) << c.chunk;
    std::memset(b->data(), 0xab, b->capacity());  // the whole block is usable
  }
  EXPECT_EQ(g_live_bytes, 0u);  // every block went back to the system with its owner
}

TEST_F(ChunkPoolTest, GivenBackBlockServesTheNextChunkOfItsSize) {
  ChunkPool pool(MiB, 4 * MiB, kCounted);
  ChunkPool::BlockPtr a = pool.take(MiB);
  ChunkPool::BlockPtr small = pool.take(100 * KiB);
  std::uint8_t* a_data = a->data();
  std::uint8_t* small_data = small->data();
  pool.give_back(std::move(a));
  pool.give_back(std::move(small));
  EXPECT_EQ(pool.idle_bytes(), MiB + 128 * KiB);

  ChunkPool::BlockPtr again = pool.take(700 * KiB);  // same block size as a megabyte
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->data(), a_data);
  ChunkPool::BlockPtr other = pool.take(200 * KiB);  // no idle block of this size
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->data(), small_data);
  EXPECT_EQ(g_mapped, 3u);
  EXPECT_EQ(pool.idle_bytes(), 128 * KiB);
  EXPECT_EQ(g_unmapped, 0u);
}

TEST_F(ChunkPoolTest, IdleBlocksPastTheCapGoBackToTheSystem) {
  struct Case {
    std::size_t cap;
    std::size_t given_back;  // megabyte blocks
    std::size_t kept;
  };
  const Case cases[] = {
      {0, 3, 0},
      {MiB - 1, 2, 0},
      {MiB, 2, 1},
      {2 * MiB + MiB / 2, 4, 2},
      {8 * MiB, 4, 4},
  };
  for (const Case& c : cases) {
    reset_counts();
    {
      ChunkPool pool(MiB, c.cap, kCounted);
      std::vector<ChunkPool::BlockPtr> held;
      for (std::size_t i = 0; i < c.given_back; ++i) held.push_back(pool.take(MiB));
      for (auto& b : held) pool.give_back(std::move(b));
      EXPECT_EQ(pool.idle_bytes(), c.kept * MiB) << c.cap;
      EXPECT_EQ(g_unmapped, c.given_back - c.kept) << c.cap;
      EXPECT_EQ(g_live_bytes, c.kept * MiB) << c.cap;

      // The kept ones serve the next chunks; only the rest are fresh.
      for (std::size_t i = 0; i < c.given_back; ++i) held[i] = pool.take(MiB);
      EXPECT_EQ(g_mapped, 2 * c.given_back - c.kept) << c.cap;
      EXPECT_EQ(pool.idle_bytes(), 0u) << c.cap;
    }
    EXPECT_EQ(g_live_bytes, 0u) << c.cap;
  }
}

// Blocks go back from whichever thread the engine lets a buffer go on: no block is ever held by two
// owners at once and the cap holds throughout.
TEST_F(ChunkPoolTest, BlocksTakenAndGivenBackFromManyThreadsNeverShared) {
  constexpr std::size_t kCap = 3 * MiB;
  ChunkPool pool(MiB, kCap, kCounted);
  std::atomic<bool> shared{false};
  std::atomic<bool> over_cap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const auto tag = static_cast<std::uint8_t>(t + 1);
      std::vector<ChunkPool::BlockPtr> held;
      for (int i = 0; i < 400; ++i) {
        std::size_t size = ChunkPool::kMinBlock << ((i + t) % 5);
        ChunkPool::BlockPtr b = pool.take(size);
        if (!b) continue;
        std::memset(b->data(), tag, size);
        held.push_back(std::move(b));
        if (held.size() < 3) continue;
        for (auto& h : held) {
          std::uint8_t* d = h->data();
          if (d[0] != tag || d[h->capacity() - 1] != tag) shared = true;
          pool.give_back(std::move(h));
        }
        held.clear();
        if (pool.idle_bytes() > kCap) over_cap = true;
      }
      for (auto& h : held) pool.give_back(std::move(h));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(shared);
  EXPECT_FALSE(over_cap);
  EXPECT_LE(pool.idle_bytes(), kCap);
  EXPECT_EQ(g_live_bytes, pool.idle_bytes());  // nothing lost on the way
}

}  // namespace
}  // namespace qv::webext
