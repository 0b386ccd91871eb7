#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "drawing/map_image.h"

namespace kestrel {

// Writes image as a PNG of 8-bit RGB (the alpha byte of each pixel is
// dropped) to path, created or replaced, through libpng with fast
// compression. Throws FileException naming path when the file cannot be
// created or written (a file left incomplete is removed), std::runtime_error
// when libpng fails otherwise, std::invalid_argument for an image of no
// pixels. progress, when set, is told the rows written of all as the writing
// goes; it must not throw.
void WritePng(const std::string& path, ImageView image,
              const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {});

}  // namespace kestrel
