#pragma once
// The uniform declarations of a GLSL source line, as the shader objects note them: the type word decides
// which typed setter may write the uniform. Plain text work, no GL, so it runs headless.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum UniformType : std::uint8_t {
    UNIFORM_MATRIX = 0,   // "mat4" and every word not listed below
    UNIFORM_VEC3 = 1,
    UNIFORM_FLOAT = 2,
    UNIFORM_TEXTURE = 3,   // "sampler2D", "usampler2D", "sampler2DShadow"
    UNIFORM_VEC2 = 4,
    UNIFORM_INT = 5,
    UNIFORM_TEXTURE_ARRAY = 6,
    UNIFORM_UINT = 7,
};

struct UniformDecl {
    std::string name;
    UniformType type = UNIFORM_MATRIX;
    bool operator==(const UniformDecl&) const = default;
};

// The type of a declaration's type word (compared exactly, case-sensitive).
UniformType UniformTypeOf(std::string_view word);

// The uniform a line declares: the line starts with "uniform", its last word is the name followed by a
// semicolon and the word before the name is the type ("uniform highp vec2 resolution;" declares a vec2).
// Trailing blanks and a carriage return are ignored. None for any other line, including the short and
// odd ones ("uniform", "uniformX;", "uniform x;", "uniform float ;").
std::optional<UniformDecl> ScanUniformDeclaration(std::string_view line);
