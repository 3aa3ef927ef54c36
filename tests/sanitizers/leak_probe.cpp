// Starts and ends SDL's video as the program does, with a real display, so
// that the third-party allocations it leaves at exit are there; with "leak",
// loses a block of its own too. The sanitizer tests check that the first are
// suppressed and the second still reported.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Not static, and its result is dropped, so the block is lost from our code.
__attribute__((noinline)) void leakAProbeBlock() {
  void* volatile block = std::malloc(24);
  std::memset(block, 1, 24);
}

}  // namespace

int main(int argc, char** argv) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "leak_probe: %s\n", SDL_GetError());
    return 2;
  }
  SDL_Window* window = SDL_CreateWindow("leak_probe", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
  if (argc > 1 && std::strcmp(argv[1], "leak") == 0) leakAProbeBlock();
  return 0;
}
