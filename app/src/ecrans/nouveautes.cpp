/*
 * Renders release notes. It provides a readable date, a title line, and notes cut to five lines
 * with a toggle link whose open state is stored in the shell's memory, keyed by owner and version.
 * hauteur and dessiner share mesurer and the same flag, so a caller allocates hauteur and then
 * draws with dessiner at the same width. A click on the link flips the flag and requests a
 * repaint, so the next frame's hauteur and drawing use the new state. liste_recentes uses both to
 * build the "Nouveautés récentes" cards from the snapshot's stable releases.
 */
#include "ecrans/nouveautes.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "ecrans/commun.hpp"
#include "images/images.hpp"
#include "texte.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans::nouveautes {

namespace {

using velmora_shell::Color;
using velmora_shell::control_color;
using velmora_shell::ControlColor;
using velmora_shell::FontFamily;
using velmora_shell::FontId;
using velmora_shell::Palette;

// Indexed by tm_mon, 0 for January through 11 for December.
constexpr std::array<std::string_view, 12> mois = {"janv.", "févr.", "mars", "avr.",  "mai",  "juin",
                                                   "juil.", "août",  "sept.", "oct.", "nov.", "déc."};

const FontId police_notes{FontFamily::proportional(), 13.5f};

// The memory id of one block's expanded flag: the app's id (or the hub's own
// name, which no app id can equal) and the release's version.
ImGuiID id_memoire(Proprietaire qui, const modele::Version& release) {
  const std::string_view cle = qui.app ? velmora_shell::id(*qui.app) : std::string_view("velmora-suite-hub");
  const ImGuiID graine = velmora_shell::memory_id("velmora-suite-nouveautes");
  const ImGuiID app = ImHashData(cle.data(), cle.size(), graine);
  // Hashing the version in gives each release its own flag, so a new release starts folded even if
  // the previous one was open.
  return ImHashData(release.version.data(), release.version.size(), app);
}

// The link's own interaction id, mixed from the memory id.
ImGuiID id_lien(ImGuiID memoire) { return ImHashData(&memoire, sizeof memoire, 0x6c69656e); }

bool deplie(ImGuiContext* ctx, ImGuiID memoire) {
  // A flag that was never stored reads as folded.
  const bool* v = velmora_shell::shell(ctx).memory.get<bool>(memoire);
  return v != nullptr && *v;
}

struct Mesures {
  float complete = 0;
  float cinq = 0;
  // The 0.5 tolerance absorbs float rounding between the two measures. A text of five lines or
  // fewer counts as not cut.
  bool coupee() const { return complete > cinq + 0.5f; }
};

Mesures mesurer(Region& ui, std::string_view notes, float largeur) {
  return {widgets::hauteur_lignes(ui, notes, police_notes, std::numeric_limits<std::size_t>::max(), largeur),
          widgets::hauteur_lignes(ui, notes, police_notes, 5, largeur)};
}

bool vide(std::string_view s) { return texte::rogner(s).empty(); }

}  // namespace

std::string date_lisible(std::string_view date) {
  const std::string_view rognee = texte::rogner(date);
  // Keeping the first ten characters lets a timestamp such as "2025-02-07T10:00:00Z" parse as its
  // date part.
  const std::string debut(texte::premiers_caracteres(rognee, 10));
  std::tm tm{};
  const char* fin = strptime(debut.c_str(), "%Y-%m-%d", &tm);
  // The whole of the first ten characters must be the date, and a real one.
  if (fin == nullptr || *fin != '\0') return std::string(rognee);
  std::tm verifie = tm;
  verifie.tm_isdst = -1;
  // timegm normalises an overflowing day, so "2025-02-30" becomes a day in March. The day and
  // month comparison then rejects it and the text comes back unchanged.
  if (timegm(&verifie) == -1 || verifie.tm_mday != tm.tm_mday || verifie.tm_mon != tm.tm_mon) {
    return std::string(rognee);
  }
  return std::to_string(tm.tm_mday) + " " + std::string(mois[static_cast<std::size_t>(tm.tm_mon)]) + " " +
         std::to_string(tm.tm_year + 1900);
}

std::string titre(const modele::Version& release) {
  const std::string_view t = texte::rogner(release.titre);
  if (t.empty()) return {};
  // "Version 2.1" with version "2.1" stays as is; "Printemps" becomes "Printemps · 2.1". An empty
  // version is found at position 0, so the title is kept alone.
  if (t.find(release.version) != std::string_view::npos) return std::string(t);
  return std::string(t) + " · " + release.version;
}

float hauteur(Region& ui, Proprietaire qui, const modele::Version& release, float largeur) {
  const float base = titre(release).empty() ? 0.0f : 24.0f;
  const std::string_view notes = texte::rogner(release.notes);
  if (notes.empty()) return base;
  const Mesures m = mesurer(ui, notes, largeur);
  const bool ouvert = deplie(ui.ctx(), id_memoire(qui, release));
  // 24 for the title row, the notes at full or five-line height, and 24 more for the link row only
  // when the notes are cut. Example: notes of 144 full and 90 folded, with a title, give 138
  // folded and 192 open.
  return base + (ouvert ? m.complete : m.cinq) + (m.coupee() ? 24.0f : 0.0f);
}

void dessiner(Region& ui, Proprietaire qui, const modele::Version& release, ImVec2 coin, float largeur) {
  ImGuiContext* ctx = ui.ctx();
  const Palette p = Palette::of(ctx);
  float x = coin.x, y = coin.y;
  const float w = std::max(largeur, 0.0f);
  if (const std::string ligne = titre(release); !ligne.empty()) {
    widgets::texte_coupe(ui, ImRect(x, y, x + w, y + 20), ligne, {FontFamily::named("bold"), 14.5f}, p.text);
    y += 24;
  }
  const std::string_view notes = texte::rogner(release.notes);
  if (notes.empty()) return;
  const ImGuiID memoire = id_memoire(qui, release);
  const bool ouvert = deplie(ctx, memoire);
  const Mesures m = mesurer(ui, notes, w);
  // bas must match the height hauteur reported, or the link lands outside the space the caller
  // allocated.
  const float bas = y + (ouvert ? m.complete : m.cinq);
  widgets::texte_lignes(ui, ImRect(x, y, x + w, bas), notes, police_notes, p.text_secondary,
                        ouvert ? std::numeric_limits<std::size_t>::max() : 5);
  if (!m.coupee()) return;

  const std::string_view lien = ouvert ? "Voir moins" : "Voir plus";
  const Color couleur = control_color(ControlColor::Link, p.dark);
  const auto galley = velmora_shell::galley(ctx, lien, {FontFamily::named("semibold"), 13.5f}, couleur, 0.0f);
  // The hit area spans the 24-point link row counted in hauteur, padded 3 on each side. It is
  // clipped so a part outside the region cannot be clicked.
  ImRect cible(x - 3, bas + 3, x + galley->size.x + 3, bas + 27);
  cible.ClipWithFull(ui.clip_rect());
  const velmora_shell::Response r = velmora_shell::interact(ui, cible, id_lien(memoire),
                                                            velmora_shell::Sense::click_and_focus());
  widgets::libelle(r, velmora_shell::Role::Button, lien);
  if (r.hovered) velmora_shell::set_hand_cursor();
  velmora_shell::paint_galley(ui.painter(), ImVec2(x, bas + 15 - galley->size.y * 0.5f), *galley);
  velmora_shell::paint_focus_outline(ui, r, 4);
  if (r.clicked) {
    // The new state shows from the next frame: the repaint request makes sure that frame comes
    // without further input.
    velmora_shell::shell(ctx).memory.set(memoire, !ouvert);
    velmora_shell::request_repaint(ctx);
  }
}

void liste_recentes(Region& ui, Contexte& ctx) {
  struct Entree {
    const modele::AppVue* vue;
    const modele::Version* release;
  };
  std::vector<Entree> entrees;
  for (const modele::AppVue& v : ctx.instantane.apps) {
    // Only available apps with a stable release, and with a non-blank title or notes, get a card.
    if (!v.statut.disponible() || !v.stable) continue;
    if (vide(v.stable->titre) && vide(v.stable->notes)) continue;
    entrees.push_back({&v, &*v.stable});
  }
  // Newest first for "%Y-%m-%d" dates: byte order, descending, stable.
  std::stable_sort(entrees.begin(), entrees.end(),
                   [](const Entree& a, const Entree& b) { return a.release->date > b.release->date; });
  // Search filtering happens after sorting; erase_if keeps the remaining entries in date order.
  std::erase_if(entrees, [&](const Entree& e) { return !e.vue->correspond(ctx.recherche); });
  if (entrees.empty()) return;

  const Palette p = Palette::of(ui.ctx());
  widgets::titre_section(ui, "Nouveautés récentes");
  ui.add_space(14);
  for (const Entree& e : entrees) {
    const VelmoraApp app = e.vue->app;
    const float W = ui.available_size().x;
    // The text column starts 80 in, after the 44-point logo and its margins, and leaves 24 on the
    // right.
    const float T = std::max(W - 80 - 24, 80.0f);
    const float h = hauteur(ui, {app}, *e.release, T);
    // Card height is notes + 10 gap + 62 for name and version + 18 bottom margin, at least 84. For
    // h = 138 that gives 228.
    const float H = h <= 0 ? 84.0f : std::max(h + 10 + 62 + 18, 84.0f);
    const ImRect bloc = ui.allocate(ImVec2(positif(W), H));
    const float x0 = bloc.Min.x, y0 = bloc.Min.y;
    cadre_carte(ui, bloc);
    images::dessiner_logo(ui, ImRect(x0 + 20, y0 + 20, x0 + 64, y0 + 64), app,
                          ctx.images.texture(images::logo(app)));
    widgets::texte_coupe(ui, ImRect(x0 + 80, y0 + 18, x0 + 80 + T, y0 + 39), velmora_shell::display_name(app),
                         {FontFamily::named("semibold"), 16.0f}, p.text);
    std::string ligne = "Version " + e.release->version;
    if (!vide(e.release->date)) ligne += " · " + date_lisible(e.release->date);
    widgets::texte_coupe(ui, ImRect(x0 + 80, y0 + 42, x0 + 80 + T, y0 + 60), ligne, police_notes, p.text_muted);
    // Notes start at 72, which is the 62 header height plus the 10 gap counted in H.
    if (h > 0) dessiner(ui, {app}, *e.release, ImVec2(x0 + 80, y0 + 72), T);
    ui.add_space(12);
  }
}

}  // namespace ecrans::nouveautes
