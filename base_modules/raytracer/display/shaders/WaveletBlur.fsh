#version 330 core
// One edge-aware a-trous wavelet step of the given spacing: neighbours count by how alike their
// luminance (against the local variance), normal and depth are. "Steepness mask" drops the depth term
// where the surface is seen at a grazing angle, where depth changes fast across one surface.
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
    float sigmaL = 4.0 * max(smoothU, 1e-3) * sqrt(max(centre.a, 0.0)) + 1e-4;
    bool grazing = abs(nd.z) < steep * 0.01;
    const float kernel[3] = float[3](0.375, 0.25, 0.0625);
    vec3 sum = vec3(0.0);
    float weights = 0.0, variance = 0.0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) {
            ivec2 q = clamp(p + ivec2(x, y) * iter, ivec2(0), last);
            vec4 c = texelFetch(tex, q, 0);
            vec4 n = texelFetch(texNormalDepth, q, 0);
            float wL = exp(-abs(Luminance(c.rgb) - lum) / sigmaL);
            float wN = pow(max(dot(n.xyz, nd.xyz), 0.0), 32.0);
            float wD = grazing ? 1.0 : exp(-abs(n.w - nd.w) / (0.05 * max(abs(nd.w), 1e-3) * float(iter) + 1e-4));
            float w = kernel[abs(x)] * kernel[abs(y)] * wL * wN * wD;
            sum += c.rgb * w;
            variance += w * w * c.a;
            weights += w;
        }
    vec3 filtered = weights > 0.0 ? sum / weights : centre.rgb;
    float blend = clamp(strength * 0.01, 0.0, 1.0);
    outColour = vec4(mix(centre.rgb, filtered, blend), weights > 0.0 ? variance / (weights * weights) : centre.a);
}
