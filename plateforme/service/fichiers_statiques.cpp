#include "fichiers_statiques.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connexion.hpp"
#include "fichier.hpp"
#include "reponses.hpp"
#include "texte.hpp"

namespace service {
namespace fs = std::filesystem;
namespace {

// A host name as it may name a folder of DATA/hotes: lower-case letters,
// digits, "-" and "." between non-empty labels.
std::optional<std::string> hote_de(const httplib::Request& req) {
  std::string h = texte::minuscules_ascii(req.get_header_value("Host"));
  if (const auto deux_points = h.find(':'); deux_points != std::string::npos) h.resize(deux_points);
  if (h.empty() || h.size() > 253 || h.front() == '.' || h.back() == '.' || h.find("..") != std::string::npos) {
    return std::nullopt;
  }
  for (char c : h) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return std::nullopt;
  }
  return h;
}

// The path's components, each safe as a file name: no empty, hidden, "." or
// ".." component, only letters, digits and "._+-~".
std::optional<std::vector<std::string>> composants(const std::string& chemin) {
  if (chemin.empty() || chemin.front() != '/' || chemin.size() > 1024) return std::nullopt;
  std::vector<std::string> r;
  std::size_t debut = 1;
  while (debut <= chemin.size()) {
    std::size_t fin = chemin.find('/', debut);
    if (fin == std::string::npos) fin = chemin.size();
    const std::string partie = chemin.substr(debut, fin - debut);
    if (partie.empty() || partie.front() == '.' || partie.size() > 255) return std::nullopt;
    for (char c : partie) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '+' || c == '-' || c == '~';
      if (!ok) return std::nullopt;
    }
    r.push_back(partie);
    debut = fin + 1;
  }
  if (r.empty() || r.size() > 16) return std::nullopt;
  return r;
}

std::string type_de(const std::string& nom) {
  const auto point = nom.rfind('.');
  const std::string ext = point == std::string::npos ? "" : texte::minuscules_ascii(nom.substr(point + 1));
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "json") return "application/json";
  if (ext == "txt" || ext == "md") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// The regular file DATA/hotes/HOST/PARTS…, opened without following any link
// on the way (each folder is opened from the one before, with O_NOFOLLOW)
// and without waiting (a FIFO planted there must not hold the thread);
// nothing when any step fails or the file is not a regular one.
std::optional<int> ouvrir_sans_liens(const fs::path& donnees, const std::string& hote,
                                     const std::vector<std::string>& parties, struct stat& st) {
  fichier::Descripteur dossier(::open(donnees.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<std::string> chemin = {"hotes", hote};
  chemin.insert(chemin.end(), parties.begin(), parties.end() - 1);
  for (const auto& nom : chemin) {
    if (dossier.fd < 0) return std::nullopt;
    fichier::Descripteur suivant(::openat(dossier.fd, nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::swap(dossier.fd, suivant.fd);
  }
  if (dossier.fd < 0) return std::nullopt;
  // Looked at before it is opened, so that nothing but a regular file is.
  struct stat avant {};
  if (::fstatat(dossier.fd, parties.back().c_str(), &avant, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(avant.st_mode)) {
    return std::nullopt;
  }
  const int fd = ::openat(dossier.fd, parties.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != avant.st_dev || st.st_ino != avant.st_ino) {
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

}  // namespace

void fichier_statique(const fs::path& donnees, const httplib::Request& req, httplib::Response& res) {
  const auto hote = hote_de(req);
  const auto parties = composants(req.path);
  if (!hote || !parties) {
    refuser(res, 404, "NOT_FOUND");
    return;
  }
  struct stat st {};
  const auto fd = ouvrir_sans_liens(donnees, *hote, *parties, st);
  if (!fd) {
    refuser(res, 404, "NOT_FOUND");
    return;
  }
  auto f = std::make_shared<const fichier::Descripteur>(*fd);
  // The body is not gathered: the connection reads it from the file as the
  // client takes it, so that a large file costs a piece of it at a time.
  Connexion* c = Connexion::en_traitement();
  if (c == nullptr) {
    refuser(res, 500, "SERVER_ERROR");
    return;
  }
  const auto taille = static_cast<std::uint64_t>(st.st_size);
  res.status = 200;
  res.set_header("Accept-Ranges", "none");
  res.set_header("Content-Type", type_de(parties->back()));
  res.set_header("Content-Length", std::to_string(taille));
  if (req.method != "HEAD") c->joindre_fichier(std::move(f), taille);
}

}  // namespace service
