// The service's routes: sign-in, access check, catalogue, the sign-in help
// page and the static files; a handler that throws, and every error without a
// body, answers with a JSON error code.
#pragma once

#include <cstddef>

#include <httplib.h>

#include "etat.hpp"

namespace service {

// The largest request body (a sign-in's JSON).
inline constexpr std::size_t max_corps_requete = 16u << 10;

// Sets the routes and error handlers of the state's server.
void installer_routes(Service::Etat& e);

// The handlers, each filling the answer to one request.
void connexion(Service::Etat& e, const httplib::Request& req, httplib::Response& res);  // POST /api/auth/login
void acces(Service::Etat& e, const httplib::Request& req, httplib::Response& res);      // GET /api/labs/access
void catalogue(Service::Etat& e, const httplib::Request& req, httplib::Response& res);  // GET /api/labs/suite/catalogue
// True when the request announces a body past the limit.
bool corps_trop_long(const httplib::Request& req);

}  // namespace service
