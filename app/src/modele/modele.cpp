/*
 * Implements the model's lookups and French text helpers: id to app key, search matching, the
 * shown version's pre-release test, joined name lists, readable sizes and install counts.
 */
#include "modele/modele.hpp"

#include <cmath>
#include <cstdio>

#include "casse.hpp"
#include "texte.hpp"

namespace modele {

std::optional<VelmoraApp> cle_depuis(std::string_view id) {
  for (VelmoraApp app : velmora_shell::toutes_les_apps) {
    if (velmora_shell::id(app) == id) return app;
  }
  return std::nullopt;
}

bool AppVue::correspond(std::string_view recherche) const {
  // The search text is trimmed and lower-cased, and blank text matches every app. Name and tagline
  // are lower-cased too, but the id is compared as it stands.
  const std::string aiguille = casse::minuscules(texte::rogner(recherche));
  if (aiguille.empty()) return true;
  if (casse::minuscules(velmora_shell::display_name(app)).find(aiguille) != std::string::npos) return true;
  if (casse::minuscules(accroche).find(aiguille) != std::string::npos) return true;
  return velmora_shell::id(app).find(aiguille) != std::string_view::npos;
}

bool AppVue::version_beta() const {
  // The installed version wins over the stable offer. A '-' marks a pre-release, as in
  // 2.1.0-beta.1, and with neither version the answer is false.
  const std::string* montree = installee ? &installee->version : stable ? &stable->version : nullptr;
  return montree != nullptr && montree->find('-') != std::string::npos;
}

const AppVue* Instantane::vue(VelmoraApp app) const {
  for (const auto& v : apps) {
    if (v.app == app) return &v;
  }
  return nullptr;
}

std::string liste_et(std::span<const std::string> textes) {
  std::string r;
  for (std::size_t i = 0; i < textes.size(); ++i) {
    // The last pair is joined by " et " and earlier ones by commas, so three texts give "A, B et
    // C"; an empty span gives an empty string.
    if (i > 0) r += (i + 1 == textes.size()) ? " et " : ", ";
    r += textes[i];
  }
  return r;
}

namespace {

std::string liste_de(std::span<const VelmoraApp> apps) {
  std::vector<std::string> noms;
  noms.reserve(apps.size());
  for (VelmoraApp app : apps) {
    // Only the first entry finds noms empty, so it keeps the display name and the others use the
    // short one.
    noms.emplace_back(noms.empty() ? velmora_shell::display_name(app) : velmora_shell::short_name(app));
  }
  return liste_et(noms);
}

}  // namespace

std::string liste_noms(std::span<const VelmoraApp> apps) { return liste_de(apps); }

std::string liste_noms_vues(std::span<const AppVue* const> vues) {
  std::vector<VelmoraApp> apps;
  apps.reserve(vues.size());
  for (const AppVue* v : vues) apps.push_back(v->app);
  return liste_de(apps);
}

std::string taille_lisible(std::uint64_t octets) {
  // Sizes are in mebibytes. From 1000 MiB up they are shown in GiB with one decimal and a comma:
  // 1536 MiB gives "1,5 Go".
  const double m = static_cast<double>(octets) / 1048576.0;
  if (m >= 1000.0) {
    // printf rounds to nearest with exact ties to even, as wanted.
    char tampon[64];
    std::snprintf(tampon, sizeof tampon, "%.1f", m / 1024.0);
    std::string g = tampon;
    for (char& c : g) {
      if (c == '.') c = ',';
    }
    return g + " Go";
  }
  // Between 1 and 1000 MiB the size is rounded to whole MiB. Below that, kibibytes are rounded up,
  // so 12000 bytes give "12 ko" and 0 gives "0 ko".
  if (m >= 1.0) return std::to_string(static_cast<std::uint64_t>(std::round(m))) + " Mo";
  return std::to_string((octets + 1023) / 1024) + " ko";
}

std::string texte_installees(std::size_t n) {
  if (n == 0) return "Aucune app installée";
  if (n == 1) return "1 app installée";
  return std::to_string(n) + " apps installées";
}

}  // namespace modele
