#include "connexion.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "reponses.hpp"

namespace service {
namespace {

constexpr Instant jamais = Instant::max();
// The most one write tries at once, and one piece of a file's body (one TLS
// record): what a connection that sends a file holds of it.
constexpr std::size_t tranche = 64u << 10;
constexpr std::size_t tranche_fichier = 16u << 10;
// How much a closing connection keeps reading of what the client still sends.
constexpr std::size_t max_fin = 1u << 20;
// A client that holds an answer is looked at this many times within the
// write's limit for what it took meanwhile: the socket says it is writable
// again only once a good part of what it holds has gone (a third of its
// buffer, megabytes on a fast link), which a slow reader may take minutes to
// take, though it takes bytes all along. So a reader that stops is cut at
// most a tenth of the limit past it.
constexpr int regards_par_delai = 10;
// An emptied buffer keeps no more room than this: thousands of idle
// connections hold little.
constexpr std::size_t capacite_gardee = 4096;

thread_local Connexion* courante = nullptr;

std::chrono::milliseconds pas_de_regard(const Delais& d) {
  return std::max(d.ecriture / regards_par_delai, std::chrono::milliseconds(1));
}

void vider(std::string& s) {
  if (s.capacity() > capacite_gardee) {
    std::string().swap(s);
  } else {
    s.clear();
  }
}

}  // namespace

Connexion::Connexion(std::unique_ptr<Transport> transport, const Delais& delais, const LimitesRequete& limites,
                     Instant ouverture)
    : transport_(std::move(transport)), delais_(delais), limites_(limites), debut_(ouverture), activite_(ouverture) {}

Instant Connexion::echeance() const {
  switch (phase_) {
    case Phase::Poignee: return debut_ + delais_.poignee;
    case Phase::Attente: return debut_ + delais_.inactivite;
    case Phase::Requete: return debut_ + delais_.requete;
    case Phase::Ecriture: return std::min(debut_ + delais_.ecriture, regard_);
    case Phase::Fin: return debut_ + delais_.fin;
    case Phase::Traitement:
    case Phase::Close: break;
  }
  return jamais;
}

void Connexion::avancer(Instant maintenant) {
  for (;;) {
    const Phase avant = phase_;
    switch (phase_) {
      case Phase::Poignee: {
        const Transport::Etat e = transport_->poignee();
        if (e == Transport::Etat::Fait) {
          // The client's last flight of the handshake came: it is as active
          // as one that sent a byte, not as idle as one that never finished.
          phase_ = Phase::Attente;
          debut_ = activite_ = maintenant;
        } else if (e == Transport::Etat::Fin) {
          fermer(Issue::Coupee);
        } else {
          attendre(e);
        }
        break;
      }
      case Phase::Attente: attendre_requete(maintenant); break;
      case Phase::Requete: recevoir_requete(maintenant); break;
      case Phase::Ecriture: ecrire(maintenant); break;
      case Phase::Fin: finir(); break;
      case Phase::Traitement:
      case Phase::Close: return;
    }
    if (phase_ == avant) return;  // it waits on the client
  }
}

void Connexion::expirer(Instant maintenant) {
  switch (phase_) {
    case Phase::Poignee:
    case Phase::Requete: fermer(Issue::Coupee); break;
    case Phase::Attente: fermer(Issue::Inactive); break;
    case Phase::Ecriture: {
      // What the kernel saw the client acknowledge since the last look: it
      // took bytes within that while, so its limit counts from now.
      const std::uint64_t pris = transport_->pris();
      if (pris != pris_) {
        pris_ = pris;
        debut_ = activite_ = maintenant;
      }
      if (maintenant >= debut_ + delais_.ecriture) {
        fermer(Issue::Defaut);
      } else {
        regard_ = maintenant + pas_de_regard(delais_);
      }
      break;
    }
    case Phase::Fin: phase_ = Phase::Close; break;
    case Phase::Traitement:
    case Phase::Close: break;
  }
}

void Connexion::attendre(Transport::Etat e) { attend_ecriture_ = e == Transport::Etat::Ecrire; }

void Connexion::fermer(Issue issue) {
  issue_ = issue;
  phase_ = Phase::Close;
  fichier_.reset();
}

void Connexion::attendre_requete(Instant maintenant) {
  if (disponible() == 0) {
    // Just answered, the client has most likely sent nothing more yet: the
    // wait starts without a read that would find nothing (the socket's
    // readiness says when something comes).
    if (std::exchange(repondu_, false) && !transport_->en_reserve()) return attendre(Transport::Etat::Lire);
    const Transport::Etat e = transport_->recevoir(entree_);
    if (e == Transport::Etat::Fin) return fermer(Issue::Inactive);
    if (e != Transport::Etat::Fait) return attendre(e);
    activite_ = maintenant;
  }
  // Its first byte came (or was already there, pipelined): its own limit starts.
  phase_ = Phase::Requete;
  debut_ = maintenant;
}

void Connexion::recevoir_requete(Instant maintenant) {
  for (;;) {
    // What the client is owed (a go-ahead for its body) goes first.
    if (envoye_ < sortie_.size()) {
      bool progres = false;
      const bool tout = envoyer(progres);
      if (progres) activite_ = maintenant;
      if (!tout) return;
      vider(sortie_);
      envoye_ = 0;
    }
    switch (cadrer()) {
      case Cadre::Pret:
        preparer();
        phase_ = Phase::Traitement;
        return;
      case Cadre::Refuse: return clore(Issue::Refusee, Apres::LaisserFinir, maintenant);
      case Cadre::Incomplet: break;
    }
    if (envoye_ < sortie_.size()) continue;
    const Transport::Etat e = transport_->recevoir(entree_);
    if (e == Transport::Etat::Fin) return fermer(Issue::Coupee);
    if (e != Transport::Etat::Fait) return attendre(e);
    activite_ = maintenant;
  }
}

Connexion::Cadre Connexion::cadrer() {
  const std::string_view recu(entree_);
  bool tete_neuve = false;
  if (!tete_lue_) {
    // The head is looked at again only when a line has ended or a cap is
    // passed, so that a head sent a byte at a time costs no more than one
    // look per line (and lines are capped in number).
    bool regarder = false;
    for (std::size_t nl; (nl = recu.find('\n', examine_)) != std::string_view::npos; examine_ = nl + 1) {
      debut_ligne_ = nl + 1;
      regarder = true;
    }
    examine_ = recu.size();
    if (!regarder && recu.size() - debut_ligne_ + 1 <= limites_.ligne && disponible() < limites_.tete) {
      return Cadre::Incomplet;
    }
    tete_ = analyser_tete(recu.substr(lu_), limites_);
    if (tete_.etat == Tete::Etat::Refusee) {
      sortie_ += reponse_de_refus(tete_.statut);
      return Cadre::Refuse;
    }
    if (tete_.etat != Tete::Etat::Prete) return Cadre::Incomplet;
    tete_lue_ = tete_neuve = true;
  }
  const std::size_t debut_corps = lu_ + tete_.taille;
  bool complet = true;
  if (tete_.corps == Tete::Corps::Longueur) {
    complet = recu.size() - debut_corps >= tete_.longueur;
  } else if (tete_.corps == Tete::Corps::Morceaux) {
    lire_morceaux(recu.substr(debut_corps), morceaux_, limites_.corps);
    if (morceaux_.etat == Morceaux::Etat::Refuses) {
      sortie_ += reponse_de_refus(morceaux_.statut);
      return Cadre::Refuse;
    }
    complet = morceaux_.etat == Morceaux::Etat::Complets;
  }
  if (!complet && tete_neuve && tete_.continuer) sortie_ += "HTTP/1.1 100 Continue\r\n\r\n";
  return complet ? Cadre::Pret : Cadre::Incomplet;
}

void Connexion::preparer() {
  const std::size_t debut_corps = lu_ + tete_.taille;
  std::string tete = std::move(tete_.lignes);
  std::size_t longueur = 0;
  if (tete_.corps == Tete::Corps::Longueur) {
    longueur = tete_.longueur;
  } else if (tete_.corps == Tete::Corps::Morceaux) {
    // The parser reads the data as a body of that length.
    tete += "Content-Length: " + std::to_string(morceaux_.contenu.size()) + "\r\n";
    entree_.replace(debut_corps, morceaux_.lus, morceaux_.contenu);
    longueur = morceaux_.contenu.size();
  }
  tete += "\r\n";
  entree_.replace(lu_, tete_.taille, tete);
  reste_ = tete.size() + longueur;
  ++servies_;
  tete_lue_ = false;
  tete_ = {};
  morceaux_ = {};
}

std::size_t Connexion::lire_requete(char* p, std::size_t n) {
  if (n == 0) return 0;
  if (reste_ == 0) {
    // The parser wants more than the request's own bytes: the framing and
    // the parser disagree, and the connection ends.
    defaut_ = true;
    return 0;
  }
  const std::size_t k = std::min(n, reste_);
  std::memcpy(p, entree_.data() + lu_, k);
  lu_ += k;
  reste_ -= k;
  return k;
}

bool Connexion::ecrire_reponse(const char* p, std::size_t n) {
  if (defaut_) return false;
  sortie_.append(p, n);
  return true;
}

void Connexion::joindre_fichier(std::shared_ptr<const fichier::Descripteur> f, std::uint64_t taille) {
  fichier_ = std::move(f);
  fichier_lu_ = 0;
  fichier_taille_ = taille;
}

void Connexion::traitee(bool analysee, bool repondu, bool derniere, Instant maintenant) {
  // What the parser left of the request is dropped; what follows it is the next one.
  lu_ += reste_;
  reste_ = 0;
  entree_.erase(0, lu_);
  lu_ = 0;
  examine_ = debut_ligne_ = 0;
  if (entree_.empty()) vider(entree_);
  if (defaut_) {
    // The parser read past the request: nothing of its answer is sent.
    transport_->clore(false);
    issue_ = Issue::Desaccord;
    phase_ = Phase::Fin;
    debut_ = maintenant;
    fichier_.reset();
    return;
  }
  if (!analysee) return clore(Issue::Desaccord, Apres::LaisserFinir, maintenant);
  if (!repondu) return clore(Issue::Defaut, Apres::Clore, maintenant);
  if (derniere) return clore(Issue::Derniere, Apres::LaisserFinir, maintenant);
  clore(issue_, Apres::Suivante, maintenant);
}

void Connexion::renvoyer_plus_tard(Instant maintenant) {
  // Nothing it sent is read past this request, and an answer gathered
  // for it is dropped.
  vider(entree_);
  lu_ = reste_ = 0;
  examine_ = debut_ligne_ = 0;
  sortie_ = reponse_service_occupe();
  envoye_ = 0;
  fichier_.reset();
  clore(Issue::Refusee, Apres::LaisserFinir, maintenant);
}

void Connexion::clore(Issue issue, Apres apres, Instant maintenant) {
  issue_ = issue;
  apres_ = apres;
  phase_ = Phase::Ecriture;
  debut_ = maintenant;
  regard_ = jamais;  // looked at only once the client holds it back
  pris_avant_reponse_ = fichier_ ? transport_->pris() : 0;
}

bool Connexion::envoyer(bool& progres) {
  while (envoye_ < sortie_.size()) {
    const std::size_t n = en_cours_ != 0 ? en_cours_ : std::min(sortie_.size() - envoye_, tranche);
    const Transport::Envoi e = transport_->envoyer(std::string_view(sortie_).substr(envoye_, n));
    progres = progres || e.progres;
    if (e.etat == Transport::Etat::Fait) {
      envoye_ += e.envoyes;
      en_cours_ = 0;
    } else if (e.etat == Transport::Etat::Fin) {
      fermer(Issue::Defaut);
      return false;
    } else {
      en_cours_ = n;
      attendre(e.etat);
      return false;
    }
  }
  return true;
}

bool Connexion::remplir_depuis_le_fichier() {
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(tranche_fichier, fichier_taille_ - fichier_lu_));
  sortie_.resize(n);
  ssize_t lu;
  do {
    lu = ::pread(fichier_->fd, sortie_.data(), n, static_cast<off_t>(fichier_lu_));
  } while (lu < 0 && errno == EINTR);
  if (lu <= 0) {
    // Shortened or unreadable meanwhile: the answer cannot be whole.
    sortie_.clear();
    return false;
  }
  sortie_.resize(static_cast<std::size_t>(lu));
  fichier_lu_ += static_cast<std::uint64_t>(lu);
  return true;
}

bool Connexion::a_pris() {
  const std::uint64_t pris = transport_->pris();
  if (pris == 0) return true;  // not known: the socket's taking bytes says it
  if (pris == pris_) return false;
  pris_ = pris;
  return true;
}

void Connexion::ecrire(Instant maintenant) {
  bool progres = false;
  for (;;) {
    if (envoye_ == sortie_.size()) {
      envoye_ = 0;
      if (fichier_ && fichier_lu_ < fichier_taille_) {
        if (!remplir_depuis_le_fichier()) return fermer(Issue::Defaut);
        continue;
      }
      vider(sortie_);
      fichier_.reset();
      break;
    }
    if (!envoyer(progres)) {
      if (phase_ != Phase::Ecriture) return;
      // The client holds the answer back. The write's limit counts from the
      // last byte it took: what its end acknowledged, not what the socket
      // took, since the system also grows a full socket's buffer on its own
      // (on the reply to a window probe, say) while the client takes nothing.
      if (progres && a_pris()) debut_ = activite_ = maintenant;
      // What it takes is looked at from here.
      if (regard_ == jamais) {
        regard_ = maintenant + pas_de_regard(delais_);
        pris_ = transport_->pris();
      }
      return;
    }
  }
  // The rest of the answer went out at once: the client is active now.
  if (progres) activite_ = maintenant;
  switch (apres_) {
    case Apres::Suivante:
      phase_ = Phase::Attente;
      debut_ = maintenant;
      repondu_ = true;
      return;
    case Apres::Clore:
      transport_->clore(true);
      phase_ = Phase::Close;
      return;
    case Apres::LaisserFinir:
      // The client may still be sending: it is let finish, so that it reads
      // its answer before the connection resets.
      transport_->clore(true);
      phase_ = Phase::Fin;
      debut_ = maintenant;
      return;
  }
}

void Connexion::finir() {
  for (;;) {
    if (jetes_ >= max_fin) {
      phase_ = Phase::Close;
      return;
    }
    const Transport::Etat e = transport_->jeter(jetes_);
    if (e == Transport::Etat::Fin) {
      phase_ = Phase::Close;
      return;
    }
    if (e != Transport::Etat::Fait) return attendre(e);
  }
}

Connexion* Connexion::en_traitement() { return courante; }

Connexion::Portee::Portee(Connexion& c) { courante = &c; }

Connexion::Portee::~Portee() { courante = nullptr; }

}  // namespace service
