#pragma once
// A camera node: its local matrix places the viewer, its fields say how the view is projected.
//
// Two projections: a centered perspective (near and far plane, vertical field of view, the target's
// aspect ratio) for ordinary windows, and a generic perspective, an off-axis frustum through a physical
// screen given by three corners (pa lower left, pb lower right, pc upper left) as seen from an eye
// point, for head-tracked walls and stereo.
//
// The fields are public to the scene's camera operations, which change them under the camera's write
// lock; UpdateProjection runs under that lock too, on the thread that asks for the projection.

#include "base/math/boundingsphere.h"
#include "base/math/matrix4.h"
#include "base/math/vector3.h"
#include "scene/nodes/scenenode.h"

#include <wx/string.h>

#include <cstdint>

namespace KELO {

class Camera : public SceneNode {
public:
    // Which eye the camera renders; a stereo camera is asked for either eye in turn.
    enum EYE : std::int32_t {
        EYE_CENTER = 0,
        EYE_LEFT = 1,
        EYE_RIGHT = 2,
        EYE_STEREO = 3,
    };

    // How a matrix set on the camera is stored: FREE as it is, FIXED levelled so that the camera's X
    // axis (the first row) has no Z component. Any other value acts as FREE.
    enum UP_FIX : std::int32_t {
        UP_FIX_FREE = 0,
        UP_FIX_FIXED = 1,
    };

    // Values of perspective; any other value leaves the projection alone.
    static constexpr std::int32_t PERSPECTIVE_CENTERED = 0;
    static constexpr std::int32_t PERSPECTIVE_GENERIC = 1;

    explicit Camera(const wxString& name, EYE eye = EYE_CENTER);
    // The node's copy; the projection and every field from boundSphere to stereoAxis copied, the generic
    // view reset to the identity.
    Camera(const Camera& other);
    ~Camera() override;

    // With upFix FIXED the levelled matrix becomes the local matrix, else a plain copy.
    void SetMatrix(const Matrix4& matrix) override;
    // The node's text, then the projection, bound sphere, planes, field of view, centre distance, up-fix,
    // projection kind, eye, offset, eye separation, last target size and screen corners.
    wxString ToString() const override;
    Camera* Clone() const override;

    // Recomputes the projection (and, for the generic perspective, the generic view) from the fields.
    // aspect is the target's width over its height; rightEye picks the eye of a stereo camera. Fields
    // that give no finite projection (an eye on the screen's plane, corners on one line, aspect 0, a
    // field of view of 0, equal planes, NaNs) leave both matrices as they were.
    void UpdateProjection(float aspect, bool rightEye);

    Matrix4 projection;        // the last projection; the generic one includes the eye's view transform
    Matrix4 genericView;       // the last generic view: translation by -eye point, then the screen's axes
    BoundingSphere boundSphere;
    float nearPlane = 1;
    float farPlane = 10000;
    float fov = 45;            // vertical field of view in degrees, centered perspective
    std::int32_t lastWidth = 640;    // size of the target last rendered, in pixels
    std::int32_t lastHeight = 480;
    float centerDistance = 30;       // distance to the centre that navigation orbits
    std::int32_t perspective = PERSPECTIVE_CENTERED;
    Vector3 offset;            // the generic perspective's eye point, in the camera's frame
    EYE eye;
    UP_FIX upFix = UP_FIX_FREE;
    float eyeSeparation = 0;
    Vector3 pa, pb, pc;        // the screen's lower left, lower right and upper left corners
    Vector3 eyeAxis{0, 1, 0};  // the direction along which the eyes are separated
    Vector3 stereoAxis{0, 0, -1};   // set with the eye point by the carpets; the projection does not read it
};

}  // namespace KELO
