// Stand-in of the macOS tool osascript, for the Linux build.
#include "script.hpp"

int main(int argc, char** argv) { return plateforme::executer_outil(argc, argv, plateforme::script::principal); }
