// For a transfer that follows redirects: tells, header line by header line,
// which answer is the request's own, not an interim 1xx nor a redirect that
// the transfer goes on to follow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "texte.hpp"

namespace suivi_reponse {

class Suivi {
 public:
  // A transfer that follows no redirect takes a redirect for its answer.
  explicit Suivi(bool suit_les_redirections = true) : suit_(suit_les_redirections) {}

  // Feeds one raw header line. At the blank line that ends an answer's head,
  // `statut()` is asked for that answer's status (a long, as libcurl gives it).
  template <class F>
  void ligne(std::string_view brute, F&& statut) {
    const std::string_view l = texte::rogner(brute);
    if (l.starts_with("HTTP/")) {
      location_ = false;
    } else if (l.empty()) {
      const long s = statut();
      const bool interim = s >= 100 && s < 200;
      const bool redirection = suit_ && s >= 300 && s < 400 && location_;
      if (!interim && !redirection) finale_ = static_cast<std::uint16_t>(std::clamp(s, 0L, 999L));
    } else if (const auto deux_points = l.find(':'); deux_points != std::string_view::npos) {
      if (texte::minuscules_ascii(texte::rogner(l.substr(0, deux_points))) == "location") location_ = true;
    }
  }

  // The final answer's status, once its head is complete.
  const std::optional<std::uint16_t>& finale() const { return finale_; }

 private:
  bool suit_ = true;
  bool location_ = false;  // the answer being received names a redirect target
  std::optional<std::uint16_t> finale_;
};

}  // namespace suivi_reponse
