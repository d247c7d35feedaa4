#include "entree/barre.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "chemins.hpp"
#include "connexion/ecriture.hpp"
#include "entree/barre_module.hpp"
#include "entree/dossiers.hpp"
#include "services/journal.hpp"
#include "fils.hpp"
#include "resultat.hpp"
#include "texte.hpp"

namespace entree::barre {
namespace {

namespace fs = std::filesystem;

// What the module's calls reach.
struct Liaison {
  app::Emetteur emetteur;
  std::function<void()> reveiller;
  std::string dossier;
  std::promise<std::optional<std::string>> resultat;
  VelmoraBarre barre{};
};

void choisi(void* donnees, unsigned char code) {
  auto* l = static_cast<Liaison*>(donnees);
  l->emetteur->envoyer(code);
  if (l->reveiller) l->reveiller();
}

void pret(void* donnees, const char* echec) {
  auto* l = static_cast<Liaison*>(donnees);
  l->resultat.set_value(echec != nullptr ? std::optional<std::string>(echec) : std::nullopt);
}

// Whether a session bus may exist. Never starts one: with no address and no
// per-user socket there is none, and the toolkit is not even loaded.
bool bus_de_session() {
  const char* adresse = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return (adresse != nullptr && adresse[0] != '\0') ||
         (runtime != nullptr && fs::exists(fs::path(runtime) / "bus", ec));
}

// The module's entry, loaded from the program's own folder; none (and why) when it cannot be.
using Executer = void (*)(const VelmoraBarre*) noexcept;
Resultat<Executer, std::string> charger_module() {
  const auto programme = chemin_executable();
  if (!programme) return Echec{std::string("dossier du programme inconnu")};
  const fs::path chemin = programme->parent_path() / nom_module;
  void* module = ::dlopen(chemin.c_str(), RTLD_NOW | RTLD_LOCAL);  // never closed: GTK's thread runs in it
  if (module == nullptr) {
    const char* e = ::dlerror();
    return Echec{std::string("module introuvable (") + (e != nullptr ? e : chemin.string()) + ")"};
  }
  auto* executer = reinterpret_cast<Executer>(::dlsym(module, symbole_executer));
  if (executer == nullptr) return Echec{std::string("module sans ") + symbole_executer};
  return executer;
}

class Element final : public ElementStatut {};

}  // namespace

std::unique_ptr<ElementStatut> creer(std::span<const unsigned char> icone_png, app::Emetteur emetteur,
                                     std::function<void()> reveiller) {
  if (icone_png.empty()) return nullptr;
  // The indicator reads its icon from a file: a private folder of this process.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const fs::path base = runtime != nullptr && runtime[0] == '/' ? fs::path(runtime) : chemins::dossier_temporaire();
  const fs::path dossier = base / ("velmora-suite-" + std::to_string(::getuid()));
  if (!connexion::ecrire_atomique(dossier / "velmora-suite-barre.png",
                                  std::string_view(reinterpret_cast<const char*>(icone_png.data()), icone_png.size()))) {
    return nullptr;
  }
  if (!bus_de_session()) {
    journal::avertissement(cible_journal, "icône de la barre des menus : pas de bus de session D-Bus");
    return nullptr;
  }
  const auto executer = charger_module();
  if (!executer) {
    journal::avertissement(cible_journal, "icône de la barre des menus : " + executer.erreur());
    return nullptr;
  }
  // Held by the thread: until the process ends once the item is up.
  auto liaison = std::make_shared<Liaison>(Liaison{std::move(emetteur), std::move(reveiller), dossier.string(), {}, {}});
  liaison->barre = VelmoraBarre{liaison->dossier.c_str(), choisi, pret, liaison.get()};
  auto futur = liaison->resultat.get_future();
  const bool lance =
      fils::lancer("velmora-suite-barre", [liaison, executer = *executer] { executer(&liaison->barre); });
  if (!lance) {
    journal::avertissement(cible_journal, "icône de la barre des menus : impossible de démarrer son fil");
    return nullptr;
  }
  const std::optional<std::string> echec = futur.get();
  if (echec) {
    journal::avertissement(cible_journal, "icône de la barre des menus : " + *echec);
    return nullptr;
  }
  return std::make_unique<Element>();
}

}  // namespace entree::barre
