// How the hub reaches the network. A normal build trusts the system's
// authorities and connects directly. A demo build (VELMORA_DEMO) routes every
// HTTPS connection to the local stand-in service named by VELMORA_DEMO_DIR
// (its "port" file) and trusts only that folder's "ca.pem".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora_suite_brivane.hpp"

namespace entree {

struct Demo {
  std::filesystem::path ca;           // the only authority trusted
  std::uint16_t port = 0;             // on 127.0.0.1
  std::vector<std::string> routes;    // curl connect-to: every host on port 443 to the local port
};

// Reads VELMORA_DEMO_DIR in a demo build; none in any other build, or when
// the folder, its authority or its port is missing or malformed.
std::optional<Demo> demo();

// The account client's transport: the demo routes and authority, or the defaults.
velmora_suite_brivane::Transport transport_compte();

// Sets the process's transport for the engine from the demo folder; nothing
// in other builds. Call once at start, before any thread runs.
void appliquer_demo();

// True when this build was made with VELMORA_DEMO.
bool build_demo();

}  // namespace entree
