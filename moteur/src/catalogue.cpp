/*
 * A compile-time table of the known apps, indexed by the number of each AppKey, so app() is a
 * direct lookup; a static_assert keeps the table in key order. parse scans the ids, and the
 * bundle-id methods accept a row's own identifier or the alternate prefix followed by its id.
 */
#include "catalogue.hpp"

#include <cassert>
#include <utility>

namespace catalogue {

namespace {

// Apps are also recognised under the studio's older bundle prefix.
constexpr std::string_view prefixe_alternatif = "fr.velmorastudio.";

// Vorn has neither bundle id nor Windows executable, so its bundle_ids() is empty and it accepts
// no bundle id.
constexpr std::array<KnownApp, nombre_apps> apps = {{
    {"vorn", "Velmora Vorn", "Velmora-Vorn", std::nullopt, std::nullopt, AppKey::Vorn},
    {"kellis", "Velmora Kellis", "Velmora-Kellis", "fr.velmora.kellis", "Velmora Kellis.exe", AppKey::Kellis},
    {"zindo", "Velmora Zindo", "Velmora-Zindo", "fr.velmora.zindo", "Velmora Zindo.exe", AppKey::Zindo},
    {"morva", "Velmora Morva", "Velmora-Morva", "fr.velmora.morva", "Velmora Morva.exe", AppKey::Morva},
    {"quenta", "Velmora Quenta", "Velmora-Quenta", "fr.velmora.quenta", "Velmora Quenta.exe", AppKey::Quenta},
    {"lurne", "Velmora Lurne", "Velmora-Lurne", "fr.velmora.lurne", "Velmora Lurne.exe", AppKey::Lurne},
    {"fendle", "Velmora Fendle", "Velmora-Fendle", "fr.velmora.fendle", "Velmora Fendle.exe", AppKey::Fendle},
    {"pimrod", "Velmora Pimrod", "Velmora-Pimrod", "fr.velmora.pimrod", "Velmora Pimrod.exe", AppKey::Pimrod},
    {"qev", "Velmora Qev", "Velmora-Qev", "fr.velmora.qev", "Velmora Qev.exe", AppKey::Qev},
    {"harlo", "Velmora Harlo", "Velmora-Harlo", "fr.velmora.harlo", "Velmora Harlo.exe", AppKey::Harlo},
}};

// Rows are looked up by the key's number, so the table must stay in key order.
constexpr bool table_en_ordre() {
  for (std::size_t i = 0; i < apps.size(); ++i) {
    // Each row's key must equal its index, and toutes_les_cles must list the same keys in the same
    // order.
    if (static_cast<std::size_t>(apps[i].key) != i || toutes_les_cles[i] != apps[i].key) return false;
  }
  return true;
}
static_assert(table_en_ordre());

}  // namespace

std::optional<AppKey> parse(std::string_view id) {
  for (const KnownApp& a : apps) {
    if (a.id == id) return a.key;
  }
  return std::nullopt;
}

std::string_view fmt(AppKey cle) { return app(cle).id; }

std::ostream& operator<<(std::ostream& os, AppKey cle) { return os << fmt(cle); }

std::vector<std::string> KnownApp::bundle_ids() const {
  if (!macos_bundle_id) return {};
  std::string alternatif(prefixe_alternatif);
  alternatif += id;
  return {std::string(*macos_bundle_id), std::move(alternatif)};
}

bool KnownApp::accepts_bundle_id(std::string_view bundle_id) const {
  if (!macos_bundle_id) return false;
  if (bundle_id == *macos_bundle_id) return true;
  // The length test makes the match exact: the prefix plus "xkellis" starts with the prefix and
  // ends with "kellis" but is one character too long for row kellis.
  return bundle_id.size() == prefixe_alternatif.size() + id.size() && bundle_id.starts_with(prefixe_alternatif) &&
         bundle_id.ends_with(id);
}

const std::array<KnownApp, nombre_apps>& table() { return apps; }

const KnownApp& app(AppKey cle) {
  const auto i = static_cast<std::size_t>(cle);
  // Checked only in builds where assert is active.
  assert(i < apps.size());
  return apps[i];
}

}  // namespace catalogue
