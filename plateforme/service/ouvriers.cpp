#include "ouvriers.hpp"

#include <system_error>

namespace service {

std::size_t Ouvriers::demarrer(std::size_t nombre) {
  std::lock_guard verrou(m_);
  fin_ = false;
  while (fils_.size() < nombre) {
    try {
      fils_.emplace_back([this] { boucle(); });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the service runs with those it has
    }
  }
  return fils_.size();
}

void Ouvriers::confier(std::function<void()> tache) {
  {
    std::lock_guard verrou(m_);
    if (!fils_.empty()) {
      taches_.push_back(std::move(tache));
      travail_.notify_one();
      return;
    }
  }
  tache();
}

void Ouvriers::arreter() {
  std::vector<std::thread> fils;
  {
    std::lock_guard verrou(m_);
    fin_ = true;
    fils.swap(fils_);
  }
  travail_.notify_all();
  for (auto& f : fils) f.join();
}

void Ouvriers::boucle() {
  std::unique_lock verrou(m_);
  for (;;) {
    travail_.wait(verrou, [&] { return !taches_.empty() || fin_; });
    if (taches_.empty()) return;
    std::function<void()> tache = std::move(taches_.front());
    taches_.pop_front();
    verrou.unlock();
    tache();  // a task catches everything itself
    verrou.lock();
  }
}

}  // namespace service
