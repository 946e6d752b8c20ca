// The shader objects' declaration scanner: which source lines declare a uniform, under what name and
// type. Short and odd lines must never be read past their end nor noted.
#include "raytracer/displayrules/uniformdecl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct DeclarationCase {
    const char* line;
    std::optional<UniformDecl> want;
};

const DeclarationCase DECLARATIONS[] = {
    // good
    {"uniform float keyValue;", UniformDecl{"keyValue", UNIFORM_FLOAT}},
    {"uniform highp vec2 resolution;", UniformDecl{"resolution", UNIFORM_VEC2}},   // the word before the name
    {"uniform vec3 origin;", UniformDecl{"origin", UNIFORM_VEC3}},
    {"uniform mat4 MVP;", UniformDecl{"MVP", UNIFORM_MATRIX}},
    {"uniform bool flag;", UniformDecl{"flag", UNIFORM_MATRIX}},   // unlisted words count as mat4
    {"uniform sampler2D tex;", UniformDecl{"tex", UNIFORM_TEXTURE}},
    {"uniform usampler2D texDepth;", UniformDecl{"texDepth", UNIFORM_TEXTURE}},
    {"uniform sampler2DShadow shadow;", UniformDecl{"shadow", UNIFORM_TEXTURE}},
    {"uniform sampler2DArray layers;", UniformDecl{"layers", UNIFORM_TEXTURE_ARRAY}},
    {"uniform int iter;", UniformDecl{"iter", UNIFORM_INT}},
    {"uniform uint frameId;", UniformDecl{"frameId", UNIFORM_UINT}},
    {"uniform Float x;", UniformDecl{"x", UNIFORM_MATRIX}},   // case-sensitive
    {"uniform\tfloat\tstrength;", UniformDecl{"strength", UNIFORM_FLOAT}},
    {"uniform float steep;\r", UniformDecl{"steep", UNIFORM_FLOAT}},   // a file with CR LF line ends
    {"uniform float time;   ", UniformDecl{"time", UNIFORM_FLOAT}},
    // short
    {"", std::nullopt},
    {"u", std::nullopt},
    {"uniform", std::nullopt},
    {"uniform ", std::nullopt},
    {"uniformX;", std::nullopt},
    {"uniform;", std::nullopt},
    {"uniform x;", std::nullopt},
    {"uniform  x;", std::nullopt},
    {"uniform float ;", std::nullopt},
    {"uniform float;", std::nullopt},
    // odd
    {"  uniform float indented;", std::nullopt},   // only lines that start with the keyword
    {"uniforms float x;", std::nullopt},
    {"uniform float missingSemicolon", std::nullopt},
    {"uniform float x; // comment", std::nullopt},
    {"layout(std140) uniform Block;", std::nullopt},
    {"in vec2 uv;", std::nullopt},
};

TEST(UniformDeclaration, ScansGoodShortAndOddLines)
{
    for (const DeclarationCase& c : DECLARATIONS) {
        // A copy of exactly the line's bytes: a read past its end shows under the sanitizers.
        const std::string line(c.line);
        const std::optional<UniformDecl> got = ScanUniformDeclaration(std::string_view(line.data(), line.size()));
        EXPECT_EQ(got, c.want) << "line \"" << c.line << "\"";
    }
}

}  // namespace
