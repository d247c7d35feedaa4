#include "chemins.hpp"

#include <cstdlib>

namespace fs = std::filesystem;

namespace chemins {

std::optional<fs::path> maison() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return fs::path(home);
}

fs::path dossier_temporaire() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return (ec || tmp.empty()) ? fs::path("/tmp") : tmp;
}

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
