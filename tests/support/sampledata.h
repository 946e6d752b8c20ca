#pragma once
// The real model files that tests read: written outside this project and never copied into it. They
// lie in ../shared/data beside the source tree (the build's default), or wherever KELO_DATA_DIR in the
// environment points. A test that needs them skips, with one line saying where it looked, when they are
// not there: a fresh clone without them passes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace KELO::Testing {

inline std::filesystem::path SampleDataDir()
{
    if (const char* dir = std::getenv("KELO_DATA_DIR"); dir && *dir) return dir;
    return KELO_DEFAULT_DATA_DIR;
}

// The path of a sample file or folder under the data folder.
inline std::filesystem::path SamplePath(const std::filesystem::path& relative) { return SampleDataDir() / relative; }

}  // namespace KELO::Testing

// Skips the current test when a sample file or folder is not there.
#define KELO_SKIP_WITHOUT_SAMPLE(relative)                                                                      \
    do {                                                                                                        \
        if (!std::filesystem::exists(::KELO::Testing::SamplePath(relative)))                                    \
            GTEST_SKIP() << "sample files not found: " << ::KELO::Testing::SamplePath(relative).string()       \
                         << " (set KELO_DATA_DIR to the folder of the shared model files)";                     \
    } while (false)
