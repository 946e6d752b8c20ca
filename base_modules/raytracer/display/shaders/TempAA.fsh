#version 330 core
// Temporal antialiasing: the filtered frame blended with the previous antialiased one, whose colour is
// first clamped to this frame's neighbourhood so that nothing stale trails behind a change.
uniform sampler2D tex;
uniform sampler2D tex3D;
uniform sampler2D texReproj;
uniform sampler2D prevTex;
uniform sampler2D texAlbedo;
uniform int showAlbedo;
uniform vec2 res;
uniform float time;
uniform int rejectNow;
uniform float keyValue;
uniform float whitePoint;
uniform float avgLuminance;
layout(location = 0) out vec4 outColour;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = max(ivec2(res) - 1, ivec2(0));
    vec3 current = texelFetch(tex, p, 0).rgb;
    if (rejectNow == 1) {
        outColour = vec4(current, 1.0);
        return;
    }
    vec3 low = current, high = current;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec3 c = texelFetch(tex, clamp(p + ivec2(x, y), ivec2(0), last), 0).rgb;
            low = min(low, c);
            high = max(high, c);
        }
    vec3 previous = clamp(texelFetch(prevTex, p, 0).rgb, low, high);
    outColour = vec4(mix(previous, current, 0.2), 1.0);
}
