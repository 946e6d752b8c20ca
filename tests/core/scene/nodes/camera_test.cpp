/*
 * Tests a camera node: its text form, copying, the two projection kinds and the levelling of
 * matrices it is given. UpdateProjection reads the lens and screen fields and writes the
 * projection; for the generic kind it also writes a view from the eye position, and if the fields
 * admit no finite result it leaves both as they were. SetMatrix stores the local matrix, first
 * removing roll when up-fix is on. Matrices use the row-vector convention, with the translation in
 * elements 12 to 14, and the expected projections are tables compared with a small tolerance.
 */
#include "scene/nodes/camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

namespace KELO {
namespace {

const std::string IDENTITY_ROWS = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

std::string Text(const wxString& text) { return text.ToStdString(); }

// Fills the elements in the order written, so each group of four is one row. Pass exactly 16
// values; the length of the list is not checked here.
Matrix4 Rows(std::initializer_list<float> values)
{
    Matrix4 m;
    int i = 0;
    for (const float v : values) m[i++] = v;
    return m;
}

// The tolerance grows with the expected value but is never below 2e-6: an expected 7 may be off by
// 1.4e-5, an expected 0.1 by 2e-6. A NaN fails, since no comparison with it holds.
void ExpectNear(const Matrix4& actual, const Matrix4& expected, const std::string& label)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 2e-6f * std::max(1.0f, std::fabs(expected[i])))
            << label << ", element " << i << "\nactual:\n"
            << Text(actual.ToString()) << "expected:\n"
            << Text(expected.ToString());
}

bool AllFinite(const Matrix4& m)
{
    for (const float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(Camera, ANewCameraPrintsItsDefaults)
{
    const Camera camera("cam");
    EXPECT_EQ(camera.type, SceneNode::CAMERA);
    EXPECT_EQ(camera.GetReferenceCount(), 0);
    EXPECT_EQ(Text(camera.ToString()), "ID: 4294967295\nName: cam\nType: 2\nLocal:\n" + IDENTITY_ROWS +
                                           "Projection: \n" + IDENTITY_ROWS +
                                           "\nBound sphere:\nCenter: (0, 0, 0)\nRadius: 0\n"
                                           "\nNear plane: 1\nFar plane: 10000\nFOV: 45\nCenter distance: 30"
                                           "\nUp fix: 0\nCentered perspective\nEye: center\n"
                                           "Offset: (0, 0, 0)\nEyeSeparation: 0\nLastWidth: 640, LastHeight: 480\n"
                                           "pa: (0, 0, 0), pb: (0, 0, 0), pc: (0, 0, 0), eyeAxis: (0, 1, 0)");
}

TEST(Camera, AGenericCameraPrintsEveryField)
{
    Camera camera("wall left", Camera::EYE_LEFT);
    camera.SetID(17);
    camera.localMatrix[14] = 2.5f;
    camera.projection = Rows({2, 0, 0, 0, 0, 1.5f, 0, 0, 0.25f, 0, -1, -1, 0, 0, -0.125f, 0});
    camera.genericView[12] = 9;   // not printed
    camera.boundSphere.center = {1, -2, 3};
    camera.boundSphere.radius = 4.5f;
    camera.nearPlane = 0.05f;
    // Checks the number format as well: the text has 1e9, without the plus sign and the padded
    // zero that printf would write.
    camera.farPlane = 1e9f;
    camera.fov = 37.5f;
    camera.centerDistance = 12;
    camera.upFix = Camera::UP_FIX_FIXED;
    camera.perspective = Camera::PERSPECTIVE_GENERIC;
    camera.offset = {0.5f, -1, 2};
    camera.eyeSeparation = 0.0625f;
    camera.lastWidth = 1920;
    camera.lastHeight = -1;
    camera.pa = {-1, -1, -2};
    camera.pb = {1, -1, -2};
    camera.pc = {-1, 1, -2};
    camera.eyeAxis = {1, 0, 0};
    camera.stereoAxis = {0, 7, 0};   // not printed
    EXPECT_EQ(Text(camera.ToString()), "ID: 17\nName: wall left\nType: 2\nLocal:\n"
                                       "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 2.5 1\n"
                                       "Projection: \n2 0 0 0\n0 1.5 0 0\n0.25 0 -1 -1\n0 0 -0.125 0\n"
                                       "\nBound sphere:\nCenter: (1, -2, 3)\nRadius: 4.5\n"
                                       "\nNear plane: 0.05\nFar plane: 1e9\nFOV: 37.5\nCenter distance: 12"
                                       "\nUp fix: 1\nGeneric perspective\nEye: left\n"
                                       "Offset: (0.5, -1, 2)\nEyeSeparation: 0.0625\nLastWidth: 1920, LastHeight: -1\n"
                                       "pa: (-1, -1, -2), pb: (1, -1, -2), pc: (-1, 1, -2), eyeAxis: (1, 0, 0)");
}

TEST(Camera, PrintsOneEyeLineForTheKnownEyesOnly)
{
    struct EyeCase {
        std::int32_t eye;
        const char* line;
    };
    // Besides the four known eyes, 7 and -1 stand for values outside the enumeration. They print
    // no line, so Offset follows the perspective line directly, which the joined search string
    // verifies.
    const EyeCase cases[] = {{0, "Eye: center\n"}, {1, "Eye: left\n"},  {2, "Eye: right\n"},
                             {3, "Eye: stereo\n"}, {7, ""},              {-1, ""}};
    for (const EyeCase& c : cases) {
        const Camera camera("c", static_cast<Camera::EYE>(c.eye));
        EXPECT_EQ(camera.eye, c.eye);
        const std::string text = Text(camera.ToString());
        EXPECT_NE(text.find(std::string("Centered perspective\n") + c.line + "Offset: "), std::string::npos)
            << "eye " << c.eye;
    }
    Camera odd("c");
    odd.perspective = 5;   // any kind but 0 counts as generic in the text
    EXPECT_NE(Text(odd.ToString()).find("\nGeneric perspective\nEye: center\n"), std::string::npos);
}

TEST(Camera, ACopyResetsTheGenericViewAndKeepsEverythingElse)
{
    CountedPtr<Camera> source(new Camera("rig", Camera::EYE_STEREO));
    source->parentID = 3;
    source->children = {4, 5};
    source->projection = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    source->genericView[13] = -4;
    source->boundSphere = {{1, 2, 3}, 4};
    source->nearPlane = 0.1f;
    source->farPlane = 50;
    source->fov = 60;
    source->lastWidth = 800;
    source->lastHeight = 600;
    source->centerDistance = 7;
    source->perspective = Camera::PERSPECTIVE_GENERIC;
    source->offset = {0, 0.5f, 0};
    source->upFix = Camera::UP_FIX_FIXED;
    source->eyeSeparation = 0.07f;
    source->pa = {1, 0, 0};
    source->pb = {2, 0, 0};
    source->pc = {1, 1, 0};
    source->eyeAxis = {0, 0, 1};
    source->stereoAxis = {1, 0, 0};

    Camera* raw = source->Clone();
    EXPECT_EQ(raw->GetReferenceCount(), 0);
    CountedPtr<Camera> copy(raw);
    EXPECT_TRUE(copy->genericView.IsIdentity());
    EXPECT_EQ(copy->projection, source->projection);
    EXPECT_EQ(Text(copy->ToString()), Text(source->ToString()));   // every printed field
    EXPECT_EQ(copy->stereoAxis, source->stereoAxis);
    EXPECT_EQ(copy->parentID.load(), 3u);
    EXPECT_EQ(copy->children, source->children);
}

// Hand-computed projections. Matrices are given row by row (row-vector convention).
struct ProjectionCase {
    const char* name;
    std::function<void(Camera&)> setUp;
    // Matters to the centered kind only: the generic cases pass 1 or 7 and take the shape of the
    // frustum from the screen corners.
    float aspect;
    bool rightEye;
    // For the generic kind this is the view times the frustum matrix, so the view below is already
    // contained in it.
    Matrix4 projection;
    Matrix4 genericView;
};

// A screen in the plane x = -2 facing +x, 2 wide and 2 high, seen from around (0, 0.5, 0).
void SideScreen(Camera& c, Camera::EYE eye)
{
    c.perspective = Camera::PERSPECTIVE_GENERIC;
    // Lower left, lower right and upper left corner as the viewer sees them. Looking along -x with
    // y up, right is -z, so the left corners have z = 1. The eye axis points the same way, to the
    // viewer's right.
    c.pa = {-2, -1, 1};
    c.pb = {-2, -1, -1};
    c.pc = {-2, 1, 1};
    c.offset = {0, 0.5f, 0};
    c.eye = eye;
    // Half of the separation goes to each side: the right eye sits at (0, 0.5, -0.1), the left at
    // (0, 0.5, 0.1).
    c.eyeSeparation = 0.2f;
    c.eyeAxis = {0, 0, -1};
    c.nearPlane = 0.5f;
    c.farPlane = 10;
}

const Matrix4 SIDE_VIEW_RIGHT = Rows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, -0.1f, -0.5f, 0, 1});
const Matrix4 SIDE_RIGHT = Rows({-0.1f, -0.5f, -1.1052632f, -1, 0, 2, 0, 0, -2, 0, 0, 0, -0.2f, -1, -1.0526316f, 0});
const Matrix4 SIDE_VIEW_LEFT = Rows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0.1f, -0.5f, 0, 1});
const Matrix4 SIDE_LEFT = Rows({0.1f, -0.5f, -1.1052632f, -1, 0, 2, 0, 0, -2, 0, 0, 0, 0.2f, -1, -1.0526316f, 0});
const Matrix4 UNTOUCHED_VIEW = Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});

const ProjectionCase PROJECTION_CASES[] = {
    {"centered, FOV 90, aspect 2",
     [](Camera& c) {
         // The FOV is the vertical angle: the y scale is 1 / tan(45 degrees) = 1, and the x scale
         // is that divided by the aspect, 0.5. Depth gives -(3 + 1) / (3 - 1) = -2 and -2 * 3 * 1
         // / (3 - 1) = -3.
         c.fov = 90;
         c.nearPlane = 1;
         c.farPlane = 3;
     },
     2, false, Rows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0}), UNTOUCHED_VIEW},
    {"centered, FOV 60, aspect 1.5",
     [](Camera& c) {
         c.fov = 60;
         c.nearPlane = 0.5f;
         c.farPlane = 100;
     },
     1.5f, true, Rows({1.1547005f, 0, 0, 0, 0, 1.7320508f, 0, 0, 0, 0, -1.0100503f, -1, 0, 0, -1.0050251f, 0}),
     UNTOUCHED_VIEW},
    {"generic, centred square screen: the centered FOV 90 frustum",
     [](Camera& c) {
         c.perspective = Camera::PERSPECTIVE_GENERIC;
         c.pa = {-1, -1, -1};
         c.pb = {1, -1, -1};
         c.pc = {-1, 1, -1};
         c.nearPlane = 1;
         c.farPlane = 3;
     },
     7, false, Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0}), Matrix4::Identity},
    {"generic, off-centre screen",
     [](Camera& c) {
         c.perspective = Camera::PERSPECTIVE_GENERIC;
         // The screen is 4 by 3 at distance 2, which the near plane at 1 halves: -0.5 to 1.5
         // across, -0.5 to 1 up. So the x scale is 2 / 2 = 1 with shift 1 / 2, and the y scale 2 /
         // 1.5 with shift 0.5 / 1.5.
         c.pa = {-1, -1, -2};
         c.pb = {3, -1, -2};
         c.pc = {-1, 2, -2};
         c.nearPlane = 1;
         c.farPlane = 11;
     },
     1, false, Rows({1, 0, 0, 0, 0, 1.3333334f, 0, 0, 0.5f, 0.33333334f, -1.2f, -1, 0, 0, -2.2f, 0}),
     Matrix4::Identity},
    {"generic, turned screen, right eye", [](Camera& c) { SideScreen(c, Camera::EYE_RIGHT); }, 1, false, SIDE_RIGHT,
     SIDE_VIEW_RIGHT},
    {"generic, turned screen, stereo asked for the right eye", [](Camera& c) { SideScreen(c, Camera::EYE_STEREO); },
     1, true, SIDE_RIGHT, SIDE_VIEW_RIGHT},
    {"generic, turned screen, stereo asked for the left eye", [](Camera& c) { SideScreen(c, Camera::EYE_STEREO); },
     1, false, SIDE_LEFT, SIDE_VIEW_LEFT},
    {"generic, turned screen, left eye ignores the flag", [](Camera& c) { SideScreen(c, Camera::EYE_LEFT); }, 1,
     true, SIDE_LEFT, SIDE_VIEW_LEFT},
    {"generic, turned screen, centre eye ignores the separation",
     [](Camera& c) { SideScreen(c, Camera::EYE_CENTER); }, 1, true,
     Rows({0, -0.5f, -1.1052632f, -1, 0, 2, 0, 0, -2, 0, 0, 0, 0, -1, -1.0526316f, 0}),
     Rows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -0.5f, 0, 1})},
};

TEST(Camera, UpdateProjectionGivesTheHandComputedMatrices)
{
    for (const ProjectionCase& c : PROJECTION_CASES) {
        Camera camera("c");
        camera.genericView = UNTOUCHED_VIEW;   // the centered kind leaves it alone
        c.setUp(camera);
        camera.UpdateProjection(c.aspect, c.rightEye);
        ExpectNear(camera.projection, c.projection, std::string(c.name) + ": projection");
        ExpectNear(camera.genericView, c.genericView, std::string(c.name) + ": generic view");
    }
}

TEST(Camera, TheGenericProjectionMapsTheScreenCornersToTheFrustumCorners)
{
    Camera camera("c");
    SideScreen(camera, Camera::EYE_STEREO);
    for (const bool rightEye : {false, true}) {
        camera.UpdateProjection(1, rightEye);
        // Clip coordinates of a point on the screen: x/w, y/w land on the near plane's corners.
        auto ndc = [&](const Vector3& p) {
            // For the right eye, pa = (-2, -1, 1) gives x = 0.2 - 2 - 0.2 = -2 and w = 2, hence
            // x/w = -1, the left edge. Both eyes must give the same corners although their
            // matrices differ.
            const Matrix4& m = camera.projection;
            const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
            const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
            const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
            return std::pair{x / w, y / w};
        };
        const auto [ax, ay] = ndc(camera.pa);
        const auto [bx, by] = ndc(camera.pb);
        const auto [cx, cy] = ndc(camera.pc);
        EXPECT_NEAR(ax, -1, 1e-5f);
        EXPECT_NEAR(ay, -1, 1e-5f);
        EXPECT_NEAR(bx, 1, 1e-5f);
        EXPECT_NEAR(by, -1, 1e-5f);
        EXPECT_NEAR(cx, -1, 1e-5f);
        EXPECT_NEAR(cy, 1, 1e-5f);
    }
}

TEST(Camera, AnUnknownProjectionKindChangesNothing)
{
    Camera camera("c");
    SideScreen(camera, Camera::EYE_RIGHT);
    // The text form would still call this kind generic, but UpdateProjection acts on the known
    // kinds only.
    camera.perspective = 2;
    camera.projection = UNTOUCHED_VIEW;
    camera.genericView = UNTOUCHED_VIEW;
    camera.UpdateProjection(1, false);
    EXPECT_EQ(camera.projection, UNTOUCHED_VIEW);
    EXPECT_EQ(camera.genericView, UNTOUCHED_VIEW);
}

// Fields that admit no finite projection. The camera first gets a good projection; the spoiled fields
// must leave it, and the generic view, as they were.
struct DegenerateCase {
    const char* name;
    bool generic;
    float aspect;
    std::function<void(Camera&)> spoil;
};

// The generic cases start from a screen in the plane z = -1. An eye in that plane has distance 0,
// and equal or collinear corners span no area, so the frustum or the screen's normal would need a
// division by zero. Equal near and far planes do the same to the depth terms.
const DegenerateCase DEGENERATE_CASES[] = {
    {"eye on the screen's plane", true, 1, [](Camera& c) { c.offset = {0.3f, 0.2f, -1}; }},
    {"eye moved onto the plane by the eye separation", true, 1,
     [](Camera& c) {
         // Half the separation along -z takes the left eye from the origin to (0, 0, -1), into the
         // screen's plane.
         c.eye = Camera::EYE_LEFT;
         c.eyeSeparation = 2;
         c.eyeAxis = {0, 0, 1};
         c.offset = {0, 0, 0};
     }},
    {"corners on one line", true, 1, [](Camera& c) { c.pc = {3, -1, -1}; }},
    {"lower corners equal", true, 1, [](Camera& c) { c.pb = c.pa; }},
    {"upper left corner on the lower left", true, 1, [](Camera& c) { c.pc = c.pa; }},
    {"generic, near equal to far", true, 1, [](Camera& c) { c.nearPlane = c.farPlane = 3; }},
    {"generic, near 0", true, 1, [](Camera& c) { c.nearPlane = 0; }},
    {"generic, NaN offset", true, 1, [](Camera& c) { c.offset.x = NaN; }},
    {"generic, infinite far plane", true, 1, [](Camera& c) { c.farPlane = INF; }},
    {"centered, aspect 0", false, 0, [](Camera&) {}},
    {"centered, NaN aspect", false, NaN, [](Camera&) {}},
    {"centered, FOV 0", false, 1, [](Camera& c) { c.fov = 0; }},
    {"centered, near equal to far", false, 1, [](Camera& c) { c.nearPlane = c.farPlane = 3; }},
    {"centered, near and far 0", false, 1, [](Camera& c) { c.nearPlane = c.farPlane = 0; }},
    {"centered, NaN near plane", false, 1, [](Camera& c) { c.nearPlane = NaN; }},
};

TEST(Camera, DegenerateFieldsKeepTheLastGoodProjection)
{
    for (const DegenerateCase& c : DEGENERATE_CASES) {
        Camera camera("c");
        camera.nearPlane = 1;
        camera.farPlane = 3;
        camera.fov = 90;
        if (c.generic) {
            camera.perspective = Camera::PERSPECTIVE_GENERIC;
            camera.pa = {-1, -1, -1};
            camera.pb = {1, -1, -1};
            camera.pc = {-1, 1, -1};
            camera.offset = {0.25f, 0, 0};   // a generic view that is not the identity
        } else {
            camera.genericView = UNTOUCHED_VIEW;
        }
        camera.UpdateProjection(2, false);
        const Matrix4 goodProjection = camera.projection;
        const Matrix4 goodView = camera.genericView;
        // Without this check, a first call that did nothing would let the comparisons below pass
        // trivially.
        ASSERT_FALSE(goodProjection.IsIdentity()) << c.name;
        ASSERT_TRUE(AllFinite(goodProjection)) << c.name;

        c.spoil(camera);
        camera.UpdateProjection(c.aspect, false);
        EXPECT_EQ(camera.projection, goodProjection) << c.name;
        EXPECT_EQ(camera.genericView, goodView) << c.name;
        EXPECT_TRUE(AllFinite(camera.projection) && AllFinite(camera.genericView)) << c.name;
    }
}

TEST(Camera, ADegenerateFirstProjectionLeavesTheIdentity)
{
    Camera camera("c");
    // Aspect 0 would divide by zero, and with no earlier projection to keep, the initial identity
    // stays.
    camera.UpdateProjection(0, false);
    EXPECT_TRUE(camera.projection.IsIdentity());
}

// Factors apply from left to right in row-vector order, so Rx(p) * Rz(h) * T(x, y, z) pitches,
// then turns, then moves.
Matrix4 Rx(float a) { return Matrix4::Rotation({1, 0, 0}, a); }
Matrix4 Rz(float a) { return Matrix4::Rotation({0, 0, 1}, a); }
Matrix4 T(float x, float y, float z)
{
    Matrix4 m;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// With up-fix on, a matrix set on the camera loses its roll about the view axis: the first row (the X
// axis) becomes horizontal, the Y axis points upward (world Z), the view and the position stay. A
// level camera is pitched about its X axis, then turned about the world's Z: Rx(pitch) * Rz(heading),
// with the pitch from 0 (looking down) to pi (looking up).
struct UpFixCase {
    const char* name;
    Matrix4 given;
    Matrix4 stored;
};

const float PI = std::numbers::pi_v<float>;
// A roll is the leftmost factor, and the expected matrix is what remains without it. Rx(-0.5) has
// its up axis pointing down, as sin(-0.5) < 0; turning X and Y by pi about the view axis gives
// Rx(0.5) * Rz(pi) with the same view. Looking straight down, every heading has a horizontal X
// axis, so the given one is kept.
const UpFixCase UP_FIX_CASES[] = {
    {"pure translation", T(1, 2, 3), T(1, 2, 3)},
    {"level, pitched and turned", Rx(0.5f) * Rz(0.7f) * T(1, 2, 3), Rx(0.5f) * Rz(0.7f) * T(1, 2, 3)},
    {"level, looking horizontally", Rx(PI / 2) * Rz(-2) * T(0, 0, 1), Rx(PI / 2) * Rz(-2) * T(0, 0, 1)},
    {"rolled about the view axis", Rz(0.3f) * Rx(0.5f) * Rz(0.7f) * T(1, 2, 3), Rx(0.5f) * Rz(0.7f) * T(1, 2, 3)},
    {"upside down", Rz(PI) * Rx(1.2f) * Rz(0.7f) * T(-4, 0, 2), Rx(1.2f) * Rz(0.7f) * T(-4, 0, 2)},
    {"pitched past the vertical", Rx(-0.5f) * Rz(0.7f), Rx(0.5f) * Rz(0.7f + PI)},
    {"looking straight down, turned", Rz(0.4f) * T(5, 0, 0), Rz(0.4f) * T(5, 0, 0)},
};

TEST(Camera, UpFixLevelsTheMatrixAndKeepsViewAndPosition)
{
    for (const UpFixCase& c : UP_FIX_CASES) {
        Camera camera("c");
        camera.upFix = Camera::UP_FIX_FIXED;
        camera.SetMatrix(c.given);
        const Matrix4 stored = camera.localMatrix;
        ExpectNear(stored, c.stored, c.name);
        // Elements 0 to 2 are the camera's X axis; no z component means it is horizontal.
        EXPECT_NEAR(stored[2], 0, 1e-7f) << c.name;
        EXPECT_GE(stored[6], -1e-7f) << c.name;   // the camera's up has no downward component
        // Elements 8 to 10 are the Z axis, which gives the view direction, and 12 to 14 the
        // position; neither may move when the roll goes.
        for (const int i : {8, 9, 10, 12, 13, 14}) EXPECT_NEAR(stored[i], c.given[i], 2e-6f) << c.name << " " << i;
        // A levelled matrix must come through unchanged, or setting a camera's own matrix again
        // and again would make it drift.
        camera.SetMatrix(stored);
        ExpectNear(camera.localMatrix, stored, std::string(c.name) + ", set again");
    }
}

TEST(Camera, UpFixKeepsAPureTranslationExactly)
{
    Camera camera("c");
    camera.upFix = Camera::UP_FIX_FIXED;
    camera.SetMatrix(T(1.5f, -2, 30));
    EXPECT_EQ(camera.localMatrix, T(1.5f, -2, 30));
}

TEST(Camera, WithoutUpFixTheMatrixIsStoredAsGiven)
{
    Matrix4 odd = Rz(0.3f) * Rx(0.5f) * T(1, 2, 3);
    odd[3] = 0.25f;   // not affine, and scaled
    odd[5] *= 3;
    // Levelling is tied to the one value UP_FIX_FIXED: 0 and the out-of-range 2 and -1 leave it
    // off, and the roll in the matrix would reveal it if it ran.
    for (const std::int32_t upFix : {0, 2, -1}) {
        Camera camera("c");
        camera.upFix = static_cast<Camera::UP_FIX>(upFix);
        camera.SetMatrix(odd);
        EXPECT_EQ(camera.localMatrix, odd) << "upFix " << upFix;
    }
}

TEST(Camera, UpFixStoresAMatrixWithoutViewAxisAsGiven)
{
    Matrix4 flat = T(1, 2, 3);
    flat[10] = 0;   // scaled to nothing along Z: no view direction to keep
    Matrix4 broken = T(1, 2, 3);
    broken[9] = NaN;
    for (const Matrix4& m : {flat, broken}) {
        Camera camera("c");
        camera.upFix = Camera::UP_FIX_FIXED;
        camera.SetMatrix(m);
        // Bytes are compared because a NaN is not equal to itself, so == would fail on the broken
        // matrix.
        EXPECT_EQ(std::memcmp(camera.localMatrix.m, m.m, sizeof m.m), 0);
    }
}

}  // namespace
}  // namespace KELO
