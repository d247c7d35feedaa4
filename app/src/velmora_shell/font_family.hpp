// Font families, font references and font definitions, and the baking of every
// (family, size) into ImGui's atlas. ImGui cannot change its atlas during a
// frame: definitions handed over take effect before the next frame.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

struct ImGuiContext;

namespace velmora_shell {

// A family: the proportional one, the monospace one, or one known by name.
struct FontFamily {
  enum class Kind : std::uint8_t { Proportional, Monospace, Named };
  Kind kind = Kind::Proportional;
  std::string name;

  static FontFamily proportional() { return {Kind::Proportional, {}}; }
  static FontFamily monospace() { return {Kind::Monospace, {}}; }
  static FontFamily named(std::string name) { return {Kind::Named, std::move(name)}; }
  friend auto operator<=>(const FontFamily&, const FontFamily&) = default;
  friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

// A font reference: a family at a size in points (the em size).
struct FontId {
  FontFamily family;
  float size = 13.0f;
};

// Which glyphs a font contributes: the texts of the hub or the hub's icons.
enum class GlyphSet : std::uint8_t { Text, Icons };

// One font file: its bytes (static, compiled in), or ImGui's own default face.
struct FontData {
  FontData() = default;
  FontData(std::span<const unsigned char> bytes_, GlyphSet glyphs_ = GlyphSet::Text, std::vector<ImWchar> ranges_ = {},
           int face_index_ = 0)
      : bytes(bytes_), glyphs(glyphs_), ranges(std::move(ranges_)), face_index(face_index_) {}

  std::span<const unsigned char> bytes;  // empty: ImGui's built-in face
  GlyphSet glyphs = GlyphSet::Text;
  // When not empty, the only characters baked from it (pairs of first and last,
  // ending with 0): a system face added for the characters no other face has.
  std::vector<ImWchar> ranges;
  int face_index = 0;  // the face within a collection file
  // When set, the one size of its families it is baked at (a system face
  // added for characters past U+FFFF that one font showed).
  std::optional<float> only_size;
};

// Font data by name and families as ordered lists of font names (a glyph
// missing in the first font is taken from the next).
struct FontDefinitions {
  std::map<std::string, FontData> font_data;
  std::map<FontFamily, std::vector<std::string>> families;

  // ImGui's own: its default face "ProggyClean" and our embedded symbol face
  // "DejaVuSans" (for the replacement character and symbols Inter lacks),
  // proportional = both, monospace = ProggyClean.
  static FontDefinitions toolkit_default();
};

// The bytes of a font compiled into the program ("Inter-Regular", "Inter-Medium",
// "Inter-SemiBold", "Inter-Bold", "phosphor-duotone", "phosphor-fill",
// "phosphor-regular", "DejaVuSans"); empty for another name.
std::span<const unsigned char> embedded_font(std::string_view name);
// A digest of a compiled-in font's bytes, known without reading them, for the
// font whose bytes start at `data`; 0 for bytes that are not one of them.
std::uint64_t embedded_font_digest(const unsigned char* data);
// Hands the pages of the compiled-in fonts back to the system: read-only
// pages of the program's file, read again from it by the next bake that needs
// them. Between bakes nothing reads them.
void release_embedded_fonts();

// The names of the three icon fonts, in the order they are added.
inline constexpr std::string_view icon_font_names[3] = {"phosphor-duotone", "phosphor-fill", "phosphor-regular"};

// The icons' codepoints lie in the Private Use Area (U+E036 to U+EE65), and
// ImGui sizes a font's lookup tables by its highest codepoint: the icon fonts
// are baked with their codepoints moved down by this offset, so that their
// tables hold a few thousand entries instead of sixty thousand.
inline constexpr unsigned icon_codepoint_offset = 0xE000;
// The character under which a baked icon font holds the glyph of a codepoint of the icon table.
constexpr ImWchar icon_char(std::uint16_t codepoint) {
  return static_cast<ImWchar>(codepoint >= icon_codepoint_offset ? codepoint - icon_codepoint_offset : codepoint);
}

// Adds the three icon fonts and their one-font families to definitions being built.
void add_fonts(FontDefinitions& definitions);
// Hands the definitions to the context; they are baked before the next frame.
void set_fonts(ImGuiContext* ctx, FontDefinitions definitions);
// Adds the three icon fonts to a running context (baked before the next
// frame), then makes sure the flat finish is registered.
void install_fonts(ImGuiContext* ctx);
// Bakes definitions waiting to be baked when the atlas may change (outside a
// frame); true when the atlas was rebuilt and its texture must be uploaded.
// The context also calls it at the start of every frame and then asks its host
// to upload the texture.
bool update_fonts(ImGuiContext* ctx);

// Whose characters are noted: any text of the interface, or a password's.
// The baked atlas is kept in the cache folder between runs, and which
// characters it holds would tell which ones the password uses: once a bake
// holds a character only a password showed, no atlas of the run is read from
// or written to the cache (the characters are baked for this run only).
enum class TextPrivacy : std::uint8_t { Public, Secret };

// Notes a character that was laid out in a baked font while no face of it
// has it (it shows as U+FFFD). Before the next frame, once per character: when
// the embedded text face has it (Latin Extended-B and Additional, Greek,
// Cyrillic), its whole block is baked; else the system's fonts are asked
// (fontconfig) for a face that has it, which is added to every text family;
// past U+FFFF, to that font alone (once per character and font). The atlas is
// then baked again; a character no font has stays U+FFFD.
void note_missing_glyph(ImGuiContext* ctx, const ImFont& font, char32_t c, TextPrivacy privacy = TextPrivacy::Public);
// Notes every character of a text that ImGui draws itself in the font (a
// text field's) which the font has no glyph for, as galleys note theirs.
void note_missing_glyphs(ImGuiContext* ctx, const ImFont& font, std::string_view text,
                         TextPrivacy privacy = TextPrivacy::Public);

// Whether the font has its own glyph for the character. Its fallback glyph is
// its glyph for the fallback character (U+FFFD), which ImGui's lookup
// tables may leave out (update_fonts cuts them before it).
bool has_glyph(const ImFont& font, ImWchar c);

// True when the family has been baked into the context's atlas.
bool has_family(ImGuiContext* ctx, const FontFamily& family);
// "medium" at the size when baked, else the proportional family.
FontId medium_font(ImGuiContext* ctx, float size);
// "semibold" at the size when baked, else medium_font.
FontId semi_font(ImGuiContext* ctx, float size);

// A baked font and the factor from its atlas pixels to points at the asked size.
struct FontPick {
  const ImFont* font = nullptr;
  float scale = 1.0f;
  // Height of a row of this font, in points.
  float row_height() const { return font != nullptr ? font->FontSize * scale : 0.0f; }
  // The size to hand ImGui's drawing calls (ImFont::RenderChar, AddText).
  float draw_size() const { return row_height(); }
};
// The baked font for a reference: the family's smallest baked size not below
// the asked one (else its largest), falling back to the proportional family and
// then to ImGui's default font; font is null only when nothing is baked.
FontPick pick_font(ImGuiContext* ctx, const FontId& id);

// ImGui's own widgets (text fields) draw at the font's pixel size times its
// scale times the context's global scale, one over the pixels per point. In
// this scope the font of the reference is pushed with the scale that makes
// that its row height in points, the size galleys draw it at, at every
// content scale; the font's scale is put back when the scope ends.
class ImGuiFontScope {
 public:
  ImGuiFontScope(ImGuiContext* ctx, const FontId& id);
  ~ImGuiFontScope();
  ImGuiFontScope(const ImGuiFontScope&) = delete;
  ImGuiFontScope& operator=(const ImGuiFontScope&) = delete;

  // Notes the characters of a text ImGui draws in this scope that the font
  // has no glyph for (note_missing_glyphs): a text field calls it with what
  // it shows, so that what is typed, pasted or set in it is baked before the
  // next frame.
  void note_missing(std::string_view text, TextPrivacy privacy = TextPrivacy::Public) const;

 private:
  ImGuiContext* ctx_ = nullptr;
  ImFont* font_ = nullptr;
  float scale_before_ = 1.0f;
};

// The sizes baked for a family (every size the screens ask of it).
std::vector<float> baked_sizes(const FontFamily& family);

}  // namespace velmora_shell
