/*
 * Hands out stock brushes as handles and turns such a handle back into its colour. A handle is the
 * address of an entry in a constant table, so nothing is allocated or freed.
 */
#include "win32/gdi_objects.h"

#include "win32/last_error.h"

namespace {

struct StockBrush {
  bool paints;
  win32::BrushColor color;
};

// Indexed by the stock object number.
const StockBrush stockBrushes[] = {
    {true, {255, 255, 255}},  // WHITE_BRUSH
    {true, {192, 192, 192}},  // LTGRAY_BRUSH
    {true, {128, 128, 128}},  // GRAY_BRUSH
    {true, {64, 64, 64}},     // DKGRAY_BRUSH
    {true, {0, 0, 0}},        // BLACK_BRUSH
    {false, {0, 0, 0}},       // NULL_BRUSH
};
constexpr int kStockBrushCount = sizeof stockBrushes / sizeof stockBrushes[0];

}  // namespace

namespace win32 {

// Compares addresses without reading through the handle, so an unknown value simply matches
// nothing. *color is written only when the result is true.
bool brushColor(HBRUSH brush, BrushColor* color) {
  for (const StockBrush& stock : stockBrushes) {
    if (reinterpret_cast<HBRUSH>(const_cast<StockBrush*>(&stock)) == brush) {
      if (stock.paints) *color = stock.color;
      return stock.paints;
    }
  }
  return false;
}

}  // namespace win32

extern "C" HGDIOBJ WINAPI GetStockObject(int object) {
  if (object < 0 || object >= kStockBrushCount) {
    win32::reportUnsupported("GetStockObject", "stock object", static_cast<unsigned long long>(object));
    return nullptr;
  }
  return const_cast<StockBrush*>(&stockBrushes[object]);
}
