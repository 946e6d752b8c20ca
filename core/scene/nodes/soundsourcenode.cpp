/*
 * Construction, copying and text output of a node that holds the playback settings of a sound
 * file; nothing here plays anything. Clone goes through the copy constructor, so the two stay in
 * step.
 */
#include "scene/nodes/soundsourcenode.h"

#include "base/text/floattostring.h"

namespace KELO {

SoundSourceNode::SoundSourceNode(const wxString& name) : SceneNode(name, SOUND_SOURCE) {}

// The atomic state cannot be copied implicitly, so the members are listed by hand. A field added
// to the class must be added here too, or a clone silently gets its default.
SoundSourceNode::SoundSourceNode(const SoundSourceNode& other)
    : SceneNode(other),
      gain(other.gain),
      looping(other.looping),
      state(other.state.load()),
      minGain(other.minGain),
      maxGain(other.maxGain),
      referenceDistance(other.referenceDistance),
      rollOffFactor(other.rollOffFactor),
      maxDistance(other.maxDistance),
      pitch(other.pitch),
      direction(other.direction),
      coneInnerAngle(other.coneInnerAngle),
      coneOuterAngle(other.coneOuterAngle),
      coneOuterGain(other.coneOuterGain),
      offsetSeconds(other.offsetSeconds),
      dataSource(other.dataSource)
{}

SoundSourceNode::~SoundSourceNode() = default;

wxString SoundSourceNode::ToString() const
{
    return SceneNode::ToString() + "\nGain " + FloatToString(gain) +
           wxString::Format("\nLooping %i\nPitch ", looping != 0 ? 1 : 0) + FloatToString(pitch) +
           "\ndataSource " + dataSource + "\n";
}

SoundSourceNode* SoundSourceNode::Clone() const { return new SoundSourceNode(*this); }

}  // namespace KELO
