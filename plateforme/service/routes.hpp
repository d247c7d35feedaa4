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

// Sets the routes and error handlers on `s` (the state's own server, or a
// server that drives requests in process).
void installer_routes(Service::Etat& e, httplib::Server& s);

}  // namespace service
