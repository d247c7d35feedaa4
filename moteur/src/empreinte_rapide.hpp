// A fast 64-bit digest of bytes, eight at a time. It tells byte sequences
// apart (a cache file damaged or of other inputs, a frame that changed); it
// is not a cryptographic hash and protects nothing against intent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace empreinte_rapide {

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
    if (n > i) std::memcpy(&reste, c + i, n - i);
    melanger(reste ^ (static_cast<std::uint64_t>(n) << 56));
  }
  // The bytes of a value without padding (a number, a pointer, a packed record).
  template <class T>
  void valeur(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    octets(&v, sizeof v);
  }
};

}  // namespace empreinte_rapide
