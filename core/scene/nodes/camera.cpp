#include "scene/nodes/camera.h"

#include "base/text/floattostring.h"

#include <cmath>

namespace KELO {
namespace {

Matrix4 ZeroMatrix()
{
    Matrix4 zero;
    for (float& element : zero.m) element = 0;
    return zero;
}

// The affine matrix whose first three rows are x, y and z and whose translation is t: for row vectors,
// the frame with those axes placed at t.
Matrix4 FrameMatrix(const Vector3& x, const Vector3& y, const Vector3& z, const Vector3& t)
{
    Matrix4 frame;
    const Vector3* rows[4] = {&x, &y, &z, &t};
    for (int row = 0; row < 4; ++row) {
        frame[4 * row] = rows[row]->x;
        frame[4 * row + 1] = rows[row]->y;
        frame[4 * row + 2] = rows[row]->z;
    }
    return frame;
}

bool AllFinite(const Matrix4& matrix)
{
    for (const float element : matrix.m)
        if (!std::isfinite(element)) return false;
    return true;
}

// Below this length the horizontal axis through the view direction is lost in rounding: the camera
// looks (almost) straight along the world's Z axis.
constexpr float LEVEL_EPSILON = 1e-4f;

// The matrix with the same view direction and translation whose X axis (first row) is horizontal and
// whose Y axis points upward (no negative Z): the roll about the view axis is taken out, nothing else.
// A matrix that is already level comes back as it is, so setting the result again changes nothing.
// False when the matrix has no usable view axis (zero, or not finite); the caller then stores it as
// given.
bool LevelMatrix(const Matrix4& m, Matrix4& level)
{
    const Vector3 back{m[8], m[9], m[10]};   // the camera's Z axis, opposite to its view
    const float backLength = Length(back);
    if (!(backLength > 0) || !std::isfinite(backLength)) return false;
    const Vector3 z = back * (1 / backLength);

    // world Z x camera Z: horizontal, perpendicular to the view, and it makes z x x point upward.
    Vector3 x{-z.y, z.x, 0};
    float xLength = Length(x);
    if (xLength < LEVEL_EPSILON) {
        // Looking straight up or down, every horizontal X axis is level; keep the camera's own heading.
        x = {m[0], m[1], 0};
        xLength = Length(x);
        if (!(xLength >= LEVEL_EPSILON) || !std::isfinite(xLength)) return false;
    }
    x = x * (1 / xLength);
    const Vector3 y = Cross(z, x);

    level = FrameMatrix(x, y, z, {m[12], m[13], m[14]});
    return true;
}

Vector3 Unit(const Vector3& v) { return v * (1 / Length(v)); }

const char* EyeLine(Camera::EYE eye)
{
    switch (eye) {
    case Camera::EYE_CENTER: return "Eye: center\n";
    case Camera::EYE_LEFT: return "Eye: left\n";
    case Camera::EYE_RIGHT: return "Eye: right\n";
    case Camera::EYE_STEREO: return "Eye: stereo\n";
    }
    return "";
}

}  // namespace

Camera::Camera(const wxString& name, EYE eye) : SceneNode(name, CAMERA), eye(eye) {}

Camera::Camera(const Camera& other)
    : SceneNode(other),
      projection(other.projection),
      // genericView stays the identity: it is derived, and the copy's next projection rebuilds it.
      boundSphere(other.boundSphere),
      nearPlane(other.nearPlane),
      farPlane(other.farPlane),
      fov(other.fov),
      lastWidth(other.lastWidth),
      lastHeight(other.lastHeight),
      centerDistance(other.centerDistance),
      perspective(other.perspective),
      offset(other.offset),
      eye(other.eye),
      upFix(other.upFix),
      eyeSeparation(other.eyeSeparation),
      pa(other.pa),
      pb(other.pb),
      pc(other.pc),
      eyeAxis(other.eyeAxis),
      stereoAxis(other.stereoAxis)
{}

Camera::~Camera() = default;

void Camera::SetMatrix(const Matrix4& matrix)
{
    Matrix4 level;
    if (upFix == UP_FIX_FIXED && LevelMatrix(matrix, level))
        localMatrix = level;
    else
        localMatrix = matrix;
}

wxString Camera::ToString() const
{
    wxString text = SceneNode::ToString();
    text += "Projection: \n" + projection.ToString();
    text += "\nBound sphere:\n" + boundSphere.ToString();
    text += "\nNear plane: " + FloatToString(nearPlane) + "\nFar plane: " + FloatToString(farPlane) +
            "\nFOV: " + FloatToString(fov) + "\nCenter distance: " + FloatToString(centerDistance);
    text += wxString::Format("\nUp fix: %i\n", static_cast<int>(upFix));
    text += perspective != PERSPECTIVE_CENTERED ? "Generic perspective\n" : "Centered perspective\n";
    text += EyeLine(eye);
    text += "Offset: " + offset.ToString() + "\nEyeSeparation: " + FloatToString(eyeSeparation);
    text += wxString::Format("\nLastWidth: %i, LastHeight: %i\n", static_cast<int>(lastWidth),
                             static_cast<int>(lastHeight));
    text += "pa: " + pa.ToString() + ", pb: " + pb.ToString() + ", pc: " + pc.ToString() +
            ", eyeAxis: " + eyeAxis.ToString();
    return text;
}

Camera* Camera::Clone() const { return new Camera(*this); }

void Camera::UpdateProjection(float aspect, bool rightEye)
{
    const float n = nearPlane;
    const float f = farPlane;

    // The usual perspective frustum laid out for row vectors; its memory is the column-major array that
    // OpenGL expects. Elements 10, 11 and 14 are shared by both kinds.
    Matrix4 frustum = ZeroMatrix();
    frustum[10] = -(f + n) / (f - n);
    frustum[11] = -1;
    frustum[14] = -2 * f * n / (f - n);

    if (perspective == PERSPECTIVE_CENTERED) {
        const float top = n * std::tan(fov * 0.017453292f * 0.5f);
        const float right = top * aspect;
        frustum[0] = n / right;
        frustum[5] = n / top;
        // A degenerate frustum would hand NaNs or infinities to every renderer; the last good
        // projection stays instead.
        if (AllFinite(frustum)) projection = frustum;
        return;
    }
    if (perspective != PERSPECTIVE_GENERIC) return;

    // The screen's axes: right, up and the normal towards the eye.
    const Vector3 vr = Unit(pb - pa);
    const Vector3 vu = Unit(pc - pa);
    const Vector3 vn = Unit(Cross(vr, vu));

    Vector3 pe = offset;
    const Vector3 halfSeparation = eyeAxis * (eyeSeparation * 0.5f);
    if (eye == EYE_LEFT || (eye == EYE_STEREO && !rightEye)) pe = pe - halfSeparation;
    if (eye == EYE_RIGHT || (eye == EYE_STEREO && rightEye)) pe = pe + halfSeparation;

    // The frustum's edges on the near plane: the corners' offsets from the eye along the screen's
    // axes, scaled by the near plane over the eye's distance to the screen's plane.
    const Vector3 va = pa - pe;
    const Vector3 vb = pb - pe;
    const Vector3 vc = pc - pe;
    const float d = -Dot(va, vn);
    const float left = Dot(vr, va) * n / d;
    const float right = Dot(vr, vb) * n / d;
    const float bottom = Dot(vu, va) * n / d;
    const float top = Dot(vu, vc) * n / d;
    frustum[0] = 2 * n / (right - left);
    frustum[5] = 2 * n / (top - bottom);
    frustum[8] = (right + left) / (right - left);
    frustum[9] = (top + bottom) / (top - bottom);

    // Row vectors times the rotation give their coordinates along vr, vu and vn.
    const Matrix4 rotation = FrameMatrix({vr.x, vu.x, vn.x}, {vr.y, vu.y, vn.y}, {vr.z, vu.z, vn.z}, {0, 0, 0});
    const Matrix4 translation = FrameMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-pe.x, -pe.y, -pe.z});

    const Matrix4 view = translation * rotation;
    const Matrix4 eyeProjection = view * frustum;
    // Both or neither, so the generic view always belongs to the projection.
    if (!AllFinite(view) || !AllFinite(eyeProjection)) return;
    genericView = view;
    projection = eyeProjection;
}

}  // namespace KELO
