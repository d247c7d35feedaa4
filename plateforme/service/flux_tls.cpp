#include "flux_tls.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "texte.hpp"

namespace service {
namespace {

using Horloge = std::chrono::steady_clock;

// Past this much gathered, an answer is sent on (large files).
constexpr std::size_t seuil_envoi = 16u << 10;
// A chunked or otherwise uncertain body may add this much framing to its bytes.
constexpr std::size_t marge_cadrage = 4u << 10;
// How long and how much a closing connection keeps reading what the client still sends.
constexpr auto duree_fin = std::chrono::seconds(1);
constexpr std::size_t max_fin = 1u << 20;
// The socket's receive and send timeout: how often a waiting stream looks at
// its deadline and at the stop.
constexpr auto tranche_attente = std::chrono::milliseconds(200);

// The header's value, with spaces and tabs trimmed, as the parser reads it.
std::string_view valeur(std::string_view ligne, std::size_t deux_points) {
  std::string_view v = ligne.substr(deux_points + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// A plain decimal length, or nothing for anything else (empty, signs,
// escapes, more digits than 64 bits hold).
std::optional<std::uint64_t> longueur(std::string_view v) {
  if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  return n;
}

void adresse(const sockaddr_storage& a, std::string& ip, int& port) {
  char texte[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &v4.sin_addr, texte, sizeof texte);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, texte, sizeof texte);
    port = ntohs(v6.sin6_port);
  }
  ip = texte;
}

}  // namespace

bool FluxTls::regler_socket(int fd) {
  const timeval tranche{0, static_cast<suseconds_t>(std::chrono::microseconds(tranche_attente).count())};
  const int oui = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tranche, sizeof tranche) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tranche, sizeof tranche) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &oui, sizeof oui) == 0;
}

FluxTls::FluxTls(SSL* ssl, int fd, const std::atomic<bool>& arret, std::chrono::milliseconds ecriture)
    : ssl_(ssl), fd_(fd), arret_(arret), ecriture_(ecriture) {
  // Every request asks for both addresses: they are looked up once.
  sockaddr_storage a{};
  socklen_t l = sizeof a;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0) adresse(a, ip_client_, port_client_);
  l = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0) adresse(a, ip_locale_, port_local_);
}

bool FluxTls::encore(Instant limite) const { return !arret_ && Horloge::now() < limite; }

bool FluxTls::poignee(Instant limite) {
  for (;;) {
    ERR_clear_error();
    const int r = SSL_accept(ssl_);
    if (r == 1) {
      etablie_ = true;
      return true;
    }
    const int e = SSL_get_error(ssl_, r);
    if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || !encore(limite)) {
      defaut_ = true;
      return false;
    }
  }
}

bool FluxTls::remplir(Instant limite) {
  if (!vider()) return false;
  char tampon[16u << 10];
  for (;;) {
    ERR_clear_error();
    const int n = SSL_read(ssl_, tampon, sizeof tampon);
    if (n > 0) {
      entree_.append(tampon, static_cast<std::size_t>(n));
      return true;
    }
    const int e = SSL_get_error(ssl_, n);
    if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || !encore(limite)) return false;
  }
}

bool FluxTls::attendre_requete(Instant limite) {
  if (defaut_) return false;
  entree_.erase(0, lu_);
  lu_ = 0;
  if (disponible() > 0) return true;
  if (!remplir(limite)) {
    defaut_ = true;
    return false;
  }
  return true;
}

Tete FluxTls::lire_tete(Instant limite, std::size_t plafond, std::size_t max_corps) {
  Tete t;
  limite_lecture_ = limite;
  // The head ends with the first empty line (CR LF alone) after the request
  // line, as the parser reads it.
  std::size_t fin = std::string::npos;
  std::size_t pos = lu_;
  bool premiere = true;
  for (;;) {
    for (std::size_t nl; fin == std::string::npos && (nl = entree_.find('\n', pos)) != std::string::npos;) {
      if (!premiere && nl == pos + 1 && entree_[pos] == '\r') fin = nl + 1;
      premiere = false;
      pos = nl + 1;
    }
    if (fin != std::string::npos || disponible() > plafond || !remplir(limite)) break;
  }
  if (fin == std::string::npos) {
    // Cut short: the parser gets what came, answers it or not, and the
    // connection ends.
    reste_ = std::min(disponible(), plafond);
    defaut_ = true;
    return t;
  }
  t.complete = true;

  // The head again without its Range lines; the body's length as announced.
  std::string tete;
  tete.reserve(fin - lu_);
  unsigned longueurs = 0;
  std::optional<std::uint64_t> longueur_annoncee;
  bool transfert = false;
  premiere = true;
  for (std::size_t debut = lu_; debut < fin;) {
    const std::size_t nl = entree_.find('\n', debut);
    const std::string_view ligne(entree_.data() + debut, nl + 1 - debut);
    debut = nl + 1;
    // Only lines that end with CR LF are header lines to the parser.
    if (!premiere && ligne.size() >= 2 && ligne[ligne.size() - 2] == '\r') {
      const std::string_view sans_fin = ligne.substr(0, ligne.size() - 2);
      const std::size_t deux_points = sans_fin.find(':');
      if (deux_points != std::string_view::npos) {
        const std::string nom = texte::minuscules_ascii(sans_fin.substr(0, deux_points));
        if (nom == "range") continue;
        if (nom == "transfer-encoding") transfert = true;
        if (nom == "content-length") {
          ++longueurs;
          longueur_annoncee = longueur(valeur(sans_fin, deux_points));
        }
      }
    }
    premiere = false;
    tete += ligne;
  }
  entree_.replace(lu_, fin - lu_, tete);

  std::size_t corps = 0;
  if (transfert || longueurs > 1 || (longueurs == 1 && !longueur_annoncee)) {
    t.corps_incertain = true;
    corps = max_corps + marge_cadrage;
  } else if (longueur_annoncee && *longueur_annoncee > max_corps) {
    // Answered from its head alone; its body is never read.
    t.corps_incertain = true;
  } else if (longueur_annoncee) {
    corps = static_cast<std::size_t>(*longueur_annoncee);
  }
  reste_ = tete.size() + corps;
  return t;
}

ssize_t FluxTls::read(char* ptr, std::size_t size) {
  if (defaut_ && disponible() == 0) return -1;
  if (reste_ == 0 || size == 0) {
    // The parser wants more than the request's own bytes: this is its end,
    // and the connection's.
    if (size > 0) defaut_ = true;
    return 0;
  }
  if (disponible() == 0) {
    entree_.clear();
    lu_ = 0;
    if (!remplir(limite_lecture_)) {
      defaut_ = true;
      return -1;
    }
  }
  const std::size_t n = std::min({size, disponible(), reste_});
  std::memcpy(ptr, entree_.data() + lu_, n);
  lu_ += n;
  reste_ -= n;
  return static_cast<ssize_t>(n);
}

ssize_t FluxTls::write(const char* ptr, std::size_t size) {
  if (defaut_) return -1;
  sortie_.append(ptr, size);
  if (sortie_.size() >= seuil_envoi && !vider()) return -1;
  return static_cast<ssize_t>(size);
}

bool FluxTls::vider() {
  std::size_t envoye = 0;
  Instant depuis_progres = Horloge::now();
  while (envoye < sortie_.size()) {
    ERR_clear_error();
    const int n = SSL_write(ssl_, sortie_.data() + envoye,
                            static_cast<int>(std::min<std::size_t>(sortie_.size() - envoye, INT_MAX)));
    if (n > 0) {
      envoye += static_cast<std::size_t>(n);
      depuis_progres = Horloge::now();
      continue;
    }
    const int e = SSL_get_error(ssl_, n);
    // Each try waits at most one timeout: the limit runs from the last byte taken.
    if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) {
      sortie_.clear();
      defaut_ = true;
      return false;
    }
    if (!encore(depuis_progres + ecriture_)) {
      sortie_.clear();
      defaut_ = true;
      return false;
    }
  }
  sortie_.clear();
  return true;
}

// Reads wait themselves, up to the request's deadline.
bool FluxTls::is_readable() const { return !defaut_; }

bool FluxTls::is_writable() const { return !defaut_; }

void FluxTls::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = ip_client_;
  port = port_client_;
}

void FluxTls::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = ip_locale_;
  port = port_local_;
}

void FluxTls::fermer(bool laisser_finir) {
  if (etablie_ && !defaut_ && vider()) {
    ERR_clear_error();
    (void)SSL_shutdown(ssl_);  // our closure only; the client's is not waited for
  }
  if (!laisser_finir) return;
  ::shutdown(fd_, SHUT_WR);
  const Instant fin = Horloge::now() + duree_fin;
  char tampon[4096];
  for (std::size_t lus = 0; lus < max_fin && encore(fin);) {
    const ssize_t n = ::recv(fd_, tampon, sizeof tampon, 0);
    if (n > 0) {
      lus += static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      break;
    }
  }
}

}  // namespace service
