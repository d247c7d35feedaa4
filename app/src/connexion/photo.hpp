// The account's profile photo: decoding the downloaded bytes into a small
// square image, and the handle of the texture the window makes from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace connexion {

// A decoded photo: a square of at most 128 pixels a side, 8-bit RGBA rows
// from the top, colours not premultiplied by alpha.
struct ImagePhoto {
  int largeur = 0;
  int hauteur = 0;
  std::vector<std::uint8_t> rgba;  // largeur * hauteur * 4 bytes
};

// The decoded photo, or nothing: only PNG, JPEG and TIFF are read; an image
// wider or taller than 4,096 pixels, one that would need more than 64 MiB to
// decode, an empty one or bytes that do not decode give nothing. The centred
// square of the image is kept and scaled down to 128 pixels a side when larger.
std::optional<ImagePhoto> decoder_photo(std::span<const std::uint8_t> octets);

// A texture held by the window, opaque to the gate; the window releases it
// when the last handle goes (the uploader gives the handle its deleter).
using Texture = std::shared_ptr<const void>;

// Makes a texture from RGBA pixels (not premultiplied); none on failure.
// The window names it `nom_texture_photo` and filters it linearly.
using Televerseur = std::function<Texture(int largeur, int hauteur, std::span<const std::uint8_t> rgba)>;

inline constexpr const char* nom_texture_photo = "velmora-suite-photo";

}  // namespace connexion
