// Stand-in of the macOS tool open, for the Linux build.
#include "ouverture.hpp"

int main(int argc, char** argv) { return plateforme::executer_outil(argc, argv, plateforme::ouverture::principal); }
