#version 330 core
// The plain display pass: the renderer's colour sums divided by their sample counts (the low 16 bits of
// the fourth word), scaled up from the renderer's resolution and tone-mapped by the same photographic
// operator (in CIE xyY) as the off-line images. Only samples of the frame being drawn count: the buffers
// are reused frame after frame, and a pixel this frame has not reached yet still holds one of an earlier
// frame, perhaps of another view. A pixel with no sample of this frame takes the nearest sampled one
// within the search radius (filterRadius, and at least half the spacing of the coarsest first pass), so
// the first passes already show a whole picture; with none near it shows the background.
uniform sampler2D imageTexture;
uniform float filterRadius;
uniform float avgLuminance;
uniform uint frameId;
uniform float keyValue;
uniform float whitePoint;
uniform float texDownscaleRatio;
uniform vec2 resolution;
uniform vec2 imageSize;
in vec2 uv;
out vec4 fragColour;

vec3 ToneMap(vec3 c)
{
    float X = 0.5141364 * c.r + 0.3238786 * c.g + 0.16036376 * c.b;
    float Y = 0.265068 * c.r + 0.67023426 * c.g + 0.06409157 * c.b;
    float Z = 0.0241188 * c.r + 0.1228178 * c.g + 0.84442663 * c.b;
    float S = X + Y + Z;
    if (!(S > 0.0) || !(Y > 0.0)) return vec3(0.0);
    float x = X / S;
    float y = Y / S;
    float Lp = 2.0 * Y * keyValue;
    float W = max(whitePoint, 1e-4);
    float L = Lp * (1.0 + Lp / (W * W)) / (1.0 + Lp);
    float Xp = x * L / y;
    float Zp = (1.0 - x - y) * L / y;
    return clamp(vec3(2.5651 * Xp - 1.1665 * L - 0.3986 * Zp, 1.9777 * L - 1.0217 * Xp + 0.0439 * Zp,
                      0.0753 * Xp - 0.2543 * L + 1.1892 * Zp), 0.0, 1.0);
}

// The renderer stamps every pixel it writes: bit 30, and from bit 16 on the low 14 bits of frameId.
bool OfThisFrame(uint word)
{
    return (word & 0x40000000u) != 0u && ((word >> 16) & 0x3FFFu) == (frameId & 0x3FFFu);
}

bool Average(ivec2 p, out vec3 colour)
{
    vec4 t = texelFetch(imageTexture, p, 0);
    uint word = floatBitsToUint(t.a);
    uint samples = OfThisFrame(word) ? word & 0xFFFFu : 0u;
    colour = samples == 0u ? vec3(0.0) : t.rgb / float(samples);
    return samples != 0u;
}

void main()
{
    // Only what the renderer wrote is read: its image may be smaller than the window by a fraction of
    // the downscale ratio.
    ivec2 last = max(ivec2(imageSize) - 1, ivec2(0));
    ivec2 p = clamp(ivec2(gl_FragCoord.xy / max(texDownscaleRatio, 1.0)), ivec2(0), last);
    vec3 colour;
    if (!Average(p, colour)) {
        int radius = int(clamp(max(filterRadius, 4.0), 0.0, 16.0));
        // Ring by ring outwards (a ring r pixels out lies at least r away): the search ends at the first
        // ring that cannot hold anything nearer than what was found. A frame's first draw finds its
        // coarse passes in the first rings instead of reading the whole square for every pixel.
        float best = 1e30;
        bool found = false;
        for (int r = 1; r <= radius && best > float(r * r); ++r)
            for (int dy = -r; dy <= r; ++dy) {
                int step = dy == -r || dy == r ? 1 : 2 * r;
                for (int dx = -r; dx <= r; dx += step) {
                    vec3 near;
                    ivec2 q = clamp(p + ivec2(dx, dy), ivec2(0), last);
                    float d = float(dx * dx + dy * dy);
                    if (d < best && Average(q, near)) {
                        best = d;
                        colour = near;
                        found = true;
                    }
                }
            }
        if (!found) colour = vec3(0.0);
    }
    fragColour = vec4(ToneMap(colour), 1.0);
}
