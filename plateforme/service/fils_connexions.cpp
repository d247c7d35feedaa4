#include "fils_connexions.hpp"

#include <system_error>

namespace service {

void FilsDeConnexions::enqueue(std::function<void()> tache) {
  std::unique_lock verrou(m_);
  if (occupes_ >= max_) {
    occupation_.place_demandee = true;
    place_.wait(verrou, [&] { return occupes_ < max_; });
    occupation_.place_demandee = false;
  }
  ++occupes_;
  taches_.push_back(std::move(tache));
  if (taches_.size() <= libres_) {
    travail_.notify_one();
    return;
  }
  try {
    fils_.emplace_back([this] { boucle(); });
  } catch (const std::system_error&) {
    // No thread to be had: this connection is served here, and the
    // accepting waits meanwhile.
    std::function<void()> ici = std::move(taches_.back());
    taches_.pop_back();
    verrou.unlock();
    ici();
    verrou.lock();
    --occupes_;
  }
}

void FilsDeConnexions::shutdown() {
  std::vector<std::thread> fils;
  {
    std::lock_guard verrou(m_);
    fin_ = true;
    fils.swap(fils_);
  }
  travail_.notify_all();
  for (auto& f : fils) f.join();
}

void FilsDeConnexions::boucle() {
  std::unique_lock verrou(m_);
  for (;;) {
    ++libres_;
    travail_.wait(verrou, [&] { return !taches_.empty() || fin_; });
    --libres_;
    if (taches_.empty()) return;
    std::function<void()> tache = std::move(taches_.front());
    taches_.pop_front();
    verrou.unlock();
    tache();  // serving a connection catches everything itself
    verrou.lock();
    --occupes_;
    place_.notify_one();
  }
}

}  // namespace service
