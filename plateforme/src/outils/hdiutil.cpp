// Stand-in of the macOS tool hdiutil, for the Linux build.
#include "image.hpp"

int main(int argc, char** argv) { return plateforme::executer_outil(argc, argv, plateforme::image::principal); }
