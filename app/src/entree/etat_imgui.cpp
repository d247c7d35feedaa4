#include "entree/etat_imgui.hpp"

#include <cstddef>
#include <string_view>

#include <imgui.h>

#include "fichier.hpp"

namespace entree {
namespace {

// Far above what the hub's few windows leave (a few kilobytes).
constexpr std::size_t plafond_etat = 1 << 20;

}  // namespace

void charger_etat_imgui(const std::filesystem::path& chemin) {
  const auto contenu = fichier::lire_plafonne(chemin, plafond_etat);
  if (contenu) ImGui::LoadIniSettingsFromMemory(contenu->data(), contenu->size());
}

void enregistrer_etat_imgui(const std::filesystem::path& chemin, bool toujours) {
  ImGuiIO& io = ImGui::GetIO();
  if (!toujours && !io.WantSaveIniSettings) return;
  io.WantSaveIniSettings = false;
  std::size_t taille = 0;
  const char* texte = ImGui::SaveIniSettingsToMemory(&taille);
  fichier::Ecriture ecriture;
  // A lost state after a crash costs window positions only: no flush on the
  // interface thread.
  ecriture.durable = false;
  (void)fichier::ecrire_atomique(chemin, std::string_view(texte, taille), ecriture);
}

}  // namespace entree
