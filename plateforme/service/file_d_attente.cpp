#include "file_d_attente.hpp"

#include <poll.h>

#include <algorithm>

namespace service {
namespace {

using Horloge = std::chrono::steady_clock;

}  // namespace

struct FileDAttente::Tour {
  FileDAttente* file = nullptr;
  Instant limite{};  // of its request's wait
  int fd = -1;       // its request's socket
  // Under the queue's lock; set by its own thread only.
  bool en_ligne = true;  // may still take a place
  std::list<Tour*>::iterator dans_ligne{};
  bool passe = false;    // past its step, or gave it up
  bool renvoye = false;  // its limit passed before a place came
  bool parti = false;    // its client left before its place came
};

thread_local FileDAttente::Tour* FileDAttente::tour_courant_ = nullptr;

bool client_parti(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

FileDAttente::FileDAttente(const Reglages& reglages)
    : reglages_(reglages),
      places_(std::max<std::size_t>(1, reglages.places)),
      places_libres_(places_),
      duree_etape_(reglages.duree_etape) {}

void FileDAttente::borner(std::size_t ouvriers, std::size_t connexions) {
  std::lock_guard verrou(m_);
  ouvriers_ = ouvriers;
  plafond_ = std::max<std::size_t>(1, connexions / 4);
  plancher_ = std::min(reglages_.file, plafond_);
}

bool FileDAttente::admise(std::size_t rang, std::size_t plancher, std::size_t plafond, std::size_t places,
                          std::chrono::nanoseconds duree, std::chrono::nanoseconds visee) {
  if (rang == 0 || rang <= plancher) return true;
  if (rang > plafond) return false;
  // The places free one every duree / places, one after another: the
  // `rang`-th waiting gets one after rang of those.
  return duree * static_cast<std::int64_t>(rang) <= visee * static_cast<std::int64_t>(std::max<std::size_t>(1, places));
}

bool FileDAttente::mettre(Demande& d) {
  std::lock_guard verrou(m_);
  // The idle workers take the first ones waiting at once. Past them, a
  // request waits for a busy worker, and for its place behind every
  // request not past its step, queued or on a worker: its rank is the
  // longer of those two lines beyond what frees at once.
  const std::size_t libres = ouvriers_ > occupes_ ? ouvriers_ - occupes_ : 0;
  const std::size_t arrivee = file_.size() + 1;
  std::size_t rang = 0;
  if (arrivee > libres) {
    const std::size_t pour_une_place = arrivee + occupes_ - passes_;
    rang = std::max(arrivee - libres, pour_une_place > places_ ? pour_une_place - places_ : 0);
  }
  // As many steps run at once as there are places, or workers when fewer.
  const std::size_t ensemble = std::max<std::size_t>(1, std::min(ouvriers_, places_));
  if (!admise(rang, plancher_, plafond_, ensemble, duree_etape_,
              std::chrono::duration_cast<std::chrono::nanoseconds>(reglages_.attente_visee))) {
    return false;
  }
  d.dans_file = file_.insert(file_.end(), &d);
  d.en_file = true;
  return true;
}

bool FileDAttente::retirer(Demande& d) {
  std::lock_guard verrou(m_);
  if (!d.en_file) return false;
  file_.erase(d.dans_file);
  d.en_file = false;
  return true;
}

FileDAttente::Servie FileDAttente::servir(const std::function<void(Demande&)>& traiter) {
  Tour tour;
  tour.file = this;
  Demande* d;
  {
    std::lock_guard verrou(m_);
    if (file_.empty()) return {};  // its request was taken out of the queue
    d = file_.front();
    file_.pop_front();
    d->en_file = false;
    ++occupes_;
    // In the line for a place in the order of the queue: taken from it
    // under the same lock.
    tour.limite = d->limite;
    tour.fd = d->fd;
    tour.dans_ligne = ligne_.insert(ligne_.end(), &tour);
  }
  tour_courant_ = &tour;
  traiter(*d);
  tour_courant_ = nullptr;
  bool ligne_changee = false;
  {
    // Counted idle before its client may hear of it: what the client sends
    // next finds the worker idle.
    std::lock_guard verrou(m_);
    if (tour.en_ligne) {
      ligne_.erase(tour.dans_ligne);
      ligne_changee = true;
    }
    if (tour.passe) --passes_;
    --occupes_;
  }
  if (ligne_changee) appel_.notify_all();
  return {d, tour.renvoye, tour.parti};
}

void FileDAttente::arreter() {
  {
    std::lock_guard verrou(m_);
    arret_ = true;
  }
  appel_.notify_all();
}

std::chrono::nanoseconds FileDAttente::duree_etape() const {
  std::lock_guard verrou(m_);
  return duree_etape_;
}

FileDAttente::Etape::Etape(FileDAttente* file, Cout cout) : file_(file), cout_(cout) {
  if (file_ != nullptr && tour_courant_ != nullptr && tour_courant_->file == file_ && tour_courant_->en_ligne) {
    tour_ = tour_courant_;
  } else {
    // No turn, or a second step of one request: it has had its turn.
    tenue_ = true;
    return;
  }
  FileDAttente& f = *file_;
  if (f.reglages_.en_ligne) f.reglages_.en_ligne();
  std::unique_lock verrou(f.m_);
  // The first in the line takes the place that frees: none passes another.
  const bool a_temps = f.appel_.wait_until(verrou, tour_->limite, [&] {
    return f.arret_ || (f.places_libres_ > 0 && f.ligne_.front() == tour_);
  });
  f.ligne_.erase(tour_->dans_ligne);
  tour_->en_ligne = false;
  // A client that left while it waited is not worth the step.
  tour_->parti = a_temps && !f.arret_ && client_parti(tour_->fd);
  tenue_ = a_temps && !f.arret_ && !tour_->parti;
  if (tenue_) {
    --f.places_libres_;
    debut_ = Horloge::now();
  } else {
    tour_->renvoye = true;
    tour_->passe = true;
    ++f.passes_;
  }
  verrou.unlock();
  // The next in the line may take a place left, or the one it gave up.
  f.appel_.notify_all();
}

FileDAttente::Etape::~Etape() {
  if (tour_ == nullptr || !tenue_) return;
  FileDAttente& f = *file_;
  const auto duree = std::chrono::duration_cast<std::chrono::nanoseconds>(Horloge::now() - debut_);
  {
    std::lock_guard verrou(f.m_);
    ++f.places_libres_;
    tour_->passe = true;
    ++f.passes_;
    // The recent time of a step at the cost every one is counted at,
    // following a change of the machine's pace within a few of them.
    if (cout_ == Cout::Courant) {
      f.duree_etape_ = f.duree_etape_.count() == 0 ? duree : (3 * f.duree_etape_ + duree) / 4;
    }
  }
  f.appel_.notify_all();
}

void FileDAttente::Etape::renoncer() {
  if (tour_ == nullptr || !tenue_) return;
  FileDAttente& f = *file_;
  {
    std::lock_guard verrou(f.m_);
    ++f.places_libres_;
    tour_->passe = true;
    ++f.passes_;
  }
  tour_ = nullptr;
  f.appel_.notify_all();
}

}  // namespace service
