#pragma once
// Files the build embeds into the program (the ribbon and frame icons, see icons/README.md).

#include <cstddef>

namespace KELO {

struct EmbeddedFile {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

// The icons in table order, under their names in lower case; the last one, "frame", is the frame's.
extern const EmbeddedFile RIBBON_ICONS[];
extern const std::size_t RIBBON_ICONS_COUNT;

}  // namespace KELO
