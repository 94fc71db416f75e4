// The database connection pool: a take that finds every connection out waits, and how long it waited is told.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "server/store/pool.h"

namespace brawl::store {
namespace {

struct Conn {
  int id = 0;
};

TEST(ConnectionPool, ATakeThatWaitsForAConnectionHandedBackIsToldOnceAndOthersAreNot) {
  std::vector<double> waits;  // only the waiting thread reports, and it is joined before the reads
  int opened = 0;
  ConnectionPool<Conn> pool(
      1, [&] { return std::make_unique<Conn>(Conn{++opened}); }, {}, [&](double s) { waits.push_back(s); });
  auto held = pool.take();  // a new connection: no wait
  pool.give_back(std::move(held));
  held = pool.take();  // the idle one: no wait
  EXPECT_TRUE(waits.empty());

  std::unique_ptr<Conn> got;
  std::thread waiter([&] { got = pool.take(); });
  // Bounded poll until the other thread waits; the connection goes back only then.
  for (int k = 0; k < 2000 && pool.waiting() == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(pool.waiting(), 1);
  pool.give_back(std::move(held));
  waiter.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, 1) << "the one connection, handed on";
  EXPECT_EQ(pool.waiting(), 0);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_GT(waits[0], 0);
  EXPECT_EQ(opened, 1);
}

TEST(ConnectionPool, AWaiterWhoseSlotFreesOpensAFreshConnectionAndIsToldItWaited) {
  std::vector<double> waits;
  int opened = 0;
  ConnectionPool<Conn> pool(
      1, [&] { return std::make_unique<Conn>(Conn{++opened}); }, {}, [&](double s) { waits.push_back(s); });
  auto held = pool.take();
  std::unique_ptr<Conn> got;
  std::thread waiter([&] { got = pool.take(); });
  for (int k = 0; k < 2000 && pool.waiting() == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(pool.waiting(), 1);
  pool.give_back(nullptr);  // a broken connection is dropped: its slot opens a new one for the waiter
  waiter.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, 2);
  EXPECT_EQ(waits.size(), 1u);
}

}  // namespace
}  // namespace brawl::store
