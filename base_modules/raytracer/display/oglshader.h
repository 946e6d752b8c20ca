#pragma once
// One GLSL shader from a source file: the uniforms the file declares, noted line by line while it is
// read, and the compiled GL shader object. All calls run on the thread whose GL context is current, and
// the shader goes (its destructor, or a new LoadFromFile) with that context current.

#include "raytracer/displayrules/uniformdecl.h"

#include <GL/glew.h>

#include <string>
#include <vector>

class OglShader {
public:
    OglShader();
    virtual bool LoadFromFile(const std::string& fileName, GLenum type);
    virtual ~OglShader();
    OglShader(const OglShader&) = delete;
    OglShader& operator=(const OglShader&) = delete;

    GLuint GetName() const { return shaderName; }
    // Whether the last load compiled; a shader that did not is never linked.
    bool IsCompiled() const { return compiled; }
    const std::string& GetFileName() const { return fileName; }
    const std::vector<UniformDecl>& GetUniforms() const { return uniforms; }
    // Deletes the GL shader object now (context current).
    void Release();
    // Forgets the GL shader object without deleting it: its context has gone, and the object with it.
    void Abandon() { shaderName = 0; compiled = false; }

protected:
    GLuint shaderName = 0;
    std::vector<UniformDecl> uniforms;
    bool owns = true;
    bool compiled = false;
    std::string fileName;
};

class OglVertexShader : public OglShader {
public:
    bool Load(const std::string& file) { return LoadFromFile(file, GL_VERTEX_SHADER); }
};

class OglFragmentShader : public OglShader {
public:
    bool Load(const std::string& file) { return LoadFromFile(file, GL_FRAGMENT_SHADER); }
};

class OglComputeShader : public OglShader {
public:
    bool Load(const std::string& file) { return LoadFromFile(file, GL_COMPUTE_SHADER); }
};
