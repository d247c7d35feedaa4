#include "velmora_shell/font_family.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include <imgui_internal.h>
#include <stb/stb_truetype.h>

#include "fichier.hpp"
#include "texte.hpp"
#include "velmora_shell/atlas_cache.hpp"
#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/finition.hpp"
#include "velmora_shell/ph.hpp"
#include "velmora_shell/polices_systeme.hpp"

namespace velmora_shell {

namespace {

// Every character the hub's texts use: Latin-1 and Latin Extended-A, general
// punctuation (dashes, quotes, …, the narrow no-break space, ‹ ›), €, ™,
// arrows, the key symbols ⌘ ⇧ ⌥ ⌃ ⌫, the minus sign and the replacement character.
constexpr ImWchar plages_texte[] = {
    0x0020, 0x007E, 0x00A0, 0x017F, 0x2010, 0x203A, 0x20AC, 0x20AC, 0x2122, 0x2122, 0x2190, 0x2193,
    0x21E7, 0x21E7, 0x2212, 0x2212, 0x2303, 0x2303, 0x2318, 0x2318, 0x2325, 0x2325, 0x232B, 0x232B,
    0xFFFD, 0xFFFD, 0,
};

// Blocks of the scripts a name can hold that the embedded text faces cover
// (Inter): Latin Extended-B, Greek, Cyrillic, Latin Extended Additional. Each
// is baked from the first frame that lays out one of its characters, so that
// the first frame bakes only what the interface's own texts need.
constexpr std::pair<ImWchar, ImWchar> blocs_ecritures[] = {
    {0x0180, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x052F}, {0x1E00, 0x1EFF}};

// The text ranges with the blocks baked so far.
std::vector<ImWchar> plages_texte_avec(const std::set<int>& blocs) {
  std::vector<ImWchar> p(std::begin(plages_texte), std::end(plages_texte) - 1);
  for (int b : blocs) {
    p.push_back(blocs_ecritures[b].first);
    p.push_back(blocs_ecritures[b].second);
  }
  p.push_back(0);
  return p;
}

// The block of a character, if the embedded text face has it.
std::optional<int> bloc_embarque(char32_t c) {
  for (int i = 0; i < static_cast<int>(std::size(blocs_ecritures)); ++i) {
    if (c < blocs_ecritures[i].first || c > blocs_ecritures[i].second) continue;
    static const stbtt_fontinfo inter = [] {
      stbtt_fontinfo info{};
      const auto octets = embedded_font("Inter-Regular");
      if (octets.empty() || stbtt_InitFont(&info, octets.data(), 0) == 0) info = stbtt_fontinfo{};
      return info;
    }();
    if (inter.data == nullptr || stbtt_FindGlyphIndex(&inter, static_cast<int>(c)) == 0) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

// The characters of baking ranges (pairs of first and last, ending with 0), and back.
std::set<ImWchar> caracteres(const std::vector<ImWchar>& plages) {
  std::set<ImWchar> out;
  for (std::size_t i = 0; i + 1 < plages.size() && plages[i] != 0; i += 2) {
    for (unsigned c = plages[i]; c <= plages[i + 1]; ++c) out.insert(static_cast<ImWchar>(c));
  }
  return out;
}
std::vector<ImWchar> plages_de(const std::set<ImWchar>& cars) {
  std::vector<ImWchar> p;
  for (ImWchar c : cars) {
    if (!p.empty() && p.back() + 1 == c) {
      p.back() = c;
    } else {
      p.push_back(c);
      p.push_back(c);
    }
  }
  p.push_back(0);
  return p;
}

// The icons' codepoints (both duotone layers) and the glyphs drawn by codepoint.
const ImWchar* plages_icones() {
  static const std::vector<ImWchar> plages = [] {
    std::set<ImWchar> codes{glyph_flask, glyph_game_controller};
    for (std::uint16_t v = 0; v < Ph::count; ++v) {
      auto [a, b] = Ph::duotone(Ph::from_value(v));
      codes.insert(a);
      codes.insert(b);
    }
    return plages_de(codes);
  }();
  return plages.data();
}

// ImGui sizes a font by the height from its descender to its ascender; the
// hub's sizes are em sizes. Pixel size to ask ImGui for an em of one point.
float hauteur_par_em(std::span<const unsigned char> octets) {
  stbtt_fontinfo info;
  const int decalage = stbtt_GetFontOffsetForIndex(octets.data(), 0);
  if (decalage < 0 || stbtt_InitFont(&info, octets.data(), decalage) == 0) return 1.0f;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  const float par_unite = stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
  const float r = static_cast<float>(ascent - descent) * par_unite;
  return r > 0.0f ? r : 1.0f;
}

// ImGui sizes a font's lookup tables (an advance and a glyph index per
// codepoint) by its highest codepoint: with the replacement character U+FFFD
// in every text font, 64K entries each. Past their end ImGui's lookups answer
// with the font's fallback glyph, U+FFFD's own: the tables can stop after the
// last other glyph, and every lookup gives what it gave before.
void couper_index(ImFont& f) {
  if (f.FallbackChar != IM_UNICODE_CODEPOINT_INVALID || f.FallbackGlyph == nullptr) return;
  unsigned dernier = 0;
  for (const ImFontGlyph& g : f.Glyphs) {
    if (g.Codepoint != f.FallbackChar) dernier = std::max(dernier, static_cast<unsigned>(g.Codepoint));
  }
  const int taille = static_cast<int>(dernier) + 1;
  if (taille >= f.IndexLookup.Size || taille > f.IndexAdvanceX.Size) return;
  // Copies of the right size: ImVector never gives memory back on its own.
  ImVector<float> avances;
  avances.resize(taille);
  std::copy_n(f.IndexAdvanceX.Data, taille, avances.Data);
  ImVector<ImWchar> index;
  index.resize(taille);
  std::copy_n(f.IndexLookup.Data, taille, index.Data);
  f.IndexAdvanceX.swap(avances);
  f.IndexLookup.swap(index);
}

// Bakes the inputs into the cleared atlas. ImGui copies the bytes of every
// font it does not own, once per font and size (tens of MiB for the hub's);
// the compiled-in and system faces outlive the atlas, so they are lent to it
// as its own for the bake and taken back right after.
void cuire(ImFontAtlas& atlas, const std::vector<AtlasInput>& entrees) {
  for (const AtlasInput& in : entrees) {
    if (in.toolkit_default) {
      atlas.AddFontDefault(&in.config);  // its own decompressed copy, owned by the atlas
      continue;
    }
    ImFontConfig pretee = in.config;
    pretee.FontDataOwnedByAtlas = true;
    atlas.AddFont(&pretee);
  }
  atlas.Build();
  for (int i = 0; i < atlas.ConfigData.Size && i < static_cast<int>(entrees.size()); ++i) {
    if (!entrees[static_cast<std::size_t>(i)].toolkit_default) atlas.ConfigData[i].FontDataOwnedByAtlas = false;
  }
}

// Moves an icon font's glyphs down by icon_codepoint_offset and builds its
// lookup tables again, small.
void abaisser_icones(ImFont& f) {
  bool deplace = false;
  for (ImFontGlyph& g : f.Glyphs) {
    if (g.Codepoint < icon_codepoint_offset) continue;
    g.Codepoint -= icon_codepoint_offset;
    deplace = true;
  }
  if (!deplace) return;
  // As the bake left it before its first table: no fallback yet, so that no
  // tab glyph is made from one (icon fonts have no space).
  f.FallbackGlyph = nullptr;
  f.FallbackChar = static_cast<ImWchar>(-1);
  f.IndexAdvanceX.clear();
  f.IndexLookup.clear();
  f.BuildLookupTable();
}

const std::vector<FontRegistry::Baked>* cuites(ImGuiContext* ctx, const FontFamily& f) {
  for (const auto& [famille, tailles] : shell(ctx).fonts.baked) {
    if (famille == f && !tailles.empty()) return &tailles;
  }
  return nullptr;
}

// A system font file read whole; none when it cannot be read or is larger
// than any font has reason to be.
std::shared_ptr<const std::vector<unsigned char>> lire_police(const std::string& chemin) {
  constexpr std::size_t plafond = 64 << 20;
  const auto lu = fichier::lire_plafonne(chemin, plafond);
  if (!lu || lu->empty()) return nullptr;
  return std::make_shared<const std::vector<unsigned char>>(lu->begin(), lu->end());
}

bool famille_texte(const FontDefinitions& d, const std::vector<std::string>& noms) {
  if (noms.empty()) return false;
  auto it = d.font_data.find(noms.front());
  return it != d.font_data.end() && it->second.glyphs == GlyphSet::Text;
}

// The name a family goes by in the names of the faces added to it alone.
std::string nom_de_famille(const FontFamily& f) {
  switch (f.kind) {
    case FontFamily::Kind::Proportional: return "proportional";
    case FontFamily::Kind::Monospace: return "monospace";
    case FontFamily::Kind::Named: break;
  }
  return f.name;
}

// A system face's bytes, read once for all its entries in the definitions;
// empty when it cannot be read.
std::span<const unsigned char> octets_systeme(FontRegistry& r, const FontDefinitions& d, const std::string& base,
                                              const std::string& chemin) {
  const auto deja = d.font_data.lower_bound(base);
  if (deja != d.font_data.end() && deja->first.starts_with(base)) return deja->second.bytes;
  auto octets = lire_police(chemin);
  if (octets == nullptr) return {};
  r.system_faces.push_back(octets);
  return std::span<const unsigned char>(*octets);
}

// The face of a system font under its name in the definitions, added to the
// families given with its bytes if it is not there yet, with the characters
// added to those it is baked with.
void ajouter_face(FontRegistry& r, FontDefinitions& d, const std::string& nom, const std::string& base,
                  const SystemFace& face, const std::function<bool(const FontFamily&)>& pour,
                  std::optional<float> taille, const std::set<ImWchar>& cars, bool& ajoute) {
  auto it = d.font_data.find(nom);
  if (it == d.font_data.end()) {
    const auto octets = octets_systeme(r, d, base, face.path);
    if (octets.empty()) return;
    FontData donnees{octets, GlyphSet::Text, {}, face.index};
    donnees.only_size = taille;
    it = d.font_data.emplace(nom, std::move(donnees)).first;
    for (auto& [famille, noms] : d.families) {
      if (pour(famille) && famille_texte(d, noms)) noms.push_back(nom);
    }
  }
  std::set<ImWchar> tous = caracteres(it->second.ranges);
  tous.insert(cars.begin(), cars.end());
  it->second.ranges = plages_de(tous);
  ajoute = true;
}

// Looks among the system's fonts for the characters noted missing and adds the
// faces found to the definitions to bake next: to every text family, or past
// U+FFFF to the one font that showed the character. True when a face was added.
bool chercher_manquants(FontRegistry& r) {
  if ((r.missing.empty() && r.missing_wide.empty()) || (!r.pending.has_value() && !r.current.has_value())) {
    return false;
  }
  std::map<std::pair<std::string, int>, std::set<ImWchar>> par_face;
  bool ajoute = false;
  // The other texts' characters first: a block they bring is no secret of a password's.
  std::stable_partition(r.missing.begin(), r.missing.end(), [&](char32_t c) { return r.missing_secret.count(c) == 0; });
  for (char32_t c : r.missing) {
    if (!r.searched.insert(c).second) continue;
    const bool secret = r.missing_secret.count(c) != 0;
    if (auto bloc = bloc_embarque(c)) {
      const bool nouveau = r.script_blocks.insert(*bloc).second;
      r.holds_secret = r.holds_secret || (nouveau && secret);
      ajoute = nouveau || ajoute;
    } else if (auto face = system_face_for(c)) {
      par_face[{face->path, face->index}].insert(static_cast<ImWchar>(c));
      r.holds_secret = r.holds_secret || secret;
    }
  }
  r.missing.clear();
  r.missing_secret.clear();
  // The faces of the wide characters, by face and by the font that showed them.
  std::map<char32_t, std::optional<SystemFace>> faces;
  std::map<std::tuple<std::string, int, FontFamily, float>, std::set<ImWchar>> par_police;
  for (const FontRegistry::WideChar& w : r.missing_wide) {
    if (!r.searched_wide.insert(w).second) continue;
    auto [f, nouvelle] = faces.try_emplace(w.c);
    if (nouvelle) f->second = system_face_for(w.c);
    if (!f->second) continue;
    par_police[{f->second->path, f->second->index, w.family, w.size}].insert(static_cast<ImWchar>(w.c));
    r.holds_secret = r.holds_secret || r.missing_wide_secret.count(w) != 0;
  }
  r.missing_wide.clear();
  r.missing_wide_secret.clear();
  if (par_face.empty() && par_police.empty()) {
    // A new block of an embedded face: the same definitions, baked again.
    if (ajoute && !r.pending.has_value()) r.pending = *r.current;
    return ajoute;
  }
  FontDefinitions d = r.pending.has_value() ? *r.pending : *r.current;
  const auto base = [](const std::string& chemin, int index) { return "system:" + chemin + "#" + std::to_string(index); };
  for (const auto& [cle, cars] : par_face) {
    const std::string nom = base(cle.first, cle.second);
    ajouter_face(r, d, nom, nom, SystemFace{cle.first, cle.second}, [](const FontFamily&) { return true; },
                 std::nullopt, cars, ajoute);
  }
  for (const auto& [cle, cars] : par_police) {
    const auto& [chemin, index, famille, taille] = cle;
    char suffixe[32];
    std::snprintf(suffixe, sizeof suffixe, " %.2f", static_cast<double>(taille));
    const std::string nom = base(chemin, index) + " " + nom_de_famille(famille) + suffixe;
    ajouter_face(r, d, nom, base(chemin, index), SystemFace{chemin, index},
                 [&famille = famille](const FontFamily& f) { return f == famille; }, taille, cars, ajoute);
  }
  if (ajoute) r.pending = std::move(d);
  return ajoute;
}

// Notes a character (or a wide one with its font) to look for, once, while
// fewer than 256 wait; and whether only a password showed it: a character
// some other text shows too is no secret of the password's.
template <class T>
void noter(std::vector<T>& manquants, std::set<T>& secrets, const std::set<T>& cherches, const T& x,
           TextPrivacy privacy) {
  if (cherches.count(x) != 0) return;
  const bool deja = std::find(manquants.begin(), manquants.end(), x) != manquants.end();
  if (!deja && manquants.size() >= 256) return;
  if (!deja) manquants.push_back(x);
  if (privacy == TextPrivacy::Public) {
    secrets.erase(x);
  } else if (!deja) {
    secrets.insert(x);
  }
}

}  // namespace

void note_missing_glyph(ImGuiContext* ctx, const ImFont& font, char32_t c, TextPrivacy privacy) {
  FontRegistry& r = shell(ctx).fonts;
  if (c <= 0xFFFF) return noter(r.missing, r.missing_secret, r.searched, c, privacy);
  for (const auto& [famille, tailles] : r.baked) {
    for (const FontRegistry::Baked& b : tailles) {
      if (b.font == &font) {
        return noter(r.missing_wide, r.missing_wide_secret, r.searched_wide, FontRegistry::WideChar{c, famille, b.size},
                     privacy);
      }
    }
  }
}

void note_missing_glyphs(ImGuiContext* ctx, const ImFont& font, std::string_view text, TextPrivacy privacy) {
  // Printable ASCII is baked in every text family from the first frame: only
  // the other characters are looked up, and runs of ASCII pass eight bytes at
  // a time, so that a long text typed or pasted costs little to look over in
  // every frame.
  constexpr std::uint64_t hauts = 0x8080808080808080u;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::uint64_t mot = 0;
    if (pos + sizeof mot <= text.size()) {
      std::memcpy(&mot, text.data() + pos, sizeof mot);
      if ((mot & hauts) == 0) {
        pos += sizeof mot;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const char32_t c = texte::suivant(text, pos);
    // ImGui's own lookup (FindGlyphNoFallback), read in place: most characters have their glyph.
    if (c < static_cast<char32_t>(font.IndexLookup.Size) && font.IndexLookup.Data[c] != static_cast<ImWchar>(-1)) {
      continue;
    }
    if (!has_glyph(font, static_cast<ImWchar>(c))) note_missing_glyph(ctx, font, c, privacy);
  }
}

FontDefinitions FontDefinitions::toolkit_default() {
  FontDefinitions d;
  d.font_data["ProggyClean"] = FontData{{}, GlyphSet::Text};
  d.font_data["DejaVuSans"] = FontData{embedded_font("DejaVuSans"), GlyphSet::Text};
  d.families[FontFamily::proportional()] = {"ProggyClean", "DejaVuSans"};
  d.families[FontFamily::monospace()] = {"ProggyClean", "DejaVuSans"};
  return d;
}

void add_fonts(FontDefinitions& definitions) {
  for (std::string_view nom : icon_font_names) {
    definitions.font_data[std::string(nom)] = FontData{embedded_font(nom), GlyphSet::Icons};
    definitions.families[FontFamily::named(std::string(nom))] = {std::string(nom)};
  }
}

void set_fonts(ImGuiContext* ctx, FontDefinitions definitions) { shell(ctx).fonts.pending = std::move(definitions); }

void install_fonts(ImGuiContext* ctx) {
  FontRegistry& r = shell(ctx).fonts;
  FontDefinitions d = r.pending ? *r.pending : (r.current ? *r.current : FontDefinitions::toolkit_default());
  add_fonts(d);
  r.pending = std::move(d);
  ensure_flat_finish(ctx);
}

std::vector<float> baked_sizes(const FontFamily& f) {
  switch (f.kind) {
    case FontFamily::Kind::Proportional: return {12.5f, 13.0f, 13.5f, 14.0f, 15.0f, 16.0f, 18.0f};
    case FontFamily::Kind::Monospace: return {13.0f};
    case FontFamily::Kind::Named: break;
  }
  if (f.name == "medium") return {12.5f, 13.0f, 13.5f, 14.0f};
  if (f.name == "semibold") return {11.5f, 12.5f, 13.0f, 13.5f, 14.0f, 14.5f, 15.0f, 15.5f, 16.0f, 17.0f, 19.0f};
  if (f.name == "bold") return {14.5f, 16.0f, 22.0f, 26.0f, 30.0f, 32.0f};
  if (f.name.rfind("phosphor-", 0) == 0) return {16.0f, 20.0f, 22.0f, 32.0f};
  return {13.0f};
}

bool update_fonts(ImGuiContext* ctx) {
  FontRegistry& r = shell(ctx).fonts;
  ImFontAtlas* atlas = ctx->IO.Fonts;
  if (atlas == nullptr || atlas->Locked) return false;
  chercher_manquants(r);
  if (!r.pending.has_value()) return false;
  FontDefinitions d = std::move(*r.pending);
  r.pending.reset();

  atlas->Clear();
  atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  r.baked.clear();
  const float echelle = r.raster_scale > 0.0f ? r.raster_scale : 1.0f;
  r.text_ranges = plages_texte_avec(r.script_blocks);
  // The proportional family first: its first font is ImGui's default.
  std::vector<const std::pair<const FontFamily, std::vector<std::string>>*> ordre;
  for (const auto& entree : d.families) ordre.push_back(&entree);
  std::stable_partition(ordre.begin(), ordre.end(),
                        [](const auto* e) { return e->first.kind == FontFamily::Kind::Proportional; });
  // The inputs first, in the order ImGui adds them; then the atlas from the
  // cache when it holds these inputs, else baked (and kept for the next start).
  std::vector<AtlasInput> entrees;
  std::vector<std::pair<FontFamily, std::vector<std::pair<float, int>>>> polices;  // size, index in atlas->Fonts
  std::vector<int> icones;  // indexes in atlas->Fonts of the icon fonts
  int n_polices = 0;
  for (const auto* entree : ordre) {
    std::vector<std::pair<float, int>> tailles;
    for (float taille : baked_sizes(entree->first)) {
      bool premiere = true;
      for (const std::string& nom : entree->second) {
        auto it = d.font_data.find(nom);
        if (it == d.font_data.end()) continue;
        const FontData& donnees = it->second;
        if (donnees.bytes.empty() && nom != "ProggyClean") continue;
        if (donnees.only_size.has_value() && *donnees.only_size != taille) continue;
        AtlasInput in;
        ImFontConfig& cfg = in.config;
        cfg.FontDataOwnedByAtlas = false;
        cfg.MergeMode = !premiere;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        cfg.GlyphRanges = !donnees.ranges.empty()                ? donnees.ranges.data()
                          : donnees.glyphs == GlyphSet::Icons ? plages_icones()
                                                              : r.text_ranges.data();
        cfg.FontNo = donnees.face_index;
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", nom.c_str(), static_cast<double>(taille));
        if (donnees.bytes.empty()) {
          in.toolkit_default = true;
          cfg.SizePixels = taille * echelle;
        } else {
          cfg.FontData = const_cast<unsigned char*>(donnees.bytes.data());
          cfg.FontDataSize = static_cast<int>(donnees.bytes.size());
          cfg.SizePixels = taille * hauteur_par_em(donnees.bytes) * echelle;
          in.data_digest = embedded_font_digest(donnees.bytes.data());
        }
        if (premiere) {
          if (donnees.glyphs == GlyphSet::Icons) icones.push_back(n_polices);
          tailles.emplace_back(taille, n_polices++);
        }
        premiere = false;
        entrees.push_back(in);
      }
    }
    polices.emplace_back(entree->first, std::move(tailles));
  }
  // Never a file of an atlas that holds a password's characters (nor one named after them).
  const bool garder = r.atlas_cache.has_value() && !r.holds_secret;
  const std::uint64_t cle = garder ? atlas_key(*atlas, entrees) : 0;
  if (!garder || !load_atlas(*atlas, entrees, *r.atlas_cache, cle)) {
    atlas->Clear();
    atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    cuire(*atlas, entrees);
    for (ImFont* f : atlas->Fonts) couper_index(*f);
    for (int i : icones) {
      if (i < atlas->Fonts.Size) abaisser_icones(*atlas->Fonts[i]);
    }
    // Kept as they are now, small tables included: a start that reads them builds nothing.
    if (garder) save_atlas(*atlas, *r.atlas_cache, cle);
  }
  release_embedded_fonts();
  for (auto& [famille, tailles] : polices) {
    std::vector<FontRegistry::Baked> cuites;
    for (auto [taille, i] : tailles) {
      if (i < atlas->Fonts.Size) cuites.push_back({taille, atlas->Fonts[i]});
    }
    r.baked.emplace_back(famille, std::move(cuites));
  }
  r.current = std::move(d);
  ctx->IO.FontGlobalScale = 1.0f / echelle;
  ctx->IO.FontDefault = const_cast<ImFont*>(pick_font(ctx, FontId{FontFamily::proportional(), 13.0f}).font);
  return true;
}

bool has_glyph(const ImFont& font, ImWchar c) {
  if (font.FindGlyphNoFallback(c) != nullptr) return true;
  return c == font.FallbackChar && font.FallbackGlyph != nullptr;
}

bool has_family(ImGuiContext* ctx, const FontFamily& family) { return cuites(ctx, family) != nullptr; }

FontId medium_font(ImGuiContext* ctx, float size) {
  FontFamily medium = FontFamily::named("medium");
  if (has_family(ctx, medium)) return {std::move(medium), size};
  return {FontFamily::proportional(), size};
}

FontId semi_font(ImGuiContext* ctx, float size) {
  FontFamily semi = FontFamily::named("semibold");
  if (has_family(ctx, semi)) return {std::move(semi), size};
  return medium_font(ctx, size);
}

ImGuiFontScope::ImGuiFontScope(ImGuiContext* ctx, const FontId& id) : ctx_(ctx) {
  const FontPick pick = pick_font(ctx, id);
  font_ = const_cast<ImFont*>(pick.font);
  if (font_ == nullptr) return;
  scale_before_ = font_->Scale;
  const float globale = ctx->IO.FontGlobalScale > 0.0f ? ctx->IO.FontGlobalScale : 1.0f;
  font_->Scale = pick.scale / globale;
  ImGui::PushFont(font_);
}

ImGuiFontScope::~ImGuiFontScope() {
  if (font_ == nullptr) return;
  ImGui::PopFont();
  font_->Scale = scale_before_;
}

void ImGuiFontScope::note_missing(std::string_view text, TextPrivacy privacy) const {
  if (font_ != nullptr) note_missing_glyphs(ctx_, *font_, text, privacy);
}

FontPick pick_font(ImGuiContext* ctx, const FontId& id) {
  const std::vector<FontRegistry::Baked>* tailles = cuites(ctx, id.family);
  if (tailles == nullptr) tailles = cuites(ctx, FontFamily::proportional());
  if (tailles != nullptr) {
    const FontRegistry::Baked* choix = &tailles->back();
    for (const auto& b : *tailles) {
      if (b.size >= id.size - 0.01f && b.size < choix->size) choix = &b;
    }
    const float echelle = shell(ctx).fonts.raster_scale > 0.0f ? shell(ctx).fonts.raster_scale : 1.0f;
    return {choix->font, id.size / choix->size / echelle};
  }
  ImFont* defaut = ctx->IO.FontDefault != nullptr ? ctx->IO.FontDefault
                   : ctx->IO.Fonts != nullptr && !ctx->IO.Fonts->Fonts.empty() ? ctx->IO.Fonts->Fonts[0]
                                                                                : nullptr;
  if (defaut == nullptr || defaut->FontSize <= 0.0f) return {};
  return {defaut, id.size / defaut->FontSize};
}

}  // namespace velmora_shell
