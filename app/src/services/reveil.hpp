// How code off the interface thread asks the window for another frame. The
// workers never touch the toolkit: they ask here, and the window's loop reads
// the earliest instant asked for before it waits for events again.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace reveil {

class Reveil {
 public:
  using Horloge = std::chrono::steady_clock;

  // `reveiller` breaks the loop's wait at once (glfwPostEmptyEvent in the
  // application); it must be callable from any thread. None: nothing to break.
  explicit Reveil(std::function<void()> reveiller = {});

  // A frame as soon as possible; callable from any thread. Once disarmed,
  // only the instant is noted: nothing waits for it any more.
  void demander();
  // A frame after the delay at the latest; the earliest request wins.
  void demander_dans(std::chrono::milliseconds delai);

  // The earliest instant asked for since the last call, or none; the request is taken.
  std::optional<Horloge::time_point> prendre_echeance();

  // The loop has ended: `reveiller` is never called again. Returns once a
  // call under way has finished, so that the window system it reaches can go.
  void desarmer();

 private:
  void avancer(Horloge::rep instant);

  static constexpr Horloge::rep aucune = Horloge::duration::max().count();
  std::atomic<Horloge::rep> echeance_{aucune};
  std::mutex verrou_;
  std::function<void()> reveiller_;  // under verrou_; none once disarmed
};

// The handle given to workers; none means that nobody is to be woken.
using Poignee = std::shared_ptr<Reveil>;

}  // namespace reveil
