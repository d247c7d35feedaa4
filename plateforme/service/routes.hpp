// The service's routes: sign-in, access check, catalogue, the sign-in help
// page and the static files; a handler that throws, and every error without a
// body, answers with a JSON error code.
#pragma once

#include "etat.hpp"

namespace service {

// Sets the routes and error handlers of the state's server.
void installer_routes(Service::Etat& e);

}  // namespace service
