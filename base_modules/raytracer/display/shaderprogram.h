#pragma once
// A linked GLSL program with a table of its uniforms by name (declared type and location), set through
// typed setters that refuse a value of another kind, and the texture units bound since the last Use.
// All calls run on the thread whose GL context is current; the program goes with that context current.

#include "raytracer/display/oglshader.h"

#include <GL/glew.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace KELO {
struct GLTexture;
struct Matrix4;
}  // namespace KELO

class ShaderProgram {
public:
    struct Uniform {
        UniformType type = UNIFORM_MATRIX;
        GLint location = -1;
    };

    ShaderProgram();
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Links the shaders into a new program, replacing (and deleting) an earlier one. A shader that did not
    // compile is not linked: the program is then left empty and false is returned (logged).
    bool Link(const OglShader& vertex, const OglShader& fragment);
    bool LinkCompute(const OglShader& compute);
    void Use();

    void SetInt(const std::string& name, std::int32_t value);
    void SetUInt(const std::string& name, std::uint32_t value);
    void SetFloat(const std::string& name, float value);
    void SetVec2(const std::string& name, float x, float y);
    void SetVec3(const std::string& name, float x, float y, float z);
    void SetMatrix(const std::string& name, const float values[16]);
    void SetMatrix(const std::string& name, const KELO::Matrix4& matrix);
    void SetTexture(const std::string& name, const KELO::GLTexture& texture);
    void BindTexture(const KELO::GLTexture& texture);

    GLuint GetName() const { return programName; }
    bool IsLinked() const { return linked; }
    // The uniform the linked shaders declared under that name.
    std::optional<Uniform> FindUniform(const std::string& name) const;
    // The unit the texture (by GL name) was last bound to, -1 when never.
    GLint TextureUnitOf(GLuint textureName) const;
    // Deletes the program now (context current).
    void Release();
    // Forgets the program without deleting it: its context has gone, and the object with it.
    void Abandon();

private:
    bool LinkShaders(std::initializer_list<const OglShader*> shaders);
    // The uniform to write when its type is the setter's; logs the mismatch or the unknown name otherwise.
    const Uniform* Expect(const std::string& name, UniformType type, const char* mismatch);

    GLuint programName = 0;
    bool linked = false;
    std::map<std::string, Uniform> uniforms;
    std::map<GLuint, GLint> textureUnits;
    GLint nextTextureUnit = 0;
    std::set<std::string> reportedUnknown;   // each unknown name is reported once, not on every frame
};
