#include "reponses.hpp"

#include <string>

namespace service {

void repondre(httplib::Response& res, int statut, const Ordonne& corps) {
  res.status = statut;
  res.set_header("Cache-Control", "no-store");
  res.set_content(texte_json(corps), "application/json; charset=utf-8");
}

void refuser(httplib::Response& res, int statut, std::string_view code, std::string_view detail) {
  Ordonne corps;
  corps["error"] = std::string(code);
  if (!detail.empty()) corps["message"] = std::string(detail);
  repondre(res, statut, corps);
}

}  // namespace service
