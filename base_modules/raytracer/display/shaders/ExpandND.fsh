#version 330 core
// One step up the pyramid: the finer level where it has a surface, else the coarser level filtered up.
uniform sampler2D texNormalDepthPrev;
uniform sampler2D texNormalDepthNow;
uniform sampler2D texAlbedoPrev;
uniform sampler2D texAlbedoNow;
in vec2 uv;
layout(location = 0) out vec4 outNormalDepth;
layout(location = 1) out vec4 outAlbedo;

void main()
{
    vec4 fine = texture(texNormalDepthNow, uv);
    vec4 coarse = texture(texNormalDepthPrev, uv);
    bool surface = fine.w > 0.0;
    outNormalDepth = surface ? fine : coarse;
    outAlbedo = surface ? texture(texAlbedoNow, uv) : texture(texAlbedoPrev, uv);
}
