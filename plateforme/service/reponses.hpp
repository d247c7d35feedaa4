// The service's JSON answers, never cached: a body, or an error code
// ("NOT_FOUND", "SERVER_ERROR"…) with an optional message.
#pragma once

#include <string_view>

#include <httplib.h>

#include "json_donnees.hpp"

namespace service {

void repondre(httplib::Response& res, int statut, const Ordonne& corps);
void refuser(httplib::Response& res, int statut, std::string_view code, std::string_view detail = {});

}  // namespace service
