// The row window of the lane-group fetch: lanes that share one row pair and one
// vertical weight but each have their own column and horizontal weight, all
// within a few columns of the first lane's (a row of pixels enlarged from fewer
// texels).  The two rows are addressed once, and every lane's four texels come
// from a window of kWindow consecutive texels of each row, inside the level.
//
// Part of texture_lanes_body.h (included there, inside its namespace, after
// texel<>).  Where the Isa has windowComponents for the code (8 lanes), each
// row's window is turned into components and Isa::windowBlend picks every
// lane's texels by permutes; a call's groups keep the last two rows so turned
// (WindowRows), for the rows of a pixel block come one after another over the
// same columns and mostly share a row with the group before, and the groups of
// a kernel's run along a row move on by less than a window, so a group takes
// the window the group before turned where it holds its columns.  Where the Isa
// has windowInPlace (float texels), every lane's texels are picked straight from
// the window's texels instead, with nothing turned or kept.  Otherwise each
// lane gathers its texels from the window.  Either way the weights and their
// order are linearLanes' own.

constexpr int kWindow = 8;

template <class Kernels, TexelCode Code>
concept HasWindowBlend = requires(const uint8_t* row, F* components) {
  Kernels::template windowComponents<Code>(row, components);
};

// Through a template, so that an Isa without them is not asked for them.
template <class Kernels, TexelCode Code>
GPU_SIMD_INLINE void windowComponents(const uint8_t* row, F components[4]) {
  Kernels::template windowComponents<Code>(row, components);
}

// An Isa may read float texels' windows in place instead (windowInPlace: each
// lane's texels picked straight from the two rows' texels, with no components
// turned and so none kept for the groups after).
template <class Kernels>
concept HasWindowInPlace = requires(const float* row, I index, F a, F* rgba) {
  Kernels::windowInPlace(row, row, index, a, 0.0f, rgba);
};

template <class Kernels>
GPU_SIMD_INLINE void windowInPlace(const float* row0, const float* row1, I index, F a, float b, F rgba[4]) {
  Kernels::windowInPlace(row0, row1, index, a, b, rgba);
}

// And two groups on one row at once (splitPair and windowPairRun: the lanes of
// both in registers twice as wide, split, tested and weighed there, one weight
// set and one store per component for both).
template <class Kernels>
concept HasWindowPairInPlace = requires(const float* u, float* out) {
  Kernels::windowPairRun(
      Kernels::splitPair(u, true, 1.0f), 0.0f, [](int32_t, const float*&, const float*&, int32_t&) { return false; },
      out, ptrdiff_t{0});
};

// And a block's groups two at a time where every lane's left texel is among
// a row's 4 texels from the window's first (narrowPicks and narrowPairBlend:
// one permute picks a tap's component for both groups, each from its rows).
template <class Kernels>
concept HasNarrowPairBlend = requires(const float* row, I index, F a, float* out) {
  Kernels::narrowPairBlend(Kernels::narrowRow(row), Kernels::narrowRow(row), Kernels::narrowRow(row),
                           Kernels::narrowRow(row), Kernels::narrowPicks(index), a, 0.0f, 0.0f, out, ptrdiff_t{0});
};

template <class Kernels>
GPU_SIMD_INLINE void windowBlend(const F top[4], const F bottom[4], I index, F a, float b, F rgba[4]) {
  Kernels::windowBlend(top, bottom, index, a, b, rgba);
}

// The windows of a call's last two rows as components, by the address of each
// window's first texel (rows of one level: equal addresses, equal texels), and
// the first column of the last group's window.
struct WindowRows {
  const uint8_t* row[2] = {nullptr, nullptr};
  F components[2][4];
  int32_t base = -1;
};

// Whether every lane's window indices index, index + 1 lie in the window.
GPU_SIMD_INLINE bool inWindow(I index) {
  return V::bits(V::greater(index, V::splat(kWindow - 2)) | V::greater(V::splat(0), index)) == 0;
}

// The slot of held that holds row's window, turned into components in slot
// `spare` when it is not held yet.
template <TexelCode Code>
GPU_SIMD_INLINE int heldRow(WindowRows& held, const uint8_t* row, int spare) {
  if (held.row[0] == row) return 0;
  if (held.row[1] == row) return 1;
  windowComponents<Isa, Code>(row, held.components[spare]);
  held.row[spare] = row;
  return spare;
}

// The window's first column for lanes whose first lane is at column i0 (before
// addressing), and the offset that takes a lane's column to its window index;
// false when the columns do not address in place or the level is narrower than
// a window.
GPU_SIMD_INLINE bool windowBase(const Axis& x, int32_t i0, int32_t& base, int32_t& offset) {
  // spanStarts != 0: columns in one period address in place through spanMask.
  if (x.spanStarts == 0 || x.size < kWindow) return false;
  const int32_t column = i0 & x.spanMask;  // where the first lane's column lands, if in place
  if (column < 0) return false;
  // The window ends at the level's last column at the latest.
  base = column < x.size - kWindow ? column : x.size - kWindow;
  offset = i0 - (column - base);
  return true;
}

// The window's two rows for row j (the upper), false for a border row (the
// general path's border texels).
template <bool Border>
GPU_SIMD_INLINE bool windowRows(const Level& level, int32_t j, int32_t base, const uint8_t*& row0,
                                const uint8_t*& row1) {
  bool valid0, valid1;
  const int32_t j0 = addressOne<Border>(j, level.y, valid0), j1 = addressOne<Border>(j + 1, level.y, valid1);
  if (!valid0 || !valid1) return false;
  const size_t pitch = static_cast<size_t>(level.rowPitch);
  const uint8_t* window = level.texels + (static_cast<size_t>(base) << level.texelShift);
  row0 = window + static_cast<size_t>(j0) * pitch;
  row1 = window + static_cast<size_t>(j1) * pitch;
  return true;
}

// The windows a call's next groups turn, asked for now: two windows on along
// both rows (a run along a row), and the row below the lower one (a block's
// next rows).  Measured 10% off the display's enlarging copy kernel and pass on
// 2 threads, which waited on those rows' first loads.
GPU_SIMD_INLINE void prefetchNextWindows(const Level& level, const uint8_t* row0, const uint8_t* row1) {
  const size_t pitch = static_cast<size_t>(level.rowPitch);
  const size_t ahead = static_cast<size_t>(2 * kWindow) << level.texelShift;
  _mm_prefetch(reinterpret_cast<const char*>(row0 + ahead), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(row1 + ahead), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(row1 + pitch), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(row1 + pitch + (ahead >> 1) - 1), _MM_HINT_T0);
}

// The group from its fixed-point coordinates when it is such a row, else false
// (nothing written).  It is when every lane has the first lane's ty, and each
// lane's columns i, i + 1 address in place to columns of one window inside the
// level, at window indices index, index + 1 (0 <= index <= kWindow - 2).
// held: the rows the call's groups before turned into components, or null for
// a call of one group (nothing after it would use them).
template <TexelCode Code, bool Border>
GPU_SIMD_INLINE bool rowWindowLanes(const Level& level, I tx, I ty, float* out, ptrdiff_t stride, WindowRows* held) {
  const int32_t s = V::first(ty);
  if (V::bits(V::equal(ty, V::splat(s))) != kAllLanes) return false;
  const I i = V::shiftRight<8>(tx);
  int32_t base, offset;
  if (!windowBase(level.x, V::first(i), base, offset)) return false;
  I index = i - V::splat(offset);
  constexpr bool inPlace = Code == TexelCode::Float4 && HasWindowInPlace<Isa>;
  // Groups along a row (a kernel's run) move on by less than a window: where
  // the group before's window, further left, holds this group's columns too,
  // its rows are read again instead of turning new ones.
  if (!inPlace && held && held->base >= 0 && held->base < base) {
    const I shared = index + V::splat(base - held->base);
    if (inWindow(shared)) {
      base = held->base;
      index = shared;
    }
  }
  if (!inWindow(index)) return false;

  const uint8_t *row0, *row1;
  if (!windowRows<Border>(level, s >> 8, base, row0, row1)) return false;
  const F a = V::toFloat(tx & V::splat(255)) * V::splat(1.0f / 256.0f);
  const float b = weightOf(s);
  F rgba[4];
  if (held) held->base = base;
  if constexpr (inPlace || HasWindowBlend<Isa, Code>) {
    if (held) prefetchNextWindows(level, row0, row1);
  }
  if constexpr (inPlace) {
    windowInPlace<Isa>(reinterpret_cast<const float*>(row0), reinterpret_cast<const float*>(row1), index, a, b, rgba);
  } else if constexpr (HasWindowBlend<Isa, Code>) {
    if (held) {
      // The upper row first, without evicting the lower one if that is held.
      const int top = heldRow<Code>(*held, row0, held->row[0] == row1 ? 1 : 0);
      const int bottom = row1 == row0 ? top : heldRow<Code>(*held, row1, top ^ 1);
      windowBlend<Isa>(held->components[top], held->components[bottom], index, a, b, rgba);
    } else {
      F top[4], bottom[4];
      windowComponents<Isa, Code>(row0, top);
      windowComponents<Isa, Code>(row1, bottom);
      windowBlend<Isa>(top, bottom, index, a, b, rgba);
    }
  } else {
    alignas(32) int32_t offset[kLanes];
    V::store(offset, V::shiftLeft(index, level.texelShift));
    readBack(offset);
    const int32_t next = 1 << level.texelShift;
    Isa::blend(
        [&](int lane, int q) GPU_SIMD_INLINE_LAMBDA {
          return texel<Code>(level, (q & 2 ? row1 : row0) + offset[lane] + (q & 1 ? next : 0));
        },
        a, V::splat(b), rgba);
  }
  Isa::store(out, stride, kAllLanes, rgba);
  return true;
}

// The rows of a window from its row pair's first texels (rows of the level,
// addressed), false for a border row: one row pair for a whole run.
template <bool Border>
GPU_SIMD_INLINE bool rowPairStarts(const Level& level, int32_t j, const uint8_t*& top, const uint8_t*& bottom) {
  return windowRows<Border>(level, j, 0, top, bottom);
}

// Two groups of float texels on one row pair (a kernel's run), from their 16
// coordinates' split (K::splitPair), as one row window of 16 lanes: top and
// bottom are the row pair's first texels (rowPairStarts), b the vertical
// weight.  False, with nothing written, when their columns are not one
// window's (each group may still be a window).
template <class K>
GPU_SIMD_INLINE bool rowWindowPair(const Level& level, const uint8_t* top, const uint8_t* bottom, float b,
                                   typename K::PairSplit split, float* out, ptrdiff_t stride) {
  static_assert(K::kWindowLastLeft == kWindow - 2);
  auto place = [&](int32_t i0, const float*& row0, const float*& row1, int32_t& offset) GPU_SIMD_INLINE_LAMBDA {
    int32_t base;
    if (!windowBase(level.x, i0, base, offset)) return false;
    const size_t column = static_cast<size_t>(base) << level.texelShift;
    prefetchNextWindows(level, top + column, bottom + column);
    row0 = reinterpret_cast<const float*>(top + column);
    row1 = reinterpret_cast<const float*>(bottom + column);
    return true;
  };
  return K::windowPairRun(split, b, place, out, stride);
}
