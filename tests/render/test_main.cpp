/*
 * Registers the shared render environment before the tests run; googletest deletes it.
 */
#include <gtest/gtest.h>

#include "render_environment.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new RenderEnvironment);
  return RUN_ALL_TESTS();
}
