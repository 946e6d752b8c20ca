// Shader objects on a real GL context: files loaded and their uniforms noted, programs linked and fed
// through the typed setters; what a broken or missing file, an unknown name or a second load does.
#include "core/gui/gltestcontext.h"
#include "raytracer/display/gltexture.h"
#include "raytracer/display/shaderprogram.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace KELO {
namespace {

// This stage declares no uniforms, so the count and list the tests check come from the fragment
// source alone.
constexpr const char* VERTEX = R"(#version 330 core
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
)";

// The uniforms are all used, so the linker keeps them.
constexpr const char* FRAGMENT = R"(#version 330 core
uniform float keyValue;
uniform highp vec2 resolution;
uniform bool flag;
uniform int iter;
uniform uint frameId;
uniform vec3 origin;
uniform mat4 MVP;
uniform sampler2D first;
uniform sampler2D second;
out vec4 colour;
void main()
{
    vec4 t = texture(first, vec2(0.5)) + texture(second, vec2(0.5));
    colour = MVP * vec4(origin * keyValue, float(iter) + float(frameId)) + vec4(resolution, flag ? 1.0 : 0.0, 0.0) + t;
}
)";

// Each test gets its own context and folder. The shader and program objects are locals of the test
// body, so they are destroyed before these members and the context still exists at that point.
class ShaderProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no GL call is made without a
        // context.
        if (!context.IsOk()) GTEST_SKIP() << "no GL context on this display";
    }

    std::string Write(const char* name, const char* text)
    {
        const std::string path = (dir.Path() / name).string();
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned. Binary mode keeps the line ends as written, and
        // writing the same name again replaces the content.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The value at a uniform location, as floats.
    static float ReadFloat(GLuint program, GLint location)
    {
        // GL leaves the value untouched when the query fails, so a result of -1 points to a bad
        // program or location.
        float value = -1;
        glGetUniformfv(program, location, &value);
        return value;
    }

    Testing::GLTestContext context;
    Testing::TempDir dir;
};

TEST_F(ShaderProgramTest, LinksAndNotesEachUniformWithItsDeclaredType)
{
    OglVertexShader vertex;
    OglFragmentShader fragment;
    ASSERT_TRUE(vertex.Load(Write("v.vsh", VERTEX)));
    ASSERT_TRUE(fragment.Load(Write("f.fsh", FRAGMENT)));
    // Seven plain uniforms and two samplers make nine.
    EXPECT_EQ(fragment.GetUniforms().size(), 9u);
    ShaderProgram program;
    ASSERT_TRUE(program.Link(vertex, fragment));

    struct Expected {
        const char* name;
        UniformType type;
    };
    // The bool is expected as a matrix because a type word the scanner doesn't list counts as one.
    // For resolution the type is the word just before the name, so highp is passed over.
    for (const Expected& e : {Expected{"keyValue", UNIFORM_FLOAT}, Expected{"resolution", UNIFORM_VEC2},
                              Expected{"flag", UNIFORM_MATRIX}, Expected{"iter", UNIFORM_INT},
                              Expected{"frameId", UNIFORM_UINT}, Expected{"origin", UNIFORM_VEC3},
                              Expected{"MVP", UNIFORM_MATRIX}, Expected{"first", UNIFORM_TEXTURE}}) {
        const auto found = program.FindUniform(e.name);
        ASSERT_TRUE(found) << e.name;
        EXPECT_EQ(found->type, e.type) << e.name;
        EXPECT_EQ(found->location, glGetUniformLocation(program.GetName(), e.name)) << e.name;
    }

    program.Use();
    program.SetFloat("keyValue", 0.5f);
    EXPECT_FLOAT_EQ(ReadFloat(program.GetName(), program.FindUniform("keyValue")->location), 0.5f);
    // Texture setters take consecutive units from 0 after each Use.
    GLTexture a, b;
    a.Create(4, 4, 0);
    b.Create(4, 4, 0);
    program.SetTexture("first", a);
    program.SetTexture("second", b);
    EXPECT_EQ(program.TextureUnitOf(a.name), 0);
    EXPECT_EQ(program.TextureUnitOf(b.name), 1);
    GLint unit = -1;
    // A sampler uniform holds the number of a texture unit, not the texture's name, so it should
    // read back the 1 that SetTexture handed to the second texture.
    glGetUniformiv(program.GetName(), program.FindUniform("second")->location, &unit);
    EXPECT_EQ(unit, 1);
    // Use restarts the count: the same texture moves from unit 1 to unit 0 because it is now the
    // first one set.
    program.Use();
    program.SetTexture("second", b);
    EXPECT_EQ(program.TextureUnitOf(b.name), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    a.Release();
    b.Release();
}

TEST_F(ShaderProgramTest, ASetterOfTheWrongKindOrAnUnknownNameWritesNothing)
{
    OglVertexShader vertex;
    OglFragmentShader fragment;
    vertex.Load(Write("v.vsh", VERTEX));
    fragment.Load(Write("f.fsh", FRAGMENT));
    ShaderProgram program;
    ASSERT_TRUE(program.Link(vertex, fragment));
    program.Use();
    // Whatever uniform sits at location 0 keeps its value.
    const GLint zero = 0;
    // Sixteen floats hold the largest type here, a mat4. A smaller uniform fills only the front,
    // and the rest stays 0 in both vectors, so they still compare equal.
    std::vector<float> before(16, 0.0f), after(16, 0.0f);
    glGetUniformfv(program.GetName(), zero, before.data());

    Testing::LogCapture log;
    program.SetInt("flag", 1);   // a bool uniform counts as a matrix
    program.SetFloat("iter", 2.0f);
    // Uniforms start at zero after linking, so nines written to location 0 by mistake would show
    // in the comparison. If that uniform is not a matrix, the GL error check at the end catches
    // the write instead.
    const float matrix[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    program.SetMatrix("noSuchUniform", matrix);
    program.SetFloat("noSuchUniform", 9.0f);
    EXPECT_TRUE(log.Has("flag: type int mismatch", 1));
    EXPECT_TRUE(log.Has("iter: type float mismatch", 1));
    // Reported once, however often it is set.
    std::size_t unknown = 0;
    // Each record that mentions the name adds one, so the matrix and float setters together must
    // leave a single message.
    for (const auto& record : log.Records()) unknown += record.text.find("noSuchUniform") != std::string::npos;
    EXPECT_EQ(unknown, 1u);
    glGetUniformfv(program.GetName(), zero, after.data());
    EXPECT_EQ(before, after);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderProgramTest, AShaderThatDidNotCompileIsNotLinked)
{
    Testing::LogCapture log;
    OglVertexShader vertex;
    OglFragmentShader broken, missing;
    vertex.Load(Write("v.vsh", VERTEX));
    // The uniform line is well formed and only the body fails to compile, so the refusal to link
    // rests on the compile result.
    EXPECT_FALSE(broken.Load(Write("broken.fsh", "#version 330 core\nuniform float x;\nvoid main() { oops }\n")));
    EXPECT_TRUE(log.Contains("broken.fsh: "));
    const std::string absent = (dir.Path() / "absent.fsh").string();
    EXPECT_FALSE(missing.Load(absent));
    EXPECT_TRUE(log.Has("stream " + absent + "not opened!", 1));

    ShaderProgram program;
    EXPECT_FALSE(program.Link(vertex, broken));
    EXPECT_FALSE(program.IsLinked());
    EXPECT_EQ(program.GetName(), 0u);
    EXPECT_TRUE(log.Contains("did not compile; the program is not linked"));
    // Counted after the failed link has logged, so a message from Use or SetFloat would raise it.
    const std::size_t logged = log.Count();
    program.Use();
    program.SetFloat("x", 1.0f);   // nothing to set, and nothing more to say
    EXPECT_EQ(log.Count(), logged);
    EXPECT_FALSE(program.Link(vertex, missing));
}

TEST_F(ShaderProgramTest, LoadingAndLinkingAgainDeleteTheObjectsTheyReplace)
{
    OglVertexShader vertex;
    OglFragmentShader fragment;
    ASSERT_TRUE(vertex.Load(Write("v.vsh", VERTEX)));
    ASSERT_TRUE(fragment.Load(Write("f.fsh", FRAGMENT)));
    ShaderProgram program;
    ASSERT_TRUE(program.Link(vertex, fragment));
    // The names are copied now because the second Load and Link replace them in the objects.
    const GLuint oldShader = fragment.GetName(), oldProgram = program.GetName();

    ASSERT_TRUE(fragment.Load(Write("f.fsh", FRAGMENT)));
    // GL keeps a deleted shader alive while it is attached to a program, so the old shader is
    // checked only after the old program has been replaced too. A program in use would also
    // outlive its deletion, but this test never calls Use.
    ASSERT_TRUE(program.Link(vertex, fragment));
    EXPECT_EQ(glIsShader(oldShader), GL_FALSE);
    EXPECT_EQ(glIsProgram(oldProgram), GL_FALSE);
    EXPECT_EQ(fragment.GetUniforms().size(), 9u);   // noted afresh, not twice

    const GLuint shader = fragment.GetName(), linked = program.GetName();
    // The program goes first so that it no longer holds the fragment shader when that is released.
    program.Release();
    fragment.Release();
    EXPECT_EQ(glIsProgram(linked), GL_FALSE);
    EXPECT_EQ(glIsShader(shader), GL_FALSE);
}

}  // namespace
}  // namespace KELO
