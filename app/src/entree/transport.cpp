#include "entree/transport.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "reseau.hpp"
#include "texte.hpp"

namespace entree {
namespace {

#if defined(VELMORA_DEMO) && VELMORA_DEMO
constexpr bool demo_construit = true;
#else
constexpr bool demo_construit = false;
#endif

std::optional<std::string> lire_court(const std::filesystem::path& chemin) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(chemin.c_str(), "rb"), std::fclose);
  if (!f) return std::nullopt;
  char tampon[64];
  const std::size_t n = std::fread(tampon, 1, sizeof tampon, f.get());
  return std::string(tampon, n);
}

}  // namespace

bool build_demo() { return demo_construit; }

std::optional<Demo> demo() {
  if constexpr (!demo_construit) {
    return std::nullopt;
  } else {
    const char* dossier = std::getenv("VELMORA_DEMO_DIR");
    if (dossier == nullptr || dossier[0] != '/') return std::nullopt;
    Demo d;
    d.ca = std::filesystem::path(dossier) / "ca.pem";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(d.ca, ec)) return std::nullopt;
    const auto port = lire_court(std::filesystem::path(dossier) / "port");
    if (!port) return std::nullopt;
    const std::string_view texte = texte::rogner(*port);
    unsigned valeur = 0;
    const auto [fin, err] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
    if (err != std::errc() || fin != texte.data() + texte.size() || valeur == 0 || valeur > 65535) return std::nullopt;
    d.port = static_cast<std::uint16_t>(valeur);
    // Every host name on the HTTPS port goes to the stand-in service.
    d.routes.push_back("::127.0.0.1:" + std::to_string(d.port));
    return d;
  }
}

void appliquer_demo() {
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
