/*
 * Extends the base node's copying and text with a geometry ID and a material ID, both held as
 * atomics.
 */
#include "scene/nodes/geometrynode.h"

namespace KELO {

GeometryNode::GeometryNode(const wxString& name) : SceneNode(name, GEOMETRY) {}

// Only the IDs are copied, so the new node refers to the same geometry and material as the source.
GeometryNode::GeometryNode(const GeometryNode& other)
    : SceneNode(other), geometryID(other.geometryID.load()), materialID(other.materialID.load())
{}

GeometryNode::~GeometryNode() = default;

wxString GeometryNode::ToString() const
{
    return SceneNode::ToString() + wxString::Format("\nGeometry ID: %lu\nMaterial ID: %lu\n",
                                                    static_cast<unsigned long>(geometryID.load()),
                                                    static_cast<unsigned long>(materialID.load()));
}

GeometryNode* GeometryNode::Clone() const { return new GeometryNode(*this); }

}  // namespace KELO
