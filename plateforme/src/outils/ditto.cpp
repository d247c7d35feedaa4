// Stand-in of the macOS tool ditto, for the Linux build.
#include "copie.hpp"

int main(int argc, char** argv) { return plateforme::executer_outil(argc, argv, plateforme::copie::principal); }
