/*
 * Builds one shader from a file: the text is read line by line, each line is scanned for a uniform
 * declaration on the way, and the result is handed to GL to compile. A failed compile is logged
 * with GL's own message and leaves the object marked as not compiled, which ShaderProgram checks
 * before linking.
 */
#include "raytracer/display/oglshader.h"

#include "base/loghelper.h"

#include <cstdio>
#include <fstream>

using KELO::LogHelper;

OglShader::OglShader() = default;

OglShader::~OglShader() { Release(); }

void OglShader::Release()
{
    // The name is set to 0 afterwards, so a second Release, or the destructor after one, deletes
    // nothing twice.
    if (owns && shaderName != 0) glDeleteShader(shaderName);
    shaderName = 0;
    compiled = false;
}

bool OglShader::LoadFromFile(const std::string& file, GLenum type)
{
    // Loading again replaces the shader: the old object must not be left behind.
    Release();
    uniforms.clear();
    fileName = file;
    shaderName = glCreateShader(type);

    std::string source;
    std::ifstream stream(file, std::ios::binary);
    if (stream) {
        std::string line;
        while (std::getline(stream, line)) {
            source += '\n';
            source += line;
            if (std::optional<UniformDecl> decl = ScanUniformDeclaration(line)) uniforms.push_back(std::move(*decl));
        }
    } else {
        LogHelper("stream " + wxString::FromUTF8(file) + "not opened!", KELO::LOG_ERROR);
    }
    std::printf("Compiling shader : %s\n", file.c_str());
    std::fflush(stdout);
    if (shaderName == 0) {
        // The context cannot make this kind of shader (a compute shader below GL 4.3).
        LogHelper(wxString::FromUTF8(file) + ": the GL context offers no shader of this kind", KELO::LOG_ERROR);
        return false;
    }

    const GLchar* text = source.c_str();
    const GLint length = GLint(source.size());
    glShaderSource(shaderName, 1, &text, &length);
    glCompileShader(shaderName);
    GLint status = 0, logLength = 0;
    glGetShaderiv(shaderName, GL_COMPILE_STATUS, &status);
    glGetShaderiv(shaderName, GL_INFO_LOG_LENGTH, &logLength);
    compiled = status != 0;
    if (!compiled) {
        std::string info(std::size_t(logLength > 0 ? logLength : 1), '\0');
        glGetShaderInfoLog(shaderName, GLsizei(info.size()), nullptr, info.data());
        // The buffer has room for GL's closing zero; the text is cut there before it is logged.
        info.resize(std::char_traits<char>::length(info.c_str()));
        LogHelper(wxString::FromUTF8(file) + ": " + wxString::FromUTF8(info), KELO::LOG_ERROR);
    }
    return compiled;
}
