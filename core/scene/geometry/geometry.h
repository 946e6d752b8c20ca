#pragma once
// The shape that geometry nodes show. A scene keeps its geometries in a table by geometry ID and shares
// them between threads and modules through counted pointers. A geometry has no lock of its own: once a
// scene holds it, it is only read, and a change is made on a clone that then replaces it under the same ID.

#include "base/math/boundingbox.h"
#include "base/countedptr.h"
#include "base/math/matrix4.h"
#include "base/math/ray.h"
#include "base/math/vector3.h"
#include "scene/nodeid.h"
#include "scene/rayhit.h"
#include "scene/geometry/triangle.h"
#include "scene/geometry/triangledata.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

namespace KELO {

class GeometryTriangles;

class Geometry : public CountableCounterTemplate<wxAtomicReferenceCounter> {
public:
    enum GEOMETRY_TYPE : std::int32_t {
        GEOMETRY_TRIANGLE = 1,
        GEOMETRY_TEXT = 3,
    };

    // NODE_ID_NONE while the geometry belongs to no scene.
    std::uint32_t id;
    // In the geometry's own coordinates. Only UpdateBoundingBox (and a text's Clear) change it: editing
    // leaves it as it was.
    BoundingBox boundingBox;
    GEOMETRY_TYPE type;

    ~Geometry() override = default;

    virtual void UpdateBoundingBox() = 0;
    // Nearest hit; its distance goes to distance when that is not null.
    virtual bool RayIntersect(const Ray& ray, float* distance) const = 0;
    // Nearest hit; fills the distance, normal, geometry ID, primitive index and triangle index of hit
    // (when not null) and leaves its other fields to the caller. Nothing to hit here.
    virtual bool RayIntersectHit(const Ray& ray, RayHit* hit) const;

    // The operations of meshes. A kind that is no mesh keeps these defaults: each logs
    // "<kind>::<operation> not implemented" as a warning and changes nothing (AddGeometries logs
    // "<kind>::AddGeometries is not implemented" as an error); Transform quietly returns false, and so
    // does AddGeometry, which returns true for null (nothing to add is no failure).
    virtual std::vector<Triangle> Triangulate() const;
    virtual std::vector<TriangleData> TriangulateData() const;
    virtual void AddBox(const Vector3& corner, const Vector3& size);
    // other may be null.
    virtual bool AddGeometry(const Geometry* other);
    // Entries may be null.
    virtual bool AddGeometries(const std::vector<const Geometry*>& others);
    virtual bool Transform(const Matrix4& matrix);
    // The new meshes go to out with no other holder.
    virtual void Divide(std::vector<CountedPtr<GeometryTriangles>>& out) const;
    virtual void DivideToPrimitives(std::vector<CountedPtr<GeometryTriangles>>& out) const;
    virtual void FlipNormals();
    virtual void TextureMappingPlanar(const Matrix4& matrix);
    virtual void TextureMappingTriplanar(const Matrix4& matrix);
    virtual void TextureMappingSpherical(const Matrix4& matrix);
    virtual void Clear() = 0;
    // other may be null, which compares unequal.
    virtual bool Equals(const Geometry* other) const = 0;
    // "Geometry ID:<id>, type: <type>\n"; the kinds append their own lines.
    virtual wxString ToString() const;
    // A copy of the same class. It starts with no holder of its own (not those of its source), and the
    // returned pointer is its first.
    virtual CountedPtr<Geometry> Clone() const = 0;

protected:
    Geometry(std::uint32_t geometryID, GEOMETRY_TYPE geometryType) : id(geometryID), type(geometryType) {}
    // Logs that the operation does not apply to this kind of geometry.
    void NotImplemented(const char* operation) const;
    Geometry(const Geometry&) = default;
    Geometry& operator=(const Geometry&) = default;
};

}  // namespace KELO
