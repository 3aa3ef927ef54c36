// What the headers of BMP, TGA and PNG files say about the bytes that must
// follow, read before a decoder runs.  Layer-internal.
//
// The decoders fill missing pixel data with zeros, so a file cut short would
// otherwise become a full-size picture; and the PNG decoder must never see a
// data chunk of zero length (legal, but it mishandles one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3dx {

// Empty when the file is long enough for the pixels its header claims (or the
// header is not one this check reads: the decoder then judges it); otherwise
// the reason it is refused.
std::string bmpShortfall(const uint8_t* bytes, size_t size);
std::string tgaShortfall(const uint8_t* bytes, size_t size);

// A PNG with its zero-length IDAT chunks: true with the file without them in
// copy; false when there are none.  error is set when no IDAT chunk holds data.
bool pngWithoutEmptyDataChunks(const uint8_t* bytes, size_t size, std::vector<uint8_t>& copy, std::string& error);

}  // namespace d3dx
