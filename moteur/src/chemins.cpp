#include "chemins.hpp"

namespace fs = std::filesystem;

namespace chemins {

std::vector<std::string> composants(const fs::path& p) {
  std::vector<std::string> r;
  for (const auto& c : p) {
    std::string s = c.string();
    if (s.empty() || (s == "." && !r.empty())) continue;
    r.push_back(std::move(s));
  }
  return r;
}

fs::path depuis_composants(const std::vector<std::string>& c) {
  fs::path p;
  for (const std::string& s : c) p /= s;
  return p;
}

}  // namespace chemins
