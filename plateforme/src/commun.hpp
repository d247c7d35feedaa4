// What every stand-in tool shares: its entry point and its way of reporting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fichier.hpp"

namespace plateforme {

using Arguments = std::vector<std::string>;

// Runs a tool's body with its arguments (argv[1..]); anything thrown becomes
// a message on standard error and status 1, as a crashing tool would not.
int executer_outil(int argc, char** argv, int (*corps)(const Arguments&));

// Writes one line to standard error.
void erreur(std::string_view ligne);

// Writes one line to standard output.
void sortie(std::string_view ligne);

// The system's text for an errno value ("No such file or directory").
using fichier::texte_errno;

// An open file descriptor, closed when it goes out of scope.
using fichier::Descripteur;

// Writes all n bytes, resuming after signals; false (errno set) on failure.
[[nodiscard]] bool ecrire_tout(int fd, const char* donnees, std::size_t n);

}  // namespace plateforme
