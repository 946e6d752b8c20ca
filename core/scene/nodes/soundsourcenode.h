#pragma once
// A node that plays a sound file from its place in the scene.

#include "base/math/vector3.h"
#include "scene/nodes/scenenode.h"

#include <wx/string.h>

#include <atomic>
#include <cfloat>
#include <cstdint>

namespace KELO {

// The playback state of a sound source, stored as a 32-bit integer.
enum class SoundState : std::int32_t {
    PLAY = 0,
    PLAY_ONCE = 1,
    PAUSE = 2,
    STOP = 3,
    REWIND = 4,
    NONE = 5,
};

class SoundSourceNode : public SceneNode {
public:
    explicit SoundSourceNode(const wxString& name);
    SoundSourceNode(const SoundSourceNode& other);
    ~SoundSourceNode() override;

    // The node's text, then "\nGain <gain>\nLooping <0|1>\nPitch <pitch>\ndataSource <file>\n". The
    // other fields are not printed.
    wxString ToString() const override;
    SoundSourceNode* Clone() const override;

    float gain = 1;
    std::uint8_t looping = 0;
    // A SoundState value. Atomic: the scene stores a new state without the node's lock.
    std::atomic<std::int32_t> state{static_cast<std::int32_t>(SoundState::PLAY)};
    float minGain = 0;
    float maxGain = 1;
    float referenceDistance = 1;
    float rollOffFactor = 1;
    float maxDistance = FLT_MAX;
    float pitch = 1;
    Vector3 direction;   // carried and copied with the others; nothing here gives it a meaning
    float coneInnerAngle = 360;
    float coneOuterAngle = 360;
    float coneOuterGain = 0;
    float offsetSeconds = 0;
    wxString dataSource;   // the sound file's name
};

}  // namespace KELO
