// Stand-in of the macOS tool codesign, for the Linux build.
#include "signature.hpp"

int main(int argc, char** argv) { return plateforme::executer_outil(argc, argv, plateforme::signature::principal); }
