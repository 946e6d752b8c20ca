#pragma once
// Factories of the scene requests whose records carry texts and many values: texture loads, flat
// mirrors, variant details and sound sources. The others are Event::CreateScene... in event.h.
//
// Each returns a new record of its type with a null link, or null when memory runs out; the caller posts
// it (as a rule to the back of the kernel's second queue), and from then on the queue and its reader own
// it. Texts are copied into the record; an object (the image) is held by the record's counted pointer.

#include "kernel/events/event.h"

#include <wx/string.h>

#include <cstdint>

namespace KELO {

// path: the texture file; image: one already loaded, or null to load it from path; cubeSide: the side of
// a cube map, -1 for none; textureName: the name materials use for it (empty: they use the path);
// reload and flags: how the scene manager loads it.
EventPtr NewSceneImageAddEvent(const wxString& path, CountedPtr<Image> image, std::int32_t cubeSide,
                             const wxString& textureName, std::uint8_t reload, std::int32_t flags);

// The scene ID arrives as 32 bits; one that no 16-bit scene ID can hold names no scene (0xFFFF), rather
// than the scene its low bits would name.
EventPtr NewSceneMaterialFlatMirrorSetEvent(std::uint32_t sceneID, const wxString& materialName);

// actor: the target of the detail (a node name, "S:<switch>" or "V:<variant>"); value: its setting.
EventPtr NewSceneVariantDetailStateSetEvent(std::uint16_t sceneID, const wxString& variantName, const wxString& stateName,
                                          const wxString& actor, const wxString& value);

// The sound fields in the order of a sound-source node, then the sound file's name.
EventPtr NewSceneNodeSoundSourceSetEvent(std::uint16_t sceneID, std::uint32_t nodeID, float gain, std::uint8_t looping,
                                       std::int32_t state, float minGain, float maxGain, float referenceDistance,
                                       float rollOffFactor, float maxDistance, float pitch, const Vector3& direction,
                                       float coneInnerAngle, float coneOuterAngle, float coneOuterGain,
                                       float offsetSeconds, const wxString& dataSource);

}  // namespace KELO
