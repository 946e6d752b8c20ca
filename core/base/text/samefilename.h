#pragma once
// Compares chosen parts of two file paths. Texture and shader file names are stored as the importer
// found them, often with a folder that only existed on the machine that wrote the model, so some
// comparisons look at the name and extension alone.

#include <wx/string.h>

#include <cstdint>

namespace KELO {

enum FileNamePart : std::uint32_t {
    FILE_NAME_PART_NAME = 1,        // the file name without its extension
    FILE_NAME_PART_EXTENSION = 2,   // after the last point of the last path component
    FILE_NAME_PART_DIRECTORY = 4,   // the directory with its volume
};

// True when every part chosen by mask has exactly the same text in both paths, case included. Both
// '/' and '\\' separate components, so paths written on Windows split as they did there.
bool SameFileName(const wxString& a, const wxString& b, std::uint32_t mask);

}  // namespace KELO
