#include "velmora_shell/atlas_cache.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include <imgui_internal.h>

#include "fichier.hpp"

namespace fs = std::filesystem;

namespace velmora_shell {

namespace {

constexpr char magie[8] = {'V', 'L', 'M', 'A', 'T', 'L', 'S', '1'};
// Far above any atlas the hub bakes (a few MiB); a larger file is not ours.
constexpr std::size_t plafond_fichier = 64u << 20;
constexpr int cote_max = 16384;
constexpr int glyphes_max = 1 << 20;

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
};

static_assert(std::is_trivially_copyable_v<EnTete> && std::is_trivially_copyable_v<EnTetePolice>);
static_assert(std::is_trivially_copyable_v<ImFontGlyph> && std::is_trivially_copyable_v<ImFontAtlasCustomRect>);

// A fast 64-bit digest, eight bytes at a time; not a cryptographic one (the
// file is our own cache, checked for damage, not for intent).
struct Empreinte {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  void melanger(std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
  }
  void octets(const void* p, std::size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, c + i, 8);
      melanger(v);
    }
    std::uint64_t reste = 0;
    std::memcpy(&reste, c + i, n - i);
    melanger(reste ^ (static_cast<std::uint64_t>(n) << 56));
  }
  template <class T>
  void valeur(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    octets(&v, sizeof v);
  }
};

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

}  // namespace

std::uint64_t atlas_key(const ImFontAtlas& atlas, const std::vector<AtlasInput>& inputs) {
  Empreinte e;
  e.valeur(static_cast<std::int32_t>(IMGUI_VERSION_NUM));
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
    if (!in.toolkit_default && c.FontData != nullptr && c.FontDataSize > 0) {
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
  auto lu = fichier::lire_plafonne(atlas_file(folder, key), plafond_fichier, fichier::Liens::Refuser);
  if (!lu) return false;
  const std::string& octets = *lu;
  if (octets.size() < sizeof(EnTete) + sizeof(std::uint64_t)) return false;
  // The digest of everything before it closes the file: a damaged or cut file is not read.
  std::uint64_t somme = 0;
  std::memcpy(&somme, octets.data() + octets.size() - sizeof somme, sizeof somme);
  Empreinte verif;
  verif.octets(octets.data(), octets.size() - sizeof somme);
  if (verif.h != somme) return false;

  Lecteur l{std::string_view(octets.data(), octets.size() - sizeof somme)};
  EnTete t{};
  if (!l.prendre(t) || std::memcmp(t.magie, magie, sizeof magie) != 0 || t.cle != key) return false;
  if (t.largeur <= 0 || t.hauteur <= 0 || t.largeur > cote_max || t.hauteur > cote_max) return false;
  if (t.rectangles < 0 || t.rectangles > 4096 || t.polices <= 0 || t.polices > 4096) return false;
  std::vector<ImFontAtlasCustomRect> rectangles(static_cast<std::size_t>(t.rectangles));
  for (auto& r : rectangles) {
    if (!l.prendre(r)) return false;
    r.Font = nullptr;
  }
  if (t.pack_curseurs < -1 || t.pack_curseurs >= t.rectangles || t.pack_lignes < -1 || t.pack_lignes >= t.rectangles) {
    return false;
  }
  struct Lue {
    EnTetePolice t;
    std::vector<ImFontGlyph> glyphes;
  };
  std::vector<Lue> polices(static_cast<std::size_t>(t.polices));
  std::size_t debuts = 0;  // inputs that start a font
  for (const AtlasInput& in : inputs) debuts += in.config.MergeMode ? 0 : 1;
  if (inputs.empty() || inputs.front().config.MergeMode || debuts != polices.size()) return false;
  for (Lue& p : polices) {
    if (!l.prendre(p.t) || p.t.configs < 0 || p.t.premiere_config < 0 || p.t.glyphes < 0 ||
        p.t.glyphes > glyphes_max) {
      return false;
    }
    if (!(p.t.taille > 0.0f)) return false;
    if (static_cast<std::size_t>(p.t.premiere_config) + static_cast<std::size_t>(p.t.configs) > inputs.size()) {
      return false;
    }
    p.glyphes.resize(static_cast<std::size_t>(p.t.glyphes));
    if (!l.prendre_octets(p.glyphes.data(), p.glyphes.size() * sizeof(ImFontGlyph))) return false;
    for (const ImFontGlyph& g : p.glyphes) {
      if (!plage_valide(g)) return false;
    }
  }
  const std::size_t pixels = static_cast<std::size_t>(t.largeur) * static_cast<std::size_t>(t.hauteur);
  if (l.reste.size() != pixels) return false;

  // Valid: the atlas as Build() leaves it.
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
  for (std::size_t i = 0; i < polices.size(); ++i) atlas.Fonts.push_back(IM_NEW(ImFont));
  int police = -1;
  for (ImFontConfig& c : atlas.ConfigData) {
    if (!c.MergeMode) ++police;
    c.DstFont = atlas.Fonts[police];
  }
  for (std::size_t i = 0; i < polices.size(); ++i) {
    Lue& p = polices[i];
    ImFont* f = atlas.Fonts[static_cast<int>(i)];
    f->FontSize = p.t.taille;
    f->Ascent = p.t.ascent;
    f->Descent = p.t.descent;
    f->MetricsTotalSurface = p.t.surface;
    f->ContainerAtlas = &atlas;
    f->ConfigData = p.t.configs > 0 ? &atlas.ConfigData[p.t.premiere_config] : nullptr;
    f->ConfigDataCount = static_cast<short>(p.t.configs);
    f->Glyphs.resize(static_cast<int>(p.glyphes.size()));
    if (!p.glyphes.empty()) std::memcpy(f->Glyphs.Data, p.glyphes.data(), p.glyphes.size() * sizeof(ImFontGlyph));
    f->FallbackChar = p.t.secours;
    f->BuildLookupTable();
    f->FallbackChar = p.t.secours;
    f->EllipsisChar = p.t.ellipse;
    f->DotChar = p.t.point;
  }
  atlas.CustomRects.resize(static_cast<int>(rectangles.size()));
  if (!rectangles.empty()) std::memcpy(atlas.CustomRects.Data, rectangles.data(), rectangles.size() * sizeof rectangles[0]);
  atlas.PackIdMouseCursors = t.pack_curseurs;
  atlas.PackIdLines = t.pack_lignes;
  atlas.TexWidth = t.largeur;
  atlas.TexHeight = t.hauteur;
  atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(t.largeur), 1.0f / static_cast<float>(t.hauteur));
  atlas.TexUvWhitePixel = t.uv_blanc;
  std::memcpy(atlas.TexUvLines, t.uv_lignes, sizeof t.uv_lignes);
  atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixels));
  std::memcpy(atlas.TexPixelsAlpha8, l.reste.data(), pixels);
  atlas.TexReady = true;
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
    mettre(s, p);
    if (f->Glyphs.Size > 0) s.append(reinterpret_cast<const char*>(f->Glyphs.Data), f->Glyphs.size_in_bytes());
  }
  s.append(reinterpret_cast<const char*>(atlas.TexPixelsAlpha8), pixels);
  Empreinte somme;
  somme.octets(s.data(), s.size());
  mettre(s, somme.h);

  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path cible = atlas_file(folder, key);
  // A cache needs no flush to disk: a file cut short by a crash fails its digest.
  const fs::path temporaire =
      folder / ("." + cible.filename().string() + "." + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".tmp");
  const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = !fichier::ecrire_tout(fd, s.data(), s.size());
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporaire.c_str(), cible.c_str()) == 0;
  if (!ok) ::unlink(temporaire.c_str());
  return ok;
}

}  // namespace velmora_shell
