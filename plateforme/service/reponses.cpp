#include "reponses.hpp"

#include <string>

namespace service {
namespace {

std::string_view raison(int statut) {
  switch (statut) {
    case 400: return "Bad Request";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// The answer as sent, ending the connection.
std::string telle_quelle(const httplib::Response& res) {
  std::string r = "HTTP/1.1 " + std::to_string(res.status) + " " + std::string(raison(res.status)) + "\r\n";
  for (const auto& [nom, valeur] : res.headers) r += nom + ": " + valeur + "\r\n";
  r += "Connection: close\r\nContent-Length: " + std::to_string(res.body.size()) + "\r\n\r\n" + res.body;
  return r;
}

}  // namespace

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

std::string_view code_d_erreur(int statut) {
  return statut == 404   ? "NOT_FOUND"
         : statut == 413 ? "PAYLOAD_TOO_LARGE"
         : statut == 405 ? "METHOD_NOT_ALLOWED"
         : statut < 500  ? "BAD_REQUEST"
                         : "SERVER_ERROR";
}

std::string reponse_de_refus(int statut) {
  httplib::Response res;
  refuser(res, statut, code_d_erreur(statut));
  return telle_quelle(res);
}

std::string reponse_service_occupe() {
  // A sign-in is turned away only while the queue is seconds long: in a
  // second it has moved on by a good part, and the client that comes back
  // is let wait, or told again. The clients read this answer as it is.
  constexpr int secondes = 1;
  httplib::Response res;
  Ordonne corps;
  corps["error"] = "SERVER_BUSY";
  corps["retryAfterSeconds"] = secondes;
  corps["message"] = "trop de connexions en attente, réessayer dans 1 seconde";
  res.set_header("Retry-After", std::to_string(secondes));
  repondre(res, 503, corps);
  return telle_quelle(res);
}

}  // namespace service
