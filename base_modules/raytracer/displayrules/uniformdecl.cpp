/*
 * Reads a GLSL declaration from its end, cutting off the name at the last blank and then the type
 * word before it, on a view that leaves the caller's text unchanged.
 */
#include "raytracer/displayrules/uniformdecl.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

UniformType UniformTypeOf(std::string_view word)
{
    if (word == "vec3") return UNIFORM_VEC3;
    if (word == "float") return UNIFORM_FLOAT;
    if (word == "sampler2D" || word == "usampler2D" || word == "sampler2DShadow") return UNIFORM_TEXTURE;
    if (word == "vec2") return UNIFORM_VEC2;
    if (word == "int") return UNIFORM_INT;
    if (word == "sampler2DArray") return UNIFORM_TEXTURE_ARRAY;
    if (word == "uint") return UNIFORM_UINT;
    return UNIFORM_MATRIX;
}

std::optional<UniformDecl> ScanUniformDeclaration(std::string_view line)
{
    constexpr std::string_view KEYWORD = "uniform";
    if (!line.starts_with(KEYWORD)) return std::nullopt;
    while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
    // The keyword must stand alone: "uniformX;" declares nothing.
    if (line.size() <= KEYWORD.size() || !IsBlank(line[KEYWORD.size()])) return std::nullopt;

    // The check above found a blank right after the keyword, so this search cannot fail.
    const std::size_t lastBlank = line.find_last_of(" \t");
    std::string_view name = line.substr(lastBlank + 1);
    // A lone semicolon, as in "uniform float ;", has no name in front of it and is refused here.
    if (name.size() < 2 || name.back() != ';') return std::nullopt;
    name.remove_suffix(1);

    // The type word sits between the blanks before the name; the keyword's own blank bounds it.
    std::size_t typeEnd = lastBlank;
    while (typeEnd > KEYWORD.size() && IsBlank(line[typeEnd - 1])) --typeEnd;
    if (typeEnd <= KEYWORD.size()) return std::nullopt;   // "uniform x;": no type word
    // In "uniform highp vec2 resolution;" typeEnd is 18 and the walk back stops at 14, which
    // leaves "vec2" without the qualifier.
    std::size_t typeBegin = typeEnd;
    while (typeBegin > 0 && !IsBlank(line[typeBegin - 1])) --typeBegin;
    return UniformDecl{std::string(name), UniformTypeOf(line.substr(typeBegin, typeEnd - typeBegin))};
}
