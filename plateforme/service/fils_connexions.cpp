/*
 * Hands each accepted connection to a pooled thread through enqueue, while the threads loop in
 * boucle taking tasks until shutdown. occupes_ counts queued and running tasks against max_. At
 * the cap, enqueue blocks the accepting thread and asks Occupation::faire_place, over the
 * connections each Inscription registers, to make one give its thread up.
 */
#include "fils_connexions.hpp"

#include <algorithm>
#include <system_error>

namespace service {

Occupation::Inscription::Inscription(Occupation& occupation, Flux& flux) : occupation_(occupation), flux_(flux) {
  std::lock_guard verrou(occupation_.m_);
  occupation_.connexions_.push_back(&flux_);
}

Occupation::Inscription::~Inscription() {
  std::lock_guard verrou(occupation_.m_);
  auto& c = occupation_.connexions_;
  // Only this object's constructor adds the Flux, so find meets it; order is not kept, so it is
  // swapped to the back and popped.
  const auto i = std::find(c.begin(), c.end(), &flux_);
  std::iter_swap(i, c.end() - 1);
  c.pop_back();
}

bool Occupation::faire_place(Instant maintenant, Instant& reessayer) {
  std::lock_guard verrou(m_);
  Flux* inactive = nullptr;
  Flux* en_attente = nullptr;
  Flux::EtatAttente plus_inactive, plus_en_attente;
  // A connection waiting for nothing, being worked for, is never picked.
  for (Flux* f : connexions_) {
    // Its thread is on its way: the new connection takes it.
    if (f->cedee()) return true;
    const Flux::EtatAttente e = f->attente();
    if (e.attente == Flux::Attente::Requete && (!inactive || e.depuis < plus_inactive.depuis)) {
      inactive = f;
      plus_inactive = e;
    } else if (e.attente == Flux::Attente::Client && (!en_attente || e.depuis < plus_en_attente.depuis)) {
      en_attente = f;
      plus_en_attente = e;
    }
  }
  if (inactive) {
    inactive->ceder();
    return true;
  }
  if (en_attente && maintenant - plus_en_attente.depuis >= repit) {
    en_attente->ceder();
    return true;
  }
  // Until then, a connection that waits on its client now may have waited long enough.
  reessayer = (en_attente ? plus_en_attente.depuis : maintenant) + repit;
  return false;
}

void FilsDeConnexions::enqueue(std::function<void()> tache) {
  std::unique_lock verrou(m_);
  if (occupes_ >= max_) {
    occupation_.place_demandee = true;
    const auto libre = [&] { return occupes_ < max_; };
    while (!libre()) {
      Instant reessayer;
      if (occupation_.faire_place(std::chrono::steady_clock::now(), reessayer)) {
        // A connection is leaving: its task's end in boucle notifies place_.
        place_.wait(verrou, libre);
      } else {
        place_.wait_until(verrou, reessayer, libre);
      }
    }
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
    // Run without the lock so the pool's threads can still take and finish tasks.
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
    // Joined outside the lock: each thread needs m_ to see fin_ and return.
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
    // Tasks still queued at the end are run before the thread returns.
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
