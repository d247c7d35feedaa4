// The entry of every test program: libcurl's process-wide start-up comes
// first, before any test starts a thread that makes a handle (the bridge's and
// the gate's workers, the download jobs), then GoogleTest runs the tests.
#include <gtest/gtest.h>

#include "reseau.hpp"

int main(int argc, char** argv) {
  reseau::initialiser();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
