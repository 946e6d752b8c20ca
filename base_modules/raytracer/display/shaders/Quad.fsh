#version 330 core
// The last filter pass: the antialiased image tone-mapped into the window, by the same operator as the
// plain display. With showAlbedo off it shows the lighting alone (the colour divided by the albedo).
uniform sampler2D tex;
uniform sampler2D texAlbedo;
uniform int showAlbedo;
uniform vec2 resolution;
uniform float debug;
uniform float keyValue;
uniform float whitePoint;
uniform float avgLuminance;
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

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 colour = texelFetch(tex, p, 0).rgb;
    if (showAlbedo == 0) colour /= max(texelFetch(texAlbedo, p, 0).rgb, vec3(0.01));
    fragColour = vec4(ToneMap(colour), 1.0);
}
