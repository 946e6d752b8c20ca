#version 330 core
// One step down the normal-depth and albedo pyramid: each output pixel averages the 3 x 3 block of the
// finer level below it.
uniform sampler2D texNormalDepth;
uniform sampler2D texAlbedo;
uniform vec2 resolution;
layout(location = 0) out vec4 outNormalDepth;
layout(location = 1) out vec4 outAlbedo;

void main()
{
    ivec2 last = max(ivec2(resolution) - 1, ivec2(0));
    ivec2 base = ivec2(gl_FragCoord.xy) * 3;
    vec4 nd = vec4(0.0), albedo = vec4(0.0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            ivec2 q = min(base + ivec2(x, y), last);
            nd += texelFetch(texNormalDepth, q, 0);
            albedo += texelFetch(texAlbedo, q, 0);
        }
    outNormalDepth = nd / 9.0;
    outAlbedo = albedo / 9.0;
}
