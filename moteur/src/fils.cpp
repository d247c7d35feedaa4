#include "fils.hpp"

#include <atomic>
#include <thread>

#include "systeme.hpp"

namespace fils {
namespace {
std::atomic<int> refus{0};
}

bool lancer(const std::string& nom, std::function<void()> corps) {
  if (refus.load() > 0 && refus.fetch_sub(1) > 0) return false;
  try {
    std::thread t([nom, corps = std::move(corps)]() mutable {
      systeme::nommer_fil(nom);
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
