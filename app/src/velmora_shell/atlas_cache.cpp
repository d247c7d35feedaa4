#include "velmora_shell/atlas_cache.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <imgui_internal.h>

#include "empreinte_rapide.hpp"
#include "fichier.hpp"

namespace fs = std::filesystem;

namespace velmora_shell {

namespace {

constexpr char magie[8] = {'V', 'L', 'M', 'A', 'T', 'L', 'S', '2'};
// Far above any atlas the hub bakes (a few MiB); a larger file is not ours.
constexpr std::size_t plafond_fichier = 64u << 20;
constexpr int cote_max = 16384;
constexpr int glyphes_max = 1 << 20;
constexpr int index_max = IM_UNICODE_CODEPOINT_MAX + 1;

struct EnTete {
  char magie[8];
  std::uint64_t cle;
  std::int32_t largeur, hauteur;
  ImVec2 uv_blanc;
  ImVec4 uv_lignes[IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1];
  std::int32_t pack_curseurs, pack_lignes, rectangles, polices;
};

struct EnTetePolice {
  float taille, ascent, descent;
  std::int32_t surface;
  // The font's configurations within the atlas's: ImGui leaves out those that
  // gave it no glyph.
  std::int32_t premiere_config, configs, glyphes;
  ImWchar secours, ellipse, point, inutile;
  // The lookup tables as the atlas's owner left them (their entries follow
  // the glyphs), the fallback glyph's index and ImGui's map of used pages.
  std::int32_t index, glyphe_secours;
  float avance_secours;
  ImU8 pages[sizeof(ImFont::Used4kPagesMap)];
};

static_assert(std::is_trivially_copyable_v<EnTete> && std::is_trivially_copyable_v<EnTetePolice>);
static_assert(std::is_trivially_copyable_v<ImFontGlyph> && std::is_trivially_copyable_v<ImFontAtlasCustomRect>);

using empreinte_rapide::Empreinte;

template <class T>
void mettre(std::string& s, const T& v) {
  s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Reads trivially copyable values off a byte string, refusing to pass its end.
struct Lecteur {
  std::string_view reste;
  template <class T>
  bool prendre(T& v) {
    if (reste.size() < sizeof v) return false;
    std::memcpy(&v, reste.data(), sizeof v);
    reste.remove_prefix(sizeof v);
    return true;
  }
  bool prendre_octets(void* p, std::size_t n) {
    if (reste.size() < n) return false;
    std::memcpy(p, reste.data(), n);
    reste.remove_prefix(n);
    return true;
  }
};

// ImGui's built-in face, decompressed once: the bytes a later Build() of the
// loaded configurations would read.
const ImFontConfig& face_par_defaut() {
  static const ImFontConfig cfg = [] {
    static ImFontAtlas atlas;
    ImFontConfig c;
    c.SizePixels = 13.0f;
    atlas.AddFontDefault(&c);
    return atlas.ConfigData[0];
  }();
  return cfg;
}

bool plage_valide(const ImFontGlyph& g) {
  auto dans = [](float v) { return v >= 0.0f && v <= 1.0f; };
  return dans(g.U0) && dans(g.V0) && dans(g.U1) && dans(g.V1);
}

// The file's bytes without the digest that closes it; none when the file is
// missing or too large, or damaged or cut (the digest of everything before it
// does not match).
std::optional<std::string> lire_verifie(const fs::path& chemin) {
  auto lu = fichier::lire_plafonne(chemin, plafond_fichier, fichier::Liens::Refuser);
  if (!lu) return std::nullopt;
  std::string octets = std::move(lu).valeur();
  if (octets.size() < sizeof(EnTete) + sizeof(std::uint64_t)) return std::nullopt;
  std::uint64_t somme = 0;
  std::memcpy(&somme, octets.data() + octets.size() - sizeof somme, sizeof somme);
  Empreinte verif;
  verif.octets(octets.data(), octets.size() - sizeof somme);
  if (verif.h != somme) return std::nullopt;
  octets.resize(octets.size() - sizeof somme);
  return octets;
}

// One font as the file holds it: its record and its glyphs.
struct Lue {
  EnTetePolice t;
  std::vector<ImFontGlyph> glyphes;
  std::vector<float> avances;
  std::vector<ImWchar> index;
};
// What a file holds, checked against the inputs and the atlas's limits.
struct Contenu {
  EnTete t{};
  std::vector<ImFontAtlasCustomRect> rectangles;
  std::vector<Lue> polices;
  std::string_view pixels;  // within the file's bytes
};

// The header, for this key, with sizes and counts in range.
std::optional<EnTete> lire_en_tete(Lecteur& l, std::uint64_t key) {
  EnTete t{};
  if (!l.prendre(t) || std::memcmp(t.magie, magie, sizeof magie) != 0 || t.cle != key) return std::nullopt;
  if (t.largeur <= 0 || t.hauteur <= 0 || t.largeur > cote_max || t.hauteur > cote_max) return std::nullopt;
  if (t.rectangles < 0 || t.rectangles > 4096 || t.polices <= 0 || t.polices > 4096) return std::nullopt;
  return t;
}

// One font: its record, whose configurations lie within the inputs, and its
// glyphs, each within the texture.
bool lire_police(Lecteur& l, std::size_t configurations, Lue& p) {
  if (!l.prendre(p.t) || p.t.configs < 0 || p.t.premiere_config < 0 || p.t.glyphes < 0 || p.t.glyphes > glyphes_max) {
    return false;
  }
  if (!(p.t.taille > 0.0f)) return false;
  if (p.t.index < 0 || p.t.index > index_max) return false;
  if (p.t.glyphes > 0 ? p.t.glyphe_secours < 0 || p.t.glyphe_secours >= p.t.glyphes : p.t.glyphe_secours != -1) {
    return false;
  }
  if (static_cast<std::size_t>(p.t.premiere_config) + static_cast<std::size_t>(p.t.configs) > configurations) {
    return false;
  }
  p.glyphes.resize(static_cast<std::size_t>(p.t.glyphes));
  if (!l.prendre_octets(p.glyphes.data(), p.glyphes.size() * sizeof(ImFontGlyph))) return false;
  if (!std::all_of(p.glyphes.begin(), p.glyphes.end(), plage_valide)) return false;
  p.avances.resize(static_cast<std::size_t>(p.t.index));
  p.index.resize(static_cast<std::size_t>(p.t.index));
  if (!l.prendre_octets(p.avances.data(), p.avances.size() * sizeof(float))) return false;
  if (!l.prendre_octets(p.index.data(), p.index.size() * sizeof(ImWchar))) return false;
  // Each entry names one of the font's glyphs, or none.
  return std::all_of(p.index.begin(), p.index.end(),
                     [&](ImWchar i) { return i == static_cast<ImWchar>(-1) || i < static_cast<ImWchar>(p.t.glyphes); });
}

// The whole content, or none when any part is out of range or the file does
// not end right after the pixels.
std::optional<Contenu> decoder(std::string_view octets, const std::vector<AtlasInput>& inputs, std::uint64_t key) {
  Lecteur l{octets};
  Contenu c;
  const auto t = lire_en_tete(l, key);
  if (!t) return std::nullopt;
  c.t = *t;
  c.rectangles.resize(static_cast<std::size_t>(c.t.rectangles));
  for (auto& r : c.rectangles) {
    if (!l.prendre(r)) return std::nullopt;
    r.Font = nullptr;
  }
  if (c.t.pack_curseurs < -1 || c.t.pack_curseurs >= c.t.rectangles || c.t.pack_lignes < -1 ||
      c.t.pack_lignes >= c.t.rectangles) {
    return std::nullopt;
  }
  c.polices.resize(static_cast<std::size_t>(c.t.polices));
  std::size_t debuts = 0;  // inputs that start a font
  for (const AtlasInput& in : inputs) debuts += in.config.MergeMode ? 0 : 1;
  if (inputs.empty() || inputs.front().config.MergeMode || debuts != c.polices.size()) return std::nullopt;
  for (Lue& p : c.polices) {
    if (!lire_police(l, inputs.size(), p)) return std::nullopt;
  }
  const std::size_t pixels = static_cast<std::size_t>(c.t.largeur) * static_cast<std::size_t>(c.t.hauteur);
  if (l.reste.size() != pixels) return std::nullopt;
  c.pixels = l.reste;
  return c;
}

// The inputs as the atlas's configurations, ImGui's built-in face filled in,
// each pointing at the font it merges into.
void ajouter_configurations(ImFontAtlas& atlas, const std::vector<AtlasInput>& inputs, std::size_t polices) {
  for (const AtlasInput& in : inputs) {
    ImFontConfig c = in.config;
    if (in.toolkit_default) {
      const ImFontConfig& d = face_par_defaut();
      c.FontData = d.FontData;
      c.FontDataSize = d.FontDataSize;
      c.EllipsisChar = d.EllipsisChar;
      c.GlyphOffset.y = 1.0f * IM_FLOOR(c.SizePixels / 13.0f);
      if (c.GlyphRanges == nullptr) c.GlyphRanges = atlas.GetGlyphRangesDefault();
    }
    c.FontDataOwnedByAtlas = false;
    c.DstFont = nullptr;
    atlas.ConfigData.push_back(c);
  }
  for (std::size_t i = 0; i < polices; ++i) atlas.Fonts.push_back(IM_NEW(ImFont));
  int police = -1;
  for (ImFontConfig& c : atlas.ConfigData) {
    if (!c.MergeMode) ++police;
    c.DstFont = atlas.Fonts[police];
  }
}

void remplir_police(ImFontAtlas& atlas, ImFont& f, const Lue& p) {
  f.FontSize = p.t.taille;
  f.Ascent = p.t.ascent;
  f.Descent = p.t.descent;
  f.MetricsTotalSurface = p.t.surface;
  f.ContainerAtlas = &atlas;
  f.ConfigData = p.t.configs > 0 ? &atlas.ConfigData[p.t.premiere_config] : nullptr;
  f.ConfigDataCount = static_cast<short>(p.t.configs);
  f.Glyphs.resize(static_cast<int>(p.glyphes.size()));
  if (!p.glyphes.empty()) std::memcpy(f.Glyphs.Data, p.glyphes.data(), p.glyphes.size() * sizeof(ImFontGlyph));
  // The tables as they were saved: no table of a codepoint per entry to build again.
  f.IndexAdvanceX.resize(p.t.index);
  f.IndexLookup.resize(p.t.index);
  if (p.t.index > 0) {
    std::memcpy(f.IndexAdvanceX.Data, p.avances.data(), p.avances.size() * sizeof(float));
    std::memcpy(f.IndexLookup.Data, p.index.data(), p.index.size() * sizeof(ImWchar));
  }
  f.FallbackGlyph = p.t.glyphe_secours >= 0 ? &f.Glyphs[p.t.glyphe_secours] : nullptr;
  f.FallbackAdvanceX = p.t.avance_secours;
  std::memcpy(f.Used4kPagesMap, p.t.pages, sizeof f.Used4kPagesMap);
  f.DirtyLookupTables = false;
  f.FallbackChar = p.t.secours;
  f.EllipsisChar = p.t.ellipse;
  f.DotChar = p.t.point;
}

// The atlas as Build() leaves it, from a valid content.
void installer(ImFontAtlas& atlas, const std::vector<AtlasInput>& inputs, const Contenu& c) {
  ajouter_configurations(atlas, inputs, c.polices.size());
  for (std::size_t i = 0; i < c.polices.size(); ++i) {
    remplir_police(atlas, *atlas.Fonts[static_cast<int>(i)], c.polices[i]);
  }
  atlas.CustomRects.resize(static_cast<int>(c.rectangles.size()));
  if (!c.rectangles.empty()) {
    std::memcpy(atlas.CustomRects.Data, c.rectangles.data(), c.rectangles.size() * sizeof c.rectangles[0]);
  }
  atlas.PackIdMouseCursors = c.t.pack_curseurs;
  atlas.PackIdLines = c.t.pack_lignes;
  atlas.TexWidth = c.t.largeur;
  atlas.TexHeight = c.t.hauteur;
  atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(c.t.largeur), 1.0f / static_cast<float>(c.t.hauteur));
  atlas.TexUvWhitePixel = c.t.uv_blanc;
  std::memcpy(atlas.TexUvLines, c.t.uv_lignes, sizeof c.t.uv_lignes);
  atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(c.pixels.size()));
  std::memcpy(atlas.TexPixelsAlpha8, c.pixels.data(), c.pixels.size());
  atlas.TexReady = true;
}

}  // namespace

std::uint64_t atlas_key(const ImFontAtlas& atlas, const std::vector<AtlasInput>& inputs) {
  Empreinte e;
  e.valeur(static_cast<std::int32_t>(IMGUI_VERSION_NUM));
  // A build with 16-bit characters lays out its records and tables otherwise.
  e.valeur(static_cast<std::int32_t>(IM_UNICODE_CODEPOINT_MAX));
  e.valeur(sizeof(ImFontGlyph));
  e.valeur(sizeof(ImFontAtlasCustomRect));
  e.valeur(atlas.Flags);
  e.valeur(atlas.TexDesiredWidth);
  e.valeur(atlas.TexGlyphPadding);
  // The same bytes serve many configurations: their digest once each.
  std::map<const void*, std::uint64_t> donnees;
  for (const AtlasInput& in : inputs) {
    const ImFontConfig& c = in.config;
    e.valeur(in.toolkit_default);
    e.octets(c.Name, std::strlen(c.Name));
    e.valeur(c.SizePixels);
    e.valeur(c.MergeMode);
    e.valeur(c.FontNo);
    e.valeur(c.OversampleH);
    e.valeur(c.OversampleV);
    e.valeur(c.PixelSnapH);
    e.valeur(c.GlyphExtraSpacing);
    e.valeur(c.GlyphOffset);
    e.valeur(c.GlyphMinAdvanceX);
    e.valeur(c.GlyphMaxAdvanceX);
    e.valeur(c.RasterizerMultiply);
    e.valeur(c.FontBuilderFlags);
    e.valeur(c.EllipsisChar);
    for (const ImWchar* r = c.GlyphRanges; r != nullptr && *r != 0; ++r) e.valeur(*r);
    e.valeur(ImWchar{0});
    if (in.data_digest != 0) {
      e.valeur(in.data_digest);
    } else if (!in.toolkit_default && c.FontData != nullptr && c.FontDataSize > 0) {
      auto [it, nouveau] = donnees.emplace(c.FontData, 0);
      if (nouveau) {
        Empreinte f;
        f.octets(c.FontData, static_cast<std::size_t>(c.FontDataSize));
        it->second = f.h;
      }
      e.valeur(it->second);
    }
  }
  return e.h;
}

fs::path atlas_file(const fs::path& folder, std::uint64_t key) {
  char nom[40];
  std::snprintf(nom, sizeof nom, "atlas-%016llx.bin", static_cast<unsigned long long>(key));
  return folder / nom;
}

bool load_atlas(ImFontAtlas& atlas, const std::vector<AtlasInput>& inputs, const fs::path& folder,
                std::uint64_t key) {
  const auto octets = lire_verifie(atlas_file(folder, key));
  if (!octets) return false;
  auto lu = decoder(*octets, inputs, key);
  if (!lu) return false;
  installer(atlas, inputs, *lu);
  return true;
}

bool save_atlas(const ImFontAtlas& atlas, const fs::path& folder, std::uint64_t key) {
  if (atlas.TexPixelsAlpha8 == nullptr || atlas.TexWidth <= 0 || atlas.TexHeight <= 0 || atlas.Fonts.empty()) {
    return false;
  }
  // Only what a file can give back: no glyph drawn by the program itself.
  for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
    if (r.Font != nullptr) return false;
  }
  EnTete t{};
  std::memcpy(t.magie, magie, sizeof magie);
  t.cle = key;
  t.largeur = atlas.TexWidth;
  t.hauteur = atlas.TexHeight;
  t.uv_blanc = atlas.TexUvWhitePixel;
  std::memcpy(t.uv_lignes, atlas.TexUvLines, sizeof t.uv_lignes);
  t.pack_curseurs = atlas.PackIdMouseCursors;
  t.pack_lignes = atlas.PackIdLines;
  t.rectangles = atlas.CustomRects.Size;
  t.polices = atlas.Fonts.Size;
  const std::size_t pixels = static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
  std::string s;
  s.reserve(sizeof t + pixels + 4096);
  mettre(s, t);
  for (const ImFontAtlasCustomRect& r : atlas.CustomRects) mettre(s, r);
  for (const ImFont* f : atlas.Fonts) {
    EnTetePolice p{};
    p.taille = f->FontSize;
    p.ascent = f->Ascent;
    p.descent = f->Descent;
    p.surface = f->MetricsTotalSurface;
    p.configs = f->ConfigDataCount;
    p.premiere_config = f->ConfigData != nullptr ? static_cast<std::int32_t>(f->ConfigData - atlas.ConfigData.Data) : 0;
    if (p.premiere_config < 0 || p.premiere_config + p.configs > atlas.ConfigData.Size) return false;
    p.glyphes = f->Glyphs.Size;
    p.secours = f->FallbackChar;
    p.ellipse = f->EllipsisChar;
    p.point = f->DotChar;
    if (f->IndexAdvanceX.Size != f->IndexLookup.Size || f->DirtyLookupTables) return false;
    p.index = f->IndexLookup.Size;
    p.glyphe_secours = f->FallbackGlyph != nullptr ? static_cast<std::int32_t>(f->FallbackGlyph - f->Glyphs.Data) : -1;
    if (p.glyphes > 0 ? p.glyphe_secours < 0 || p.glyphe_secours >= p.glyphes : p.glyphe_secours != -1) return false;
    p.avance_secours = f->FallbackAdvanceX;
    std::memcpy(p.pages, f->Used4kPagesMap, sizeof p.pages);
    mettre(s, p);
    if (f->Glyphs.Size > 0) s.append(reinterpret_cast<const char*>(f->Glyphs.Data), f->Glyphs.size_in_bytes());
    if (f->IndexLookup.Size > 0) {
      s.append(reinterpret_cast<const char*>(f->IndexAdvanceX.Data), f->IndexAdvanceX.size_in_bytes());
      s.append(reinterpret_cast<const char*>(f->IndexLookup.Data), f->IndexLookup.size_in_bytes());
    }
  }
  s.append(reinterpret_cast<const char*>(atlas.TexPixelsAlpha8), pixels);
  Empreinte somme;
  somme.octets(s.data(), s.size());
  mettre(s, somme.h);

  // A cache needs no flush to disk: a file cut short by a crash fails its digest.
  return fichier::ecrire_atomique(atlas_file(folder, key), s, {.creer_dossiers = true, .durable = false}).ok();
}

}  // namespace velmora_shell
