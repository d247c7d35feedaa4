// The service's JSON answers, never cached: a body, or an error code
// ("NOT_FOUND", "SERVER_ERROR"…) with an optional message.
#pragma once

#include <string>
#include <string_view>

#include <httplib.h>

#include "json_donnees.hpp"

namespace service {

void repondre(httplib::Response& res, int statut, const Ordonne& corps);
void refuser(httplib::Response& res, int statut, std::string_view code, std::string_view detail = {});

// The error code of an answer without a body of its own.
std::string_view code_d_erreur(int statut);

// The whole answer, as sent, that refuses a request before it is parsed
// (400, 411, 413, 414, 415 or 431): the error's JSON, and Connection: close.
std::string reponse_de_refus(int statut);

// The whole answer, as sent, that turns a request away unread while the
// service is busy: 503, when to come back (Retry-After, and in the JSON as
// a refused sign-in says it), and Connection: close.
std::string reponse_service_occupe();

}  // namespace service
