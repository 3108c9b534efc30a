// The second-launch rule against fake running instances on real Unix sockets: a live instance keeps
// its socket however slow it is; only a socket that refuses connections is taken over.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/single_instance.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

int listen_at(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(listen(fd, 4), 0);
  return fd;
}

bool connectable(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A running instance that takes `delay` before it reads the launch and confirms it.
struct FakeInstance {
  int fd;
  std::thread thread;
  FakeInstance(const std::string& path, std::chrono::milliseconds delay) : fd(listen_at(path)) {
    thread = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      while (recv(c, buf, sizeof buf, 0) > 0 && !memchr(buf, '\n', sizeof buf)) {
      }
      send(c, "ok", 2, MSG_NOSIGNAL);
      close(c);
    });
  }
  ~FakeInstance() {
    thread.join();
    close(fd);
  }
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-si-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string sock() const { return (dir_ / "instance.sock").string(); }
  fs::path dir_;
};

TEST_F(SingleInstanceTest, AnsweringInstanceTakesTheLaunch) {
  FakeInstance running(sock(), std::chrono::milliseconds(0));
  SingleInstance::Role role;
  EXPECT_EQ(SingleInstance::acquire(dir_.string(), {"quorvale"}, role), nullptr);
  EXPECT_EQ(role, SingleInstance::Role::Forwarded);
}

TEST_F(SingleInstanceTest, SlowInstanceIsNeverTakenOver) {
  // Stalls longer than a launch waits for its answer.
  FakeInstance running(sock(), std::chrono::seconds(kAnswerSeconds + 1));
  ino_t before = inode_of(sock());
  auto started = std::chrono::steady_clock::now();
  SingleInstance::Role role;
  EXPECT_EQ(SingleInstance::acquire(dir_.string(), {"quorvale"}, role), nullptr);
  EXPECT_EQ(role, SingleInstance::Role::Unanswered);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(kAnswerSeconds + 1));
  // The live instance's socket is the same file, still reaching it.
  EXPECT_EQ(inode_of(sock()), before);
  EXPECT_TRUE(connectable(sock()));
}

TEST_F(SingleInstanceTest, DeadOrMissingSocketIsTakenOver) {
  for (bool leftover : {true, false}) {
    if (leftover) close(listen_at(sock()));  // an ended instance left its socket file behind
    ASSERT_EQ(fs::exists(sock()), leftover);
    SingleInstance::Role role;
    auto inst = SingleInstance::acquire(dir_.string(), {"quorvale"}, role);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(role, SingleInstance::Role::Primary);
    EXPECT_TRUE(connectable(sock()));
    inst.reset();  // removes its socket
    EXPECT_FALSE(fs::exists(sock()));
  }
}

}  // namespace
