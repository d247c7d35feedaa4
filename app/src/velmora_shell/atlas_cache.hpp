// A baked font atlas kept in the cache folder, so that a start with the same
// fonts, sizes, ranges and scale skips rasterizing them (most of a start's
// processor time). The file is keyed by everything the bake reads; a file that
// is missing, too large, truncated, damaged or of another key is ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <imgui.h>

namespace velmora_shell {

// One input of a bake: a font configuration as handed to ImGui (the first of
// each (family, size) starts a font, the next ones merge into it), and whether
// it is ImGui's built-in face (added with AddFontDefault).
struct AtlasInput {
  ImFontConfig config;
  bool toolkit_default = false;
  // A digest of the font's bytes known without reading them (a compiled-in
  // font); 0: the key reads the bytes.
  std::uint64_t data_digest = 0;
};

// A digest of the inputs, the atlas's own build settings and ImGui's version.
std::uint64_t atlas_key(const ImFontAtlas& atlas, const std::vector<AtlasInput>& inputs);

// The cache file of a key in the folder.
std::filesystem::path atlas_file(const std::filesystem::path& folder, std::uint64_t key);

// Fills a cleared atlas from the folder's file for the key: its configurations
// (the inputs), fonts, glyphs, lookup tables and pixels, as they were when
// saved. False, with
// the atlas left cleared, when there is no valid file for the key.
bool load_atlas(ImFontAtlas& atlas, const std::vector<AtlasInput>& inputs, const std::filesystem::path& folder,
                std::uint64_t key);

// Writes the built atlas to the folder's file for the key (a whole new file
// renamed into place, so a reader never sees half of one). False when it could
// not be written; nothing else changes.
bool save_atlas(const ImFontAtlas& atlas, const std::filesystem::path& folder, std::uint64_t key);

}  // namespace velmora_shell
