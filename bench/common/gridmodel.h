#pragma once
// The benchmark model: a height field of side x side vertices, two triangles per cell, as an OBJ text
// whose faces name shared positions, and as a binary STL of the same triangles.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace KELO::Bench {

// 709 x 709 vertices: 1,002,528 triangles, an OBJ of about 40 MB.
constexpr int GRID_SIDE = 709;

inline float GridHeight(int x, int y) { return 0.5f * static_cast<float>((x * 7 + y * 13) % 17) - 4.0f; }

// Written as an exporter would: six decimals per coordinate.
inline std::string GridObj(int side)
{
    std::string text = "# generated grid\nmtllib grid.mtl\no grid\nusemtl ground\n";
    text.reserve(static_cast<std::size_t>(side) * side * 80);
    char line[128];
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int n = std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x * 0.125 - 40.0, y * 0.125 - 40.0,
                                        static_cast<double>(GridHeight(x, y)));
            text.append(line, static_cast<std::size_t>(n));
        }
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x + 1, b = a + 1, c = a + side, d = c + 1;
            const int n = std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c);
            text.append(line, static_cast<std::size_t>(n));
        }
    return text;
}

inline std::string GridStl(int side)
{
    const std::uint32_t facets = 2u * static_cast<std::uint32_t>(side - 1) * static_cast<std::uint32_t>(side - 1);
    std::string file(80, ' ');
    file.replace(0, 10, "STLB grid ");
    file.resize(84 + static_cast<std::size_t>(facets) * 50);
    std::memcpy(file.data() + 80, &facets, 4);   // little-endian machines, as the format
    char* facet = file.data() + 84;
    const auto corner = [](int x, int y, float* out) {
        out[0] = static_cast<float>(x * 0.125 - 40.0);
        out[1] = static_cast<float>(y * 0.125 - 40.0);
        out[2] = GridHeight(x, y);
    };
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const int cells[2][3][2] = {{{x, y}, {x + 1, y}, {x + 1, y + 1}}, {{x, y}, {x + 1, y + 1}, {x, y + 1}}};
            for (const auto& triangle : cells) {
                float values[12] = {0, 0, 1};
                for (int c = 0; c < 3; ++c) corner(triangle[c][0], triangle[c][1], values + 3 + 3 * c);
                std::memcpy(facet, values, sizeof values);
                facet[48] = facet[49] = 0;
                facet += 50;
            }
        }
    return file;
}

}  // namespace KELO::Bench
