#pragma once
// One running instance per user: a later launch hands its arguments to the running one over a
// Unix socket in the runtime directory and ends. Works without a session bus.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// How long a second launch waits for the running instance to confirm the hand-over.
inline constexpr int kAnswerSeconds = 5;

class SingleInstance {
 public:
  using SecondLaunch = std::function<void(std::vector<std::string> argv, std::string cwd)>;

  // Unanswered: a running instance accepted the launch but did not confirm it in time; this launch
  // must end without taking over.
  enum class Role { Primary, Forwarded, Unanswered, Unavailable };
  // Tries to hand `argv` to a running instance; when there is none (its socket refuses
  // connections or is missing), becomes the primary.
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
