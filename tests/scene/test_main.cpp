// The scene's tests run the program's subsystems in a window on SDL's dummy
// video driver unless told otherwise, in the run folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "program_environment.h"

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new ProgramEnvironment);
  return RUN_ALL_TESTS();
}
