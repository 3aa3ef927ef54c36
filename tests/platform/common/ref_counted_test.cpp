// The platform layer's reference count: counts returned, destruction on the
// last Release only, counts kept under AddRef / Release from several threads,
// and QueryInterface's common answers.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/ref_counted.h"

namespace {

// {6A1E0C5B-3F07-4C55-9D0E-2B8F4A713C11}: an interface only this test knows.
const IID kToyId = {0x6A1E0C5B, 0x3F07, 0x4C55, {0x9D, 0x0E, 0x2B, 0x8F, 0x4A, 0x71, 0x3C, 0x11}};

struct IToy : IUnknown {};

class Toy final : public platform::RefCounted<IToy> {
 public:
  explicit Toy(int* destroyed) : destroyed_(destroyed) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return platform::answerInterface(static_cast<IToy*>(this), riid == kToyId, object);
  }

 private:
  ~Toy() override { ++*destroyed_; }
  int* destroyed_;
};

TEST(RefCounted, CountsAndDestroysOnTheLastRelease) {
  int destroyed = 0;
  Toy* toy = new Toy(&destroyed);
  EXPECT_EQ(toy->AddRef(), 2u);
  EXPECT_EQ(toy->AddRef(), 3u);
  EXPECT_EQ(toy->Release(), 2u);
  EXPECT_EQ(toy->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(toy->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

// Unsynchronised increments would lose some of these and end the count early
// or late; the object must outlive every pair and go exactly once.
TEST(RefCounted, PairsFromSeveralThreadsKeepTheCount) {
  int destroyed = 0;
  Toy* toy = new Toy(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([toy] {
      for (int i = 0; i < 200000; ++i) {
        toy->AddRef();
        toy->Release();
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(toy->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCounted, QueryInterfaceAnswers) {
  struct Case {
    const char* name;
    const IID* asked;
    bool withOutput;
    HRESULT result;
    bool handedOut;
  };
  const IID other = {0x6A1E0C5B, 0x3F07, 0x4C55, {0x9D, 0x0E, 0x2B, 0x8F, 0x4A, 0x71, 0x3C, 0x12}};
  const Case cases[] = {
      {"implemented", &kToyId, true, S_OK, true},
      {"not implemented", &other, true, E_NOINTERFACE, false},
      {"no output", &kToyId, false, E_POINTER, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int destroyed = 0;
    Toy* toy = new Toy(&destroyed);
    void* sentinel = &destroyed;
    void* object = sentinel;
    EXPECT_EQ(toy->QueryInterface(*c.asked, c.withOutput ? &object : nullptr), c.result);
    if (c.handedOut) {
      EXPECT_EQ(object, static_cast<IToy*>(toy));
      EXPECT_EQ(toy->Release(), 1u) << "the answer holds a reference";
    } else if (c.withOutput) {
      EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(toy->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
  }
}

}  // namespace
