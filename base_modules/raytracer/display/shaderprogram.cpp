/*
 * Links compiled shaders into a program and gives its uniforms values by name. Linking merges the
 * uniforms the shaders declared into one table with their GL locations, and each setter asks
 * Expect for the entry before it writes. The glUniform calls act on the current program, so Use
 * has to come before the setters; it also restarts the texture units that BindTexture hands out in
 * order.
 */
#include "raytracer/display/shaderprogram.h"

#include "base/loghelper.h"
#include "base/math/matrix4.h"
#include "raytracer/display/gltexture.h"

using KELO::LogHelper;

ShaderProgram::ShaderProgram() = default;

ShaderProgram::~ShaderProgram() { Release(); }

void ShaderProgram::Release()
{
    if (programName != 0) glDeleteProgram(programName);
    Abandon();
}

void ShaderProgram::Abandon()
{
    // The unknown names already reported are forgotten too, so a newly linked program reports its
    // own afresh.
    programName = 0;
    linked = false;
    uniforms.clear();
    textureUnits.clear();
    reportedUnknown.clear();
    nextTextureUnit = 0;
}

bool ShaderProgram::Link(const OglShader& vertex, const OglShader& fragment) { return LinkShaders({&vertex, &fragment}); }

bool ShaderProgram::LinkCompute(const OglShader& compute) { return LinkShaders({&compute}); }

bool ShaderProgram::LinkShaders(std::initializer_list<const OglShader*> shaders)
{
    // The old program goes before the new shaders are checked, so a failed link leaves no earlier
    // program to fall back on.
    Release();
    for (const OglShader* shader : shaders) {
        if (!shader->IsCompiled()) {
            // Its compiler message is in the log already; linking it would only add a second one.
            LogHelper("<ShaderProgram>" + wxString::FromUTF8(shader->GetFileName()) +
                          " did not compile; the program is not linked",
                      KELO::LOG_ERROR);
            return false;
        }
    }
    programName = glCreateProgram();
    for (const OglShader* shader : shaders) glAttachShader(programName, shader->GetName());
    glLinkProgram(programName);
    GLint status = 0, logLength = 0;
    glGetProgramiv(programName, GL_LINK_STATUS, &status);
    glGetProgramiv(programName, GL_INFO_LOG_LENGTH, &logLength);
    // The shaders may be loaded again or go; the program keeps what it linked.
    for (const OglShader* shader : shaders) glDetachShader(programName, shader->GetName());
    if (status == 0) {
        std::string info(std::size_t(logLength > 0 ? logLength : 1), '\0');
        glGetProgramInfoLog(programName, GLsizei(info.size()), nullptr, info.data());
        info.resize(std::char_traits<char>::length(info.c_str()));
        LogHelper(wxString::FromUTF8(info), KELO::LOG_ERROR);
        return false;
    }
    linked = true;
    // A name declared in both shaders ends up as one entry, with the type from the later shader.
    // GL gives location -1 to a uniform the linked program does not use, and ignores writes to it,
    // so such a name can still be set without an error.
    for (const OglShader* shader : shaders)
        for (const UniformDecl& decl : shader->GetUniforms())
            uniforms[decl.name] = Uniform{decl.type, glGetUniformLocation(programName, decl.name.c_str())};
    return true;
}

void ShaderProgram::Use()
{
    glUseProgram(programName);
    // Units count from 0 for each use. The textureUnits table is kept, so TextureUnitOf can still
    // answer for a texture bound in an earlier use.
    nextTextureUnit = 0;
}

std::optional<ShaderProgram::Uniform> ShaderProgram::FindUniform(const std::string& name) const
{
    auto found = uniforms.find(name);
    if (found == uniforms.end()) return std::nullopt;
    return found->second;
}

GLint ShaderProgram::TextureUnitOf(GLuint textureName) const
{
    auto found = textureUnits.find(textureName);
    return found == textureUnits.end() ? -1 : found->second;
}

const ShaderProgram::Uniform* ShaderProgram::Expect(const std::string& name, UniformType type, const char* mismatch)
{
    // A program that did not link has reported that already; its uniforms are nobody's to set.
    if (!linked) return nullptr;
    auto found = uniforms.find(name);
    // The set's insert tells whether the name is new, which limits the message to one per name
    // until the next link or release. A type mismatch has no such limit and is logged at each
    // call.
    if (found == uniforms.end()) {
        // Location 0 is some other uniform of the program: an unknown name must not write there.
        if (reportedUnknown.insert(name).second)
            LogHelper("<ShaderProgram>" + wxString::FromUTF8(name) + ": no shader of the program declares this uniform",
                      KELO::LOG_ERROR);
        return nullptr;
    }
    if (found->second.type != type) {
        LogHelper(wxString::FromUTF8(name) + mismatch, KELO::LOG_ERROR);
        return nullptr;
    }
    return &found->second;
}

void ShaderProgram::SetInt(const std::string& name, std::int32_t value)
{
    if (const Uniform* u = Expect(name, UNIFORM_INT, ": type int mismatch")) glUniform1i(u->location, value);
}

void ShaderProgram::SetUInt(const std::string& name, std::uint32_t value)
{
    if (const Uniform* u = Expect(name, UNIFORM_UINT, ": type int mismatch")) glUniform1ui(u->location, value);
}

void ShaderProgram::SetFloat(const std::string& name, float value)
{
    if (const Uniform* u = Expect(name, UNIFORM_FLOAT, ": type float mismatch")) glUniform1f(u->location, value);
}

void ShaderProgram::SetVec2(const std::string& name, float x, float y)
{
    if (const Uniform* u = Expect(name, UNIFORM_VEC2, ": type vec2 mismatch")) glUniform2f(u->location, x, y);
}

void ShaderProgram::SetVec3(const std::string& name, float x, float y, float z)
{
    if (const Uniform* u = Expect(name, UNIFORM_VEC3, ": type vec3 mismatch")) glUniform3f(u->location, x, y, z);
}

void ShaderProgram::SetMatrix(const std::string& name, const float values[16])
{
    if (const Uniform* u = Expect(name, UNIFORM_MATRIX, ": type matrix mismatch"))
        glUniformMatrix4fv(u->location, 1, GL_FALSE, values);
}

void ShaderProgram::SetMatrix(const std::string& name, const KELO::Matrix4& matrix) { SetMatrix(name, matrix.m); }

void ShaderProgram::BindTexture(const KELO::GLTexture& texture)
{
    // A texture bound twice takes two units, and the table keeps the later one.
    textureUnits[texture.name] = nextTextureUnit;
    glActiveTexture(GLenum(GL_TEXTURE0 + nextTextureUnit));
    glGetError();
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glGetError();
    ++nextTextureUnit;
}

void ShaderProgram::SetTexture(const std::string& name, const KELO::GLTexture& texture)
{
    // The binding comes before the name is checked, so an unknown uniform still uses up a unit.
    // BindTexture has already moved the counter on, hence the minus 1: the third texture after Use
    // sits in unit 2 while the counter reads 3.
    BindTexture(texture);
    if (const Uniform* u = Expect(name, UNIFORM_TEXTURE, ": type texture mismatch")) glUniform1i(u->location, nextTextureUnit - 1);
}
