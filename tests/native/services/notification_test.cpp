#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "services/notification.h"

namespace qv {
namespace {

TEST(Notification, FailsQuietlyWithoutANotificationService) {
  // A session bus address that leads nowhere: no daemon can answer.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-test-bus", 1);
  auto start = std::chrono::steady_clock::now();
  auto err = post_notification("Reminder", "Water the plants");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(err.has_value());
  EXPECT_FALSE(err->empty());
  EXPECT_LT(took, std::chrono::seconds(5));
  // A second call after the failure behaves the same.
  EXPECT_TRUE(post_notification("Again", "").has_value());
}

}  // namespace
}  // namespace qv
