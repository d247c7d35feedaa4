#include "telechargement.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "agent_http.hpp"
#include "chemins.hpp"
#include "fichier.hpp"
#include "nom_temporaire.hpp"
#include "sha256.hpp"

namespace fs = std::filesystem;
using erreur::Erreur;

namespace telechargement {
namespace {


using fichier::Descripteur;
using fichier::ecrire_tout;


// Creates the folder and restricts it to its owner: a shared temporary folder
// may hold one made by someone else, who could then replace a verified
// package or point the clean-up at another folder.
std::optional<Erreur> preparer_dossier(const fs::path& dossier) {
  if (const std::error_code ec = fichier::preparer_dossier_prive(dossier)) return erreur_disque(dossier, ec);
  return std::nullopt;
}


// Everything one download call keeps while the body streams.
struct Reception {
  Reception(Shared& e, std::uint64_t t, fs::path tmp) : etat(e), taille(t), temporaire(std::move(tmp)) {}

  Shared& etat;
  std::uint64_t taille = 0;
  fs::path temporaire;
  Descripteur fichier;
  sha256::Calcul empreinte;
  std::uint64_t recu = 0;
  std::uint64_t envoye_au_disque = 0;
  std::optional<Erreur> erreur;

  bool arreter(Erreur e) {
    erreur = std::move(e);
    return false;
  }

  // Status, announced length, then the temporary file: nothing is created
  // for an answer that cannot be the package.
  bool sur_en_tetes(const EnTetes& t) {
    if (t.statut != 200) return arreter(Erreur::http(t.statut));
    if (t.longueur && *t.longueur > taille) return arreter(Erreur::trop_gros());
    if (t.longueur && *t.longueur < taille) return arreter(Erreur::incomplet());
    const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return arreter(erreur_disque(temporaire, fichier::code_errno()));
    fichier.fd = fd;
    etat.touch();
    if (etat.cancel.load()) return arreter(Erreur::annule());
    return true;
  }

  bool sur_corps(std::string_view morceau) {
    if (etat.abort.load()) return arreter(Erreur::annule());
    recu += morceau.size();
    if (recu > taille) return arreter(Erreur::trop_gros());
    etat.touch();
    empreinte.ajouter(morceau);
    if (auto ec = ecrire_tout(fichier.fd, morceau.data(), morceau.size())) return arreter(erreur_io(ec));
    lancer_ecriture_disque();
    etat.received.store(recu, std::memory_order_release);
    if (etat.cancel.load()) return arreter(Erreur::annule());
    return true;
  }

  // Starts writing each completed stretch of the file to disk while the rest
  // still arrives, so the final flush has little left to wait for and dirty
  // pages do not pile up with the package's size.
  void lancer_ecriture_disque() {
#ifdef __linux__
    constexpr std::uint64_t pas = 8 << 20;
    if (recu - envoye_au_disque < pas) return;
    const std::uint64_t fin = recu - recu % pas;
    ::sync_file_range(fichier.fd, static_cast<off_t>(envoye_au_disque), static_cast<off_t>(fin - envoye_au_disque),
                      SYNC_FILE_RANGE_WRITE);
    envoye_au_disque = fin;
#endif
  }

  // How a transfer that stopped without our asking ends. A cancel or an
  // abort wins at any moment: before the answer's head, as well as when the
  // whole body is in and only its end is awaited.
  Erreur echec_transfert(const EchecTransfert& e) const {
    if (etat.cancel.load() || etat.abort.load() || e.raison == EchecTransfert::Raison::Interrompu) {
      return Erreur::annule();
    }
    if (fichier.fd < 0) return Erreur::reseau(e.detail);  // no usable response
    if (recu >= taille) return Erreur::trop_gros();
    return Erreur::reseau(e.detail);
  }
};

}  // namespace

Erreur erreur_disque(const fs::path& chemin, std::error_code ec) {
  return Erreur::disque(chemin.string() + " : " + ec.message());
}

Erreur erreur_io(std::error_code ec) { return Erreur::disque(ec.message()); }

std::string hex_empreinte(const std::array<std::uint8_t, 32>& empreinte) {
  return sha256::hex(empreinte.data(), empreinte.size());
}

Resultat<fs::path, Erreur> download_to(Shared& etat, const manifeste::Release& release, policy::Policy politique,
                                       const fs::path& dossier, std::string_view extension) {
  ESSAYER_TRADUIT(policy::verifier_url(politique, release.url), Erreur::adresse_refusee);
  if (auto e = preparer_dossier(dossier)) return Echec{std::move(*e)};

  const std::string souche = etat.id + "-" + release.version.fmt();
  const fs::path final = dossier / (souche + "." + std::string(extension));
  fichier::Garde partiel(dossier / (nom_temporaire::creer(souche) + ".part"), fichier::Garde::Genre::Fichier);

  const std::uint64_t taille = release.size;
  const auto agent = agent_http(taille / 32768 + 600);

  Reception r(etat, taille, partiel.chemin());

  auto reponse = agent.get({release.url,
                            {{"X-Client", "desktop"}},
                            [&etat] { return etat.cancel.load() || etat.abort.load(); }},
                           [&r](const EnTetes& t) { return r.sur_en_tetes(t); },
                           [&r](std::string_view morceau) { return r.sur_corps(morceau); });
  if (r.erreur) return Echec{std::move(*r.erreur)};
  if (!reponse) return Echec{r.echec_transfert(reponse.erreur())};
  if (etat.cancel.load() || etat.abort.load()) return Echec{Erreur::annule()};
  if (r.recu < taille) return Echec{Erreur::incomplet()};

  etat.set_phase(Phase::Verification);
  if (auto ec = fichier::vider(r.fichier.fd)) return Echec{erreur_io(ec)};
  if (auto ec = r.fichier.fermer()) return Echec{erreur_io(ec)};
  if (r.empreinte.finir() != release.sha256) return Echec{Erreur::empreinte_fausse()};

  if (::rename(partiel.chemin().c_str(), final.c_str()) != 0) return Echec{erreur_disque(final, fichier::code_errno())};
  partiel.desarmer();
  return final;
}

Resultat<fs::path, Erreur> download_named(std::string_view nom, const manifeste::Release& release,
                                          policy::Policy politique, const fs::path& dossier,
                                          std::string_view extension) {
  Shared etat(std::string(nom), std::nullopt, release.size);
  return download_to(etat, release, politique, dossier, extension);
}

fs::path default_cache_dir() {
  if (const auto maison = chemins::maison()) return *maison / "Library" / "Caches" / "fr.velmorastudio.suite";
  return chemins::dossier_temporaire() / "velmora-suite-cache";
}

void clear_cache(const fs::path& dossier) {
  // Opened without following a link and checked on the open handle, so the
  // folder inspected is the folder emptied.
  const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !fichier::dossier_a_soi(st)) {
    ::close(fd);
    return;
  }
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view nom = e->d_name;
    const auto point = nom.rfind('.');
    if (point == std::string_view::npos) continue;
    const std::string_view ext = nom.substr(point + 1);
    if (ext != "dmg" && ext != "msi" && ext != "part") continue;
    struct stat f {};
    if (::fstatat(fd, e->d_name, &f, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(f.st_mode)) continue;
    ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace telechargement
