/*
 * Asks fontconfig for a scalable face that covers one character. A fresh configuration is loaded
 * on every call, and a pattern holding that character is sorted against the installed fonts. The
 * first outline face whose own character set maps the character gives its file path and face
 * index. Every fontconfig object is freed before returning.
 */
#include "velmora_shell/polices_systeme.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <string_view>

namespace velmora_shell {

namespace {

template <class T, void (*Liberer)(T*)>
struct Liberateur {
  void operator()(T* p) const {
    if (p != nullptr) Liberer(p);
  }
};
using Motif = std::unique_ptr<FcPattern, Liberateur<FcPattern, FcPatternDestroy>>;
using Jeu = std::unique_ptr<FcCharSet, Liberateur<FcCharSet, FcCharSetDestroy>>;
using Liste = std::unique_ptr<FcFontSet, Liberateur<FcFontSet, FcFontSetDestroy>>;

// ImGui's rasterizer reads TrueType and OpenType outlines only (no bitmap
// formats such as PCF).
bool format_lisible(const FcPattern* p) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch || format == nullptr) return false;
  const std::string_view f(reinterpret_cast<const char*>(format));
  // fontconfig reports outline OpenType fonts as CFF.
  return f == "TrueType" || f == "CFF";
}

}  // namespace

std::optional<SystemFace> system_face_for(char32_t c) {
  // Loaded and destroyed on every call, so each lookup pays for loading fontconfig's configuration
  // and font list.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return std::nullopt;
  std::optional<SystemFace> trouve;
  {
    // This inner scope frees the pattern, character set and sorted list before the configuration
    // is destroyed.
    Motif motif(FcPatternCreate());
    Jeu jeu(FcCharSetCreate());
    if (motif && jeu && FcCharSetAddChar(jeu.get(), static_cast<FcChar32>(c)) &&
        FcPatternAddCharSet(motif.get(), FC_CHARSET, jeu.get()) &&
        FcPatternAddBool(motif.get(), FC_SCALABLE, FcTrue)) {
      // fontconfig needs both substitutions on a pattern before sorting against it.
      FcConfigSubstitute(config, motif.get(), FcMatchPattern);
      FcDefaultSubstitute(motif.get());
      FcResult r = FcResultNoMatch;
      // Sorted by closeness; the first face whose own character set maps c wins.
      Liste liste(FcFontSort(config, motif.get(), FcFalse, nullptr, &r));
      for (int i = 0; liste && i < liste->nfont && !trouve; ++i) {
        const FcPattern* p = liste->fonts[i];
        FcCharSet* sien = nullptr;
        FcChar8* fichier = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(p, FC_CHARSET, 0, &sien) != FcResultMatch || sien == nullptr) continue;
        if (!FcCharSetHasChar(sien, static_cast<FcChar32>(c)) || !format_lisible(p)) continue;
        if (FcPatternGetString(p, FC_FILE, 0, &fichier) != FcResultMatch || fichier == nullptr) continue;
        if (FcPatternGetInteger(p, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        // The path is copied into the string while the list that owns it is still alive. The mask
        // keeps the face number from FC_INDEX, whose higher bits hold a variable font's named
        // instance.
        trouve = SystemFace{reinterpret_cast<const char*>(fichier), index & 0xFFFF};
      }
    }
  }
  FcConfigDestroy(config);
  return trouve;
}

}  // namespace velmora_shell
