// Draws a profile photo for the demo accounts: a 256×256 PNG, a diagonal
// gradient between two colours with a lighter disc in the middle, so that
// nothing has to be downloaded.
//   velmora_demo_photo OUT.png RRGGBB RRGGBB
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool couleur(const std::string& s, unsigned char rgb[3]) {
  if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<unsigned char>(std::stoi(s.substr(2 * i, 2), nullptr, 16));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned char a[3], b[3];
  if (argc != 4 || !couleur(argv[2], a) || !couleur(argv[3], b)) {
    std::fprintf(stderr, "utilisation : velmora_demo_photo SORTIE.png RRGGBB RRGGBB\n");
    return 2;
  }
  constexpr int n = 256;
  std::vector<unsigned char> px(n * n * 3);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float t = static_cast<float>(x + y) / (2.0f * (n - 1));
      const float dx = static_cast<float>(x) - n / 2.0f, dy = static_cast<float>(y) - n * 0.42f;
      const bool disque = std::sqrt(dx * dx + dy * dy) < n * 0.2f ||
                          (dy > n * 0.25f && std::sqrt(dx * dx + (dy - n * 0.55f) * (dy - n * 0.55f)) < n * 0.36f);
      for (int c = 0; c < 3; ++c) {
        float v = static_cast<float>(a[c]) * (1.0f - t) + static_cast<float>(b[c]) * t;
        if (disque) v = v + (255.0f - v) * 0.55f;
        px[static_cast<std::size_t>((y * n + x) * 3 + c)] = static_cast<unsigned char>(v);
      }
    }
  }
  if (!stbi_write_png(argv[1], n, n, 3, px.data(), n * 3)) {
    std::fprintf(stderr, "velmora_demo_photo : écriture impossible\n");
    return 1;
  }
  return 0;
}
