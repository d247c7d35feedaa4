/*
 * Turns the demo settings into network routing. demo() settles the build flag at compile time,
 * then takes a folder from the environment, requires its ca.pem to be a regular file, parses its
 * port file and builds one connect-to route. appliquer_demo gives the authority and routes to the
 * process-wide network layer, and transport_compte gives them to the account client's transport.
 * Each of these calls demo() again, so each reads the folder anew.
 */
#include "entree/transport.hpp"

#include <charconv>
#include <cstdlib>

#include "fichier.hpp"
#include "reseau.hpp"
#include "texte.hpp"

namespace entree {
namespace {

#if defined(VELMORA_DEMO) && VELMORA_DEMO
constexpr bool demo_construit = true;
#else
constexpr bool demo_construit = false;
#endif

// The port file's first bytes: a port number is five digits and a line end.
constexpr std::size_t plafond_port = 64;

}  // namespace

bool build_demo() { return demo_construit; }

std::optional<Demo> demo() {
  if constexpr (!demo_construit) {
    return std::nullopt;
  } else {
    const char* dossier = std::getenv("VELMORA_DEMO_DIR");
    // Only an absolute path is accepted; an unset or relative one means no demo.
    if (dossier == nullptr || dossier[0] != '/') return std::nullopt;
    Demo d;
    d.ca = std::filesystem::path(dossier) / "ca.pem";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(d.ca, ec)) return std::nullopt;
    const auto port = fichier::lire_plafonne(std::filesystem::path(dossier) / "port", plafond_port,
                                             fichier::Liens::Suivre, fichier::AuDela::Couper);
    if (!port) return std::nullopt;
    const std::string_view texte = texte::rogner(*port);
    unsigned valeur = 0;
    const auto [fin, err] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
    // The whole trimmed text must be the number: "8443" gives port 8443, while "84x", "0" or
    // "70000" give no demo.
    if (err != std::errc() || fin != texte.data() + texte.size() || valeur == 0 || valeur > 65535) return std::nullopt;
    d.port = static_cast<std::uint16_t>(valeur);
    // Every host name on the HTTPS port goes to the stand-in service.
    d.routes.push_back("::127.0.0.1:" + std::to_string(d.port));
    return d;
  }
}

void appliquer_demo() {
  // A failure to set the routing is dropped; the process goes on with whatever routing it had.
  if (const auto d = demo()) (void)reseau::fixer_acheminement({d->ca, d->routes});
}

velmora_suite_brivane::Transport transport_compte() {
  velmora_suite_brivane::Transport t;
  if (const auto d = demo()) {
    t.ca_file = d->ca.string();
    t.connect_to = d->routes;
  }
  return t;
}

}  // namespace entree
