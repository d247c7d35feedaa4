// The headless harness and the shell state: clicks, keys, typed text, the
// journal, focus and repaint requests, boolean animations.
#include <gtest/gtest.h>

#include "harnais.hpp"
#include "velmora_shell.hpp"

using namespace velmora_shell;

namespace {

TEST(Harnais, ClicClavierEtSaisie) {
  harnais::Harnais h;
  int clics = 0;
  char tampon[64] = "";
  ImRect rect_bouton;
  ImGuiID id_champ = 0;
  auto ecran = [&] {
    ImGui::SetCursorPos(ImVec2(20, 20));
    if (ImGui::Button("Installer", ImVec2(120, 30))) ++clics;
    rect_bouton = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    describe(ImGui::GetCurrentContext(), Role::Button, "Installer", true, rect_bouton);
    ImGui::SetCursorPos(ImVec2(20, 80));
    id_champ = ImGui::GetID("##champ");
    if (take_focus_request(ImGui::GetCurrentContext(), id_champ)) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##champ", tampon, sizeof tampon);
  };
  h.frame(ecran);
  const auto boutons = h.trouver(Role::Button, "Installer");
  ASSERT_EQ(boutons.size(), 1u);
  EXPECT_FLOAT_EQ(boutons[0].rect.GetWidth(), 120.0f);
  h.cliquer(rect_bouton.GetCenter(), ecran);
  EXPECT_EQ(clics, 1);

  // A focus request reaches the field on its next frame; typed text lands in it.
  h.souris(ImVec2(600, 600));
  request_focus(h.ctx(), id_champ);
  h.frame(ecran);
  h.frame(ecran);
  h.saisir("Kellis é");
  h.frame(ecran);
  EXPECT_STREQ(tampon, "Kellis é");
  h.taper_touche(ImGuiKey_Backspace, ecran);
  EXPECT_STREQ(tampon, "Kellis ");
  EXPECT_FALSE(h.etat().focus_request.has_value());
}

TEST(Harnais, RepaintsEtAnimation) {
  harnais::Harnais h;
  const ImGuiID id = memory_id("velmora-shell-test-toggle");
  float t = -1.0f;
  bool valeur = false;
  auto ecran = [&] { t = animate_bool(ImGui::GetCurrentContext(), id, valeur, 0.12f); };
  h.frame(ecran);
  EXPECT_EQ(t, 0.0f);  // the first value is shown at once
  EXPECT_EQ(h.repaints(), 0);
  valeur = true;
  h.avancer(0.06);
  h.frame(ecran);
  EXPECT_NEAR(t, 0.5f, 0.01f);
  EXPECT_EQ(h.repaints(), 1);
  EXPECT_EQ(h.etat().repaint_after, 0.0);
  valeur = false;  // reversed halfway: goes back from where it is
  h.avancer(0.03);
  h.frame(ecran);
  EXPECT_NEAR(t, 0.25f, 0.01f);
  h.avancer(1.0);
  h.frame(ecran);
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(h.repaints(), 0);
  h.frame([&] {
    request_repaint(ImGui::GetCurrentContext(), 0.5);
    request_repaint(ImGui::GetCurrentContext(), 0.2);
    request_repaint(ImGui::GetCurrentContext(), 1.0);
  });
  EXPECT_EQ(h.etat().repaint_after, 0.2);
  EXPECT_EQ(h.repaints(), 3);
  h.frame([] {});
  EXPECT_FALSE(h.etat().repaint_after.has_value());
}

TEST(Harnais, MemoireParIdentifiantEtHote) {
  harnais::Harnais h({.taille = {380, 560}, .polices = true, .sombre = false});
  EXPECT_FALSE(Palette::of(h.ctx()).dark);
  Memory& m = h.etat().memory;
  const ImGuiID id = memory_id("velmora-about-opened");
  EXPECT_EQ(m.get<double>(id), nullptr);
  m.set(id, 12.5);
  ASSERT_NE(m.get<double>(id), nullptr);
  EXPECT_EQ(*m.get<double>(id), 12.5);
  EXPECT_EQ(m.get<int>(id), nullptr);  // another type under the same id is not there
  EXPECT_EQ(memory_id("velmora-about-opened"), id);
  EXPECT_NE(memory_id("velmora-about-openeD"), id);
  // The design system reaches the window system only through the host.
  bool pris = false;
  shell(h.ctx()).host->open_url("https://velmorastudio.com", [&](Resultat<void, std::string> r) { pris = r.ok(); });
  EXPECT_TRUE(pris);
  ASSERT_EQ(h.hote().adresses.size(), 1u);
  EXPECT_EQ(h.hote().adresses[0], "https://velmorastudio.com");
}

}  // namespace
