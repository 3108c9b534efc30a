#pragma once
// One running instance per user: a later launch hands its arguments to the running one over a
// Unix socket in the runtime directory and ends. Works without a session bus.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class SingleInstance {
 public:
  using SecondLaunch = std::function<void(std::vector<std::string> argv, std::string cwd)>;

  enum class Role { Primary, Forwarded, Unavailable };
  // Tries to hand `argv` to a running instance; when none answers, becomes the primary.
  static std::unique_ptr<SingleInstance> acquire(const std::string& socket_dir, const std::vector<std::string>& argv,
                                                 Role& role);
  ~SingleInstance();
  // Starts accepting second launches on the default main context.
  void listen(SecondLaunch on_second_launch);

  struct Impl;

 private:
  SingleInstance() = default;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv
