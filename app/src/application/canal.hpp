// The one-byte channel from the menu-bar item and its menu to the interface
// thread: 0 shows the large window, 1 shows or hides the compact window,
// 2 quits. Any thread may send; the interface thread drains it each frame.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace app {

enum class CodeBarre : std::uint8_t { Ouvrir = 0, Compact = 1, Quitter = 2 };

class Canal {
 public:
  void envoyer(std::uint8_t code) {
    std::lock_guard verrou(mutex_);
    codes_.push_back(code);
  }
  // The oldest code not yet taken, or none.
  std::optional<std::uint8_t> recevoir() {
    std::lock_guard verrou(mutex_);
    if (codes_.empty()) return std::nullopt;
    const std::uint8_t code = codes_.front();
    codes_.pop_front();
    return code;
  }

 private:
  std::mutex mutex_;
  std::deque<std::uint8_t> codes_;
};

// Both ends hold the same channel; the sender also wakes the window (its caller's job).
using Emetteur = std::shared_ptr<Canal>;
using Recepteur = std::shared_ptr<Canal>;

}  // namespace app
