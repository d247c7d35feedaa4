#include "flux.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "reponses.hpp"

namespace service {
namespace {

using Horloge = std::chrono::steady_clock;

// Past this much gathered, an answer is sent on (large files).
constexpr std::size_t seuil_envoi = 16u << 10;

}  // namespace

Flux::Flux(const std::atomic<bool>& arret, std::chrono::milliseconds ecriture)
    : arret_(arret), ecriture_(ecriture), ouverture_(Horloge::now()) {
  montrer(Attente::Client, ouverture_);
}

Flux::EtatAttente Flux::attente() const {
  return {attente_.load(std::memory_order_relaxed), Instant(Instant::duration(depuis_.load(std::memory_order_relaxed)))};
}

void Flux::montrer(Attente attente, Instant depuis) {
  depuis_.store(depuis.time_since_epoch().count(), std::memory_order_relaxed);
  attente_.store(attente, std::memory_order_relaxed);
}

void Flux::ceder() {
  cedee_ = true;
  interrompre();
}

bool Flux::encore(Instant limite) const { return !arret_ && !cedee_ && Horloge::now() < limite; }

bool Flux::remplir(Instant limite, Attente attente, Instant depuis) {
  if (!vider()) return false;
  montrer(attente, depuis);
  for (;;) {
    switch (recevoir(entree_)) {
      case Reception::Recu:
        montrer(Attente::Aucune);
        return true;
      case Reception::Fin:
        return false;
      case Reception::Rien:
        if (!encore(limite)) return false;
        break;
    }
  }
}

bool Flux::attendre_requete(Instant limite) {
  if (defaut_) return false;
  entree_.erase(0, lu_);
  lu_ = 0;
  if (disponible() > 0) return true;
  // Served once, the connection is idle; until then it is still coming.
  const bool inactive = servies_ > 0;
  if (!remplir(limite, inactive ? Attente::Requete : Attente::Client, inactive ? Horloge::now() : ouverture_)) {
    defaut_ = true;
    return false;
  }
  return true;
}

Tete Flux::lire_tete(Instant limite, Instant debut, const LimitesRequete& limites) {
  // The head is looked at again only when a line has ended or a cap is
  // passed, so that a head sent a byte at a time costs no more than one
  // look per line (and lines are capped in number).
  std::size_t examine = lu_;
  std::size_t debut_ligne = lu_;
  for (;;) {
    bool regarder = false;
    for (std::size_t nl; (nl = entree_.find('\n', examine)) != std::string::npos; examine = nl + 1) {
      debut_ligne = nl + 1;
      regarder = true;
    }
    examine = entree_.size();
    if (regarder || entree_.size() - debut_ligne + 1 > limites.ligne || disponible() >= limites.tete) {
      Tete t = analyser_tete(std::string_view(entree_).substr(lu_), limites);
      if (t.etat != Tete::Etat::Incomplete) return t;
    }
    if (!remplir(limite, Attente::Client, debut)) return {};
  }
}

Flux::Requete Flux::lire_requete(Instant limite, const LimitesRequete& limites) {
  const auto coupee = [this] {
    defaut_ = true;
    return Requete{};
  };
  const Instant debut = Horloge::now();
  Tete t = lire_tete(limite, debut, limites);
  if (t.etat == Tete::Etat::Refusee) return {Lecture::Refusee, t.statut};
  if (t.etat != Tete::Etat::Prete) return coupee();

  const std::size_t debut_corps = lu_ + t.taille;
  std::string tete = std::move(t.lignes);
  std::size_t longueur = 0;
  if (t.corps == Tete::Corps::Longueur) {
    longueur = t.longueur;
    if (t.continuer && entree_.size() - debut_corps < longueur) sortie_ += "HTTP/1.1 100 Continue\r\n\r\n";
    while (entree_.size() - debut_corps < longueur) {
      if (!remplir(limite, Attente::Client, debut)) return coupee();
    }
  } else if (t.corps == Tete::Corps::Morceaux) {
    Morceaux m;
    lire_morceaux(std::string_view(entree_).substr(debut_corps), m, limites.corps);
    if (t.continuer && m.etat == Morceaux::Etat::Incomplets) sortie_ += "HTTP/1.1 100 Continue\r\n\r\n";
    while (m.etat == Morceaux::Etat::Incomplets) {
      if (!remplir(limite, Attente::Client, debut)) return coupee();
      lire_morceaux(std::string_view(entree_).substr(debut_corps), m, limites.corps);
    }
    if (m.etat == Morceaux::Etat::Refuses) return {Lecture::Refusee, m.statut};
    // The parser reads the data as a body of that length.
    tete += "Content-Length: " + std::to_string(m.contenu.size()) + "\r\n";
    entree_.replace(debut_corps, m.lus, m.contenu);
    longueur = m.contenu.size();
  }
  tete += "\r\n";
  entree_.replace(lu_, t.taille, tete);
  reste_ = tete.size() + longueur;
  return {Lecture::Prete, 0};
}

bool Flux::finir_requete() {
  lu_ += reste_;
  reste_ = 0;
  ++servies_;
  return !defaut_;
}

void Flux::refuser(int statut) {
  if (defaut_) return;
  sortie_ += reponse_de_refus(statut);
  (void)vider();
}

ssize_t Flux::read(char* ptr, std::size_t size) {
  if (size == 0) return 0;
  if (reste_ == 0) {
    // The parser wants more than the request's own bytes: the framing and
    // the parser disagree, and the connection ends.
    defaut_ = true;
    return 0;
  }
  const std::size_t n = std::min(size, reste_);
  std::memcpy(ptr, entree_.data() + lu_, n);
  lu_ += n;
  reste_ -= n;
  return static_cast<ssize_t>(n);
}

ssize_t Flux::write(const char* ptr, std::size_t size) {
  if (defaut_) return -1;
  sortie_.append(ptr, size);
  if (sortie_.size() >= seuil_envoi && !vider()) return -1;
  return static_cast<ssize_t>(size);
}

bool Flux::vider() {
  std::size_t envoye = 0;
  Instant depuis_progres = Horloge::now();
  while (envoye < sortie_.size()) {
    // Each try waits at most a short while: the limit runs from the last byte taken.
    montrer(Attente::Client, depuis_progres);
    const auto e = envoyer(std::string_view(sortie_).substr(envoye, std::min<std::size_t>(sortie_.size() - envoye, INT_MAX)));
    if (e) envoye += e->envoyes;
    if (e && e->progres) {
      depuis_progres = Horloge::now();
    } else if (!e || !encore(depuis_progres + ecriture_)) {
      sortie_.clear();
      defaut_ = true;
      return false;
    }
  }
  montrer(Attente::Aucune);
  sortie_.clear();
  return true;
}

}  // namespace service
