#version 330 core
// The first filter pass: this frame's channels, resolved per pixel, blended with the previous frame's
// history where it still belongs to the same surface. Writes colour, albedo, normal-depth, luminance
// moments and world position. The renderer writes the encoded normal and the depth into its second
// channel (texAlbedo) and the albedo into its third (texNormalDepth).
uniform sampler2D texDiff;
uniform sampler2D texAlbedo;
uniform sampler2D texNormalDepth;
uniform sampler2D texDiffPrev;
uniform sampler2D texDiffFilteredPrev;
uniform sampler2D texAlbedoPrev;
uniform sampler2D texNDPrev;
uniform sampler2D texVarPrev;
uniform sampler2D prev3D;
uniform int fullNew;
uniform int rejectNow;
uniform float reprojSp;
uniform float debug;
uniform int useReproject;
uniform int camMoved;
uniform int accum;
uniform mat4 MVP;
uniform mat4 MVPprev;
uniform vec3 origin;
uniform vec3 originPrev;
uniform uint frameId;
uniform vec2 resolution;
uniform float texDownscaleRatio;
uniform vec2 imageSize;
in vec2 uv;
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outAlbedo;
layout(location = 2) out vec4 outNormalDepth;
layout(location = 3) out vec4 outMoments;
layout(location = 4) out vec4 outPosition;

vec3 DecodeNormal(vec2 e)
{
    vec2 f = e * 4.0 - 2.0;
    float q = dot(f, f);
    float g = sqrt(max(1.0 - q / 4.0, 0.0));
    return vec3(f * g, 1.0 - q / 2.0);
}

float Luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 last = max(ivec2(imageSize) - 1, ivec2(0));
    ivec2 p = clamp(ivec2(gl_FragCoord.xy / max(texDownscaleRatio, 1.0)), ivec2(0), last);
    vec4 raw = texelFetch(texDiff, p, 0);
    // A pixel this frame has not reached holds a sample of an earlier one (see rt_filter.frag).
    uint word = floatBitsToUint(raw.a);
    bool current = (word & 0x40000000u) != 0u && ((word >> 16) & 0x3FFFu) == (frameId & 0x3FFFu);
    uint samples = current ? word & 0xFFFFu : 0u;
    vec3 colour = samples == 0u ? vec3(0.0) : raw.rgb / float(samples);
    vec4 nd = texelFetch(texAlbedo, p, 0);
    vec3 normal = DecodeNormal(nd.xy);
    float depth = nd.w;
    vec3 albedo = texelFetch(texNormalDepth, p, 0).rgb;

    // World position on the camera ray through this pixel.
    vec2 ndc = gl_FragCoord.xy / resolution * 2.0 - 1.0;
    vec4 far = MVP * vec4(ndc, 1.0, 1.0);
    vec3 direction = normalize(far.xyz / (abs(far.w) > 1e-20 ? far.w : 1.0) - origin);
    vec3 position = origin + direction * depth;

    // Where this surface was in the previous frame.
    ivec2 previous = pixel;
    bool usable = fullNew == 0 && rejectNow == 0 && samples != 0u;
    if (usable && useReproject == 1 && camMoved == 1) {
        vec4 clip = MVPprev * vec4(position, 1.0);
        vec2 at = (clip.xy / clip.w * 0.5 + 0.5) * resolution;
        usable = clip.w > 0.0 && all(greaterThanEqual(at, vec2(0.0))) && all(lessThan(at, resolution));
        previous = ivec2(at);
        if (usable) {
            vec4 then = texelFetch(prev3D, previous, 0);
            float tolerance = max(0.01 * distance(position, originPrev), 1e-3) * reprojSp * 0.01;
            usable = then.w > 0.0 && distance(then.xyz, position) < tolerance &&
                     dot(texelFetch(texNDPrev, previous, 0).xyz, normal) > 0.9;
        }
    } else if (camMoved == 1 && useReproject == 0) {
        usable = false;
    }

    float lum = Luminance(colour);
    vec4 history = texelFetch(texDiffPrev, previous, 0);
    vec4 moments = vec4(lum, lum * lum, 1.0, 0.0);
    float count = 1.0;
    if (usable && accum == 1) {
        count = min(history.a + 1.0, 64.0);
        colour = mix(history.rgb, colour, 1.0 / count);
        vec4 previousMoments = texelFetch(texVarPrev, previous, 0);
        moments.xy = mix(previousMoments.xy, moments.xy, 1.0 / count);
    }
    moments.z = max(moments.y - moments.x * moments.x, 0.0);
    outColour = vec4(colour, count);
    outAlbedo = vec4(albedo, 1.0);
    outNormalDepth = vec4(normal, depth);
    outMoments = moments;
    outPosition = vec4(position, samples != 0u ? 1.0 : 0.0);
}
