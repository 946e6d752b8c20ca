#version 330 core
// One edge-aware a-trous wavelet step of the given spacing over a 3 x 3 B-spline kernel: neighbours
// count by how alike their luminance (against the local variance), normal and depth are. "Steepness
// mask" drops the depth term where the surface is seen at a grazing angle, where depth changes fast
// across one surface. Six steps of spacings 1, 32, 16, 8, 4 and 2 reach 63 pixels; nine taps a step
// keep the chain cheap enough for a software rasteriser.
uniform sampler2D tex;
uniform sampler2D texNormalDepth;
uniform sampler2D texVar;
uniform vec2 res;
uniform float time;
uniform int iter;
uniform float smoothU;
uniform float reprojSp;
uniform float strength;
uniform float steep;
uniform float debug;
layout(location = 0) out vec4 outColour;

float Luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = max(ivec2(res) - 1, ivec2(0));
    vec4 centre = texelFetch(tex, p, 0);
    vec4 nd = texelFetch(texNormalDepth, p, 0);
    float lum = Luminance(centre.rgb);
    float invSigmaL = 1.0 / (4.0 * max(smoothU, 1e-3) * sqrt(max(centre.a, 0.0)) + 1e-4);
    bool grazing = abs(nd.z) < steep * 0.01;
    float invSigmaD = grazing ? 0.0 : 1.0 / (0.05 * max(abs(nd.w), 1e-3) * float(iter) + 1e-4);
    vec3 sum = vec3(0.0);
    float weights = 0.0, variance = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            ivec2 q = clamp(p + ivec2(x, y) * iter, ivec2(0), last);
            vec4 c = texelFetch(tex, q, 0);
            vec4 n = texelFetch(texNormalDepth, q, 0);
            float cosine = max(dot(n.xyz, nd.xyz), 0.0);
            cosine *= cosine;
            cosine *= cosine;
            cosine *= cosine;   // the normal weight: cos^8
            float edge = abs(Luminance(c.rgb) - lum) * invSigmaL + abs(n.w - nd.w) * invSigmaD;
            float w = (x == 0 ? 0.5 : 0.25) * (y == 0 ? 0.5 : 0.25) * cosine * exp2(-edge);
            sum += c.rgb * w;
            variance += w * w * c.a;
            weights += w;
        }
    vec3 filtered = weights > 0.0 ? sum / weights : centre.rgb;
    float blend = clamp(strength * 0.01, 0.0, 1.0);
    outColour = vec4(mix(centre.rgb, filtered, blend), weights > 0.0 ? variance / (weights * weights) : centre.a);
}
