// Validates a generated catalogue of about 1 MiB and compares the time with a
// plain JSON parse of the same bytes (nlohmann::json::parse), best of several
// runs each. The last line is the ratio of the two.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "manifeste.hpp"

namespace {

using J = nlohmann::ordered_json;
using Horloge = std::chrono::steady_clock;

const char* const apps_connues[] = {"vorn", "kellis", "zindo", "morva", "quenta", "lurne", "fendle", "pimrod", "qev", "harlo"};
const char* const plateformes[] = {"macos-arm64", "macos-x86_64", "windows-x64"};

std::string notes(std::size_t n) {
  const std::string ligne = "- Amélioration de l'éditeur et corrections diverses\n\t";
  std::string r;
  while (r.size() + ligne.size() < n) r += ligne;
  return r;
}

// Members are set one by one: nested initializer lists of the JSON library
// would triple this file's compile time.
J release(const std::string& id, int i, std::size_t longueur_notes) {
  J r;
  r["version"] = "1." + std::to_string(i) + ".0";
  r["url"] = "https://dl.brivane.cloud/" + id + "/1." + std::to_string(i) + ".0/paquet.dmg";
  r["size"] = 123456789 + i;
  r["sha256"] = std::string(32, 'a') + std::string(32, 'F');
  r["date"] = "2024-05-0" + std::to_string(i % 9 + 1);
  r["title"] = "Version d'été " + std::to_string(i);
  r["notes"] = notes(longueur_notes);
  r["minOs"] = "13.0";
  return r;
}

// 64 apps (the ten known and others), two channels of three releases each,
// 64 modules of 16 files, and a hub release; the notes' length sets the size.
std::string generer(std::size_t longueur_notes) {
  J apps = J::array();
  for (int a = 0; a < 64; ++a) {
    const std::string id = a < 10 ? apps_connues[a] : "app" + std::to_string(a);
    J app;
    app["app"] = id;
    app["status"] = "available";
    app["tagline"] = "L'app pour écrire";
    app["description"] = "Une description\nsur deux lignes.";
    for (int p = 0; p < 3; ++p) {
      app["releases"]["stable"][plateformes[p]] = release(id, p, longueur_notes);
      app["releases"]["beta"][plateformes[p]] = release(id, p + 3, longueur_notes);
    }
    apps.push_back(std::move(app));
  }
  J mods = J::array();
  for (int m = 0; m < 64; ++m) {
    J mod;
    mod["key"] = "module-" + std::to_string(m);
    mod["app"] = apps_connues[m % 10];
    mod["name"] = "Module d'essai";
    mod["description"] = "Reconnaissance vocale";
    mod["version"] = "2.1";
    mod["status"] = "available";
    mod["files"] = J::array();
    for (int f = 0; f < 16; ++f) {
      J fichier;
      fichier["name"] = "poids-" + std::to_string(f) + ".bin";
      fichier["url"] = "https://huggingface.co/velmora/m" + std::to_string(m) + "/poids-" + std::to_string(f) + ".bin";
      fichier["size"] = 1000000 + f;
      fichier["sha256"] = std::string(64, 'b');
      mod["files"].push_back(std::move(fichier));
    }
    mod["installDir"]["macos-arm64"] = "Velmora Kellis/m" + std::to_string(m);
    mod["slowOn"] = J::array();
    mod["slowOn"].push_back("cpu");
    mods.push_back(std::move(mod));
  }
  J doc;
  doc["format"] = 1;
  doc["generated"] = "2024-05-01T10:00:00Z";
  doc["betaInvited"] = true;
  doc["apps"] = std::move(apps);
  doc["modules"] = std::move(mods);
  J& hub = doc["hub"];
  hub["version"] = "0.2.0";
  hub["title"] = "Velmora Suite 0.2";
  hub["notes"] = notes(500);
  J& paquet = hub["packages"]["macos-arm64"];
  paquet["url"] = "https://dl.brivane.cloud/velmora-suite/0.2.0/v.dmg";
  paquet["size"] = 9;
  paquet["sha256"] = std::string(64, 'c');
  return doc.dump(1);
}

template <class F>
double meilleur(int essais, F&& f) {
  double best = 1e300;
  for (int i = 0; i < essais; ++i) {
    const auto debut = Horloge::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Horloge::now() - debut).count());
  }
  return best;
}

}  // namespace

int main() {
  // The longest notes (at most 2000 characters) that keep the document within 1 MiB.
  std::size_t bas = 0, haut = 2000;
  while (bas < haut) {
    const std::size_t milieu = (bas + haut + 1) / 2;
    if (generer(milieu).size() <= manifeste::taille_max_document) bas = milieu; else haut = milieu - 1;
  }
  const std::string doc = generer(bas);

  auto r = manifeste::Manifest::parse(doc, {});
  if (!r) {
    std::fprintf(stderr, "catalogue refusé : %s\n", r.erreur().detail().c_str());
    return 1;
  }
  std::printf("document: %zu bytes, %zu apps kept, %zu modules, hub %s\n", doc.size(), r->apps.size(), r->modules.size(),
              r->hub ? "present" : "absent");

  const int essais = 30;
  const double validation = meilleur(essais, [&] {
    auto m = manifeste::Manifest::parse(doc, {});
    if (!m) std::abort();
  });
  const double json = meilleur(essais, [&] {
    auto j = nlohmann::json::parse(doc);
    if (!j.is_object()) std::abort();
  });
  std::printf("validation (Manifest::parse): %.3f ms (best of %d)\n", validation, essais);
  std::printf("plain JSON parse (nlohmann::json::parse): %.3f ms (best of %d)\n", json, essais);
  std::printf("parse ratio vs plain JSON parse: %.2f\n", validation / json);
  return 0;
}
