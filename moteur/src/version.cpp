#include "version.hpp"

#include <algorithm>
#include <cstddef>

#include "texte.hpp"

namespace version {

namespace {

constexpr std::size_t longueur_max = 64;

bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

bool que_des_chiffres(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), est_chiffre); }

// A numeric part: digits only, no leading zero, within 64 bits.
std::optional<std::uint64_t> nombre(std::string_view s) {
  if (!que_des_chiffres(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    const auto chiffre = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - chiffre) / 10) return std::nullopt;
    n = n * 10 + chiffre;
  }
  return n;
}

std::vector<std::string_view> decouper(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = s.find(sep, debut);
    parts.push_back(s.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) return parts;
    debut = fin + 1;
  }
}

// Dot-separated non-empty identifiers of ASCII letters, digits and hyphens;
// pre-release numbers may not have leading zeros, build numbers may.
std::optional<std::vector<std::string>> identifiants(std::string_view s, bool pre_version) {
  std::vector<std::string> ids;
  for (std::string_view id : decouper(s, '.')) {
    if (id.empty()) return std::nullopt;
    for (char c : id) {
      const bool permis = est_chiffre(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!permis) return std::nullopt;
    }
    if (pre_version && que_des_chiffres(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    ids.emplace_back(id);
  }
  return ids;
}

// Strict Semantic Versioning 2.0.0.
std::optional<Version> lire_strict(std::string_view s) {
  Version v;
  if (const std::size_t plus = s.find('+'); plus != std::string_view::npos) {
    auto build = identifiants(s.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    s = s.substr(0, plus);
  }
  if (const std::size_t tiret = s.find('-'); tiret != std::string_view::npos) {
    auto pre = identifiants(s.substr(tiret + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    s = s.substr(0, tiret);
  }
  const auto nombres = decouper(s, '.');
  if (nombres.size() != 3) return std::nullopt;
  const auto major = nombre(nombres[0]);
  const auto minor = nombre(nombres[1]);
  const auto patch = nombre(nombres[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// Numeric identifiers by value, whatever their length: leading zeros are
// skipped, then the longer number is the larger one.
std::strong_ordering comparer_nombres(std::string_view a, std::string_view b) {
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Identifiers pairwise from the left: numbers by value (in build metadata an
// equal value written with more leading zeros ranks higher), numbers below
// words, words in ASCII order; then the longer list ranks higher.
std::strong_ordering comparer_identifiants(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool na = que_des_chiffres(a[i]);
    const bool nb = que_des_chiffres(b[i]);
    std::strong_ordering o = std::strong_ordering::equal;
    if (na && nb) {
      o = comparer_nombres(a[i], b[i]);
      // Same value: the longer text has more leading zeros.
      if (o == 0) o = a[i].size() <=> b[i].size();
    } else if (na != nb) {
      o = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      o = a[i].compare(b[i]) <=> 0;
    }
    if (o != 0) return o;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::optional<Version> Version::parse(std::string_view entree) {
  std::string_view s = texte::rogner(entree);
  if (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  if (s.empty() || s.size() > longueur_max) return std::nullopt;

  const std::size_t debut_suffixe = std::min(s.find('-'), s.find('+'));
  const std::string_view coeur = s.substr(0, debut_suffixe);
  const std::string_view suffixe = debut_suffixe == std::string_view::npos ? std::string_view() : s.substr(debut_suffixe);
  const auto points = std::count(coeur.begin(), coeur.end(), '.');

  std::string complet(coeur);
  if (points == 0) complet += ".0.0";
  if (points == 1) complet += ".0";
  complet += suffixe;
  return lire_strict(complet);
}

std::string Version::fmt() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  const auto joindre = [&s](char sep, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      s += i == 0 ? sep : '.';
      s += ids[i];
    }
  };
  joindre('-', pre);
  joindre('+', build);
  return s;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto o = a.major <=> b.major; o != 0) return o;
  if (auto o = a.minor <=> b.minor; o != 0) return o;
  if (auto o = a.patch <=> b.patch; o != 0) return o;
  // A release ranks above its own pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto o = comparer_identifiants(a.pre, b.pre); o != 0) return o;
  // Build metadata breaks the last tie; comparer_identifiants already ranks
  // an empty list below a non-empty one.
  return comparer_identifiants(a.build, b.build);
}

std::ostream& operator<<(std::ostream& os, const Version& v) { return os << v.fmt(); }

bool is_newer(const Version& actuelle, const Version& candidate) { return candidate > actuelle; }

}  // namespace version
