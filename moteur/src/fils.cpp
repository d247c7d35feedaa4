#include "fils.hpp"

#include <pthread.h>

#include <atomic>
#include <thread>

namespace fils {
namespace {
std::atomic<int> refus{0};
}

bool lancer(const std::string& nom, std::function<void()> corps) {
  if (refus.load() > 0 && refus.fetch_sub(1) > 0) return false;
  try {
    std::thread t([nom, corps = std::move(corps)]() mutable {
      const std::string court = nom.substr(0, 15);
      pthread_setname_np(pthread_self(), court.c_str());
      try {
        corps();
      } catch (...) {
        // A worker reports through its shared state; an escaped exception is dropped.
      }
    });
    t.detach();
    return true;
  } catch (...) {
    return false;
  }
}

void refuser_demarrages_pour_tests(int n) { refus.store(n); }

}  // namespace fils
