#version 330 core
// The variance of each pixel's luminance, blurred over its 3 x 3 neighbourhood, beside its colour: the
// wavelet steps read both from one texture.
uniform sampler2D texVar;
uniform sampler2D tex;
uniform sampler2D texND;
uniform sampler2D texAlbedo;
uniform vec2 resolution;
layout(location = 0) out vec4 outColour;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = max(ivec2(resolution) - 1, ivec2(0));
    const float kernel[3] = float[3](0.25, 0.5, 0.25);
    float variance = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            variance += kernel[x + 1] * kernel[y + 1] * texelFetch(texVar, clamp(p + ivec2(x, y), ivec2(0), last), 0).z;
    outColour = vec4(texelFetch(tex, p, 0).rgb, variance);
}
