// The static files of the service's and the maker's hosts: the file served
// for https://HOST/PATH is DATA/hotes/HOST/PATH, for a host name and path
// components that are safe as file names only, when it is a regular file
// reached without following a link; anything else is not found. Files are
// served whole (Range is not supported).
#pragma once

#include <filesystem>

#include <httplib.h>

namespace service {

void fichier_statique(const std::filesystem::path& donnees, const httplib::Request& req, httplib::Response& res);

}  // namespace service
