// The pictures of the five light types, 64 x 64 pixels in blue on a transparent ground, drawn here and
// put into the scene manager's image cache under LightTypeImageName, where the list and the view find
// them.
#include "lighteditor/lighttypeimages.h"

#include "image/pixelimagetoolkit.h"
#include "lighteditor/lighteditor.h"
#include "scene/scenemanager.h"

#include <algorithm>
#include <cmath>

namespace KELO {
namespace {

constexpr int SIZE = 64;

// A canvas whose coordinates run top row first; the picture is turned to the image's row order at the end.
struct Canvas {
    std::vector<float> cover = std::vector<float>(SIZE * SIZE, 0.0f);   // 0 clear .. 1 full blue
    std::vector<float> shade = std::vector<float>(SIZE * SIZE, 1.0f);   // brightness of the blue

    void Put(int x, int y, float amount, float brightness = 1.0f)
    {
        if (x < 0 || y < 0 || x >= SIZE || y >= SIZE) return;
        float& c = cover[std::size_t(y * SIZE + x)];
        if (amount > c) {
            c = std::min(1.0f, amount);
            shade[std::size_t(y * SIZE + x)] = brightness;
        }
    }
    void Box(int x0, int y0, int x1, int y1)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) Put(x, y, 1.0f);
    }
    // A line of the given width, with soft edges.
    void Line(float ax, float ay, float bx, float by, float width)
    {
        const float dx = bx - ax, dy = by - ay;
        const float length2 = std::max(1e-6f, dx * dx + dy * dy);
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0f, 1.0f);
                const float ex = ax + t * dx - px, ey = ay + t * dy - py;
                Put(x, y, width / 2 + 0.5f - std::sqrt(ex * ex + ey * ey));
            }
    }
    void Disc(float cx, float cy, float radius, bool shaded)
    {
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                const float ex = float(x) + 0.5f - cx, ey = float(y) + 0.5f - cy;
                const float d = std::sqrt(ex * ex + ey * ey);
                // Shaded: lit from the upper left.
                const float light = shaded ? std::clamp(1.0f - std::sqrt((ex + radius / 3) * (ex + radius / 3) +
                                                                          (ey + radius / 3) * (ey + radius / 3)) /
                                                                    (1.6f * radius),
                                                        0.25f, 1.0f)
                                           : 1.0f;
                Put(x, y, radius + 0.5f - d, light);
            }
    }
    void Ring(float cx, float cy, float radius, float width, float fromAngle, float toAngle)
    {
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                const float ex = float(x) + 0.5f - cx, ey = float(y) + 0.5f - cy;
                float angle = std::atan2(ey, ex);
                if (angle < fromAngle) angle += 6.2831853f;
                if (angle > toAngle) continue;
                const float d = std::abs(std::sqrt(ex * ex + ey * ey) - radius);
                Put(x, y, width / 2 + 0.5f - d);
            }
    }

    PixelPicture Picture() const
    {
        PixelPicture picture;
        picture.width = picture.height = SIZE;
        picture.rgb.resize(std::size_t(SIZE * SIZE * 3));
        picture.alpha.resize(std::size_t(SIZE * SIZE));
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                const std::size_t from = std::size_t(y * SIZE + x);
                const std::size_t to = std::size_t((SIZE - 1 - y) * SIZE + x);   // bottom row first
                const float b = shade[from];
                picture.rgb[to * 3 + 0] = std::uint8_t(20 * b);
                picture.rgb[to * 3 + 1] = std::uint8_t(90 * b);
                picture.rgb[to * 3 + 2] = std::uint8_t(230 * b);
                picture.alpha[to] = std::uint8_t(std::clamp(cover[from], 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        return picture;
    }
};

PixelPicture DrawType(std::int32_t type)
{
    Canvas c;
    switch (type) {
    case 0:   // a glowing point above a floor bar
        c.Box(8, 54, 55, 58);
        c.Disc(32, 22, 6, false);
        for (int i = 0; i < 8; ++i) {
            const float a = float(i) * 0.785398f;
            c.Line(32 + 10 * std::cos(a), 22 + 10 * std::sin(a), 32 + 16 * std::cos(a), 22 + 16 * std::sin(a), 2.5f);
        }
        break;
    case 1:   // parallel slanting rays falling on a bar
        c.Box(8, 54, 55, 58);
        for (int i = 0; i < 4; ++i) c.Line(10.0f + 12 * float(i), 6, 22.0f + 12 * float(i), 46, 3);
        break;
    case 2:   // a cone of light on a bar
        c.Box(8, 54, 55, 58);
        c.Disc(32, 10, 5, false);
        c.Line(30, 12, 14, 50, 3);
        c.Line(34, 12, 50, 50, 3);
        break;
    case 3:   // a shaded sphere
        c.Disc(32, 32, 24, true);
        break;
    default:   // a question mark
        c.Ring(32, 22, 11, 6, -3.1415926f, 1.5707963f);
        c.Line(32, 33, 32, 42, 6);
        c.Disc(32, 52, 4, false);
        break;
    }
    return c.Picture();
}

}  // namespace

bool RegisterLightTypeImages(SceneManager& scenes)
{
    PixelImageToolkit* toolkit = PixelImageToolkit::Get();
    if (!toolkit) return false;   // no image library: the list and the view go without pictures
    bool all = true;
    for (std::int32_t type = 0; type < LightEditor::TYPE_COUNT; ++type) {
        CountedPtr<Image> image = toolkit->FromPixels(DrawType(type), 0, false);
        if (!image) {
            all = false;
            continue;
        }
        scenes.AddImage(LightTypeImageName(std::uint32_t(type)), image, -1, wxString());
    }
    return all;
}

}  // namespace KELO
