// The service's session tokens on a real file in a temporary folder: which
// tokens an account keeps, and what the file holds across restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "jetons.hpp"
#include "sha256.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t plafond = 20;
const std::string alice = "alice@exemple.fr";

// Which of the tokens, numbered from 1 in the order they were issued, are refused.
std::vector<std::size_t> refuses(service::Jetons& j, const std::vector<std::string>& jetons) {
  std::vector<std::size_t> r;
  for (std::size_t i = 0; i < jetons.size(); ++i) {
    if (!j.valider(jetons[i])) r.push_back(i + 1);
  }
  return r;
}

std::vector<std::size_t> de(std::size_t premier, std::size_t dernier) {
  std::vector<std::size_t> r;
  for (std::size_t i = premier; i <= dernier; ++i) r.push_back(i);
  return r;
}

TEST(Jetons, UnCompteGardeSesJetonsLesPlusRecentsDansLOrdreDEmission) {
  test_support::DossierTemporaire tmp;
  const fs::path fichier = tmp / "jetons.json";
  std::vector<std::string> emis;
  {
    service::Jetons j(fichier, 1h);
    // Issued within a second or so: their expiries tie, their order does not.
    for (std::size_t i = 0; i < plafond + 5; ++i) {
      auto jeton = j.creer(alice);
      ASSERT_TRUE(jeton) << jeton.erreur();
      emis.push_back(*jeton);
    }
    EXPECT_EQ(refuses(j, emis), de(1, 5));
  }
  // The order outlives a restart: the next five push out the next five oldest.
  service::Jetons j(fichier, 1h);
  for (int i = 0; i < 5; ++i) {
    auto jeton = j.creer(alice);
    ASSERT_TRUE(jeton) << jeton.erreur();
    emis.push_back(*jeton);
  }
  EXPECT_EQ(refuses(j, emis), de(1, 10));
}

TEST(Jetons, UnFichierSansOrdreDEmissionSeChargeEtSesJetonsSontLesPlusAnciens) {
  // A file as it was written before tokens carried their order of issue:
  // only the hash, the address and the expiry, in the order of the hashes.
  test_support::DossierTemporaire tmp;
  const fs::path fichier = tmp / "jetons.json";
  const auto expire = std::chrono::duration_cast<std::chrono::seconds>(
                          (std::chrono::system_clock::now() + 2h).time_since_epoch())
                          .count();
  std::vector<std::string> anciens;
  std::string liste;
  for (std::size_t i = 0; i < plafond; ++i) {
    anciens.push_back("ancien-" + std::to_string(i));
    if (!liste.empty()) liste += ",";
    // The first one expires first: it is the oldest.
    liste += R"({"sha256":")" + sha256::de_texte(anciens.back()) + R"(","email":")" + alice + R"(","expire":)" +
             std::to_string(expire + static_cast<long>(i)) + "}";
  }
  test_support::ecrire_fichier(fichier, R"({"format":1,"jetons":[)" + liste + "]}\n");

  service::Jetons j(fichier, 1h);
  EXPECT_TRUE(refuses(j, anciens).empty()) << "every token of the file is valid";
  // Issued after every token of the file, though they expire before them (the
  // duration was longer then): the new tokens stay, the file's oldest go.
  std::vector<std::string> nouveaux;
  for (int i = 0; i < 2; ++i) {
    auto jeton = j.creer(alice);
    ASSERT_TRUE(jeton) << jeton.erreur();
    nouveaux.push_back(*jeton);
  }
  EXPECT_TRUE(refuses(j, nouveaux).empty());
  EXPECT_EQ(refuses(j, anciens), de(1, 2));
}

}  // namespace
