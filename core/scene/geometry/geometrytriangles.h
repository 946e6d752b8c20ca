#pragma once
// An indexed mesh: vertex positions with optional per-vertex normals and texture coordinates, and a list
// of primitives that group the index list into triangle lists, fans, strips, polygons, quads, lines and
// points. The importers build these; the renderers, pickers and exporters read them.
//
// Index values are vertex numbers. Normals and texture coordinates belong to vertex numbers too (the
// normal of index value v is normals[v]), and either array may be shorter than the vertices: a vertex
// past its end has none.
//
// A mesh is checked with Validate where it enters a scene. The readers here do not rely on that check:
// a triangle that names a vertex the mesh does not have is passed over, never read.

#include "base/math/vector2.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/nurbsrecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KELO {

class GeometryTriangles : public Geometry {
public:
    enum PRIMITIVE_TYPE : std::int32_t {
        TRI_LIST = 0,     // independent triangles; a remainder of one or two indices is ignored
        TRI_FAN = 1,      // every index after the second with the first and the previous one
        TRI_STRIP = 2,    // every index after the second with the two before it, every second one turned
        POLYGON = 3,      // read as a fan
        LINES = 4,        // no triangles
        LINE_STRIP = 5,   // no triangles
        POINTS = 6,       // no triangles
        QUADS = 7,        // independent quads of two triangles each
    };

    // Primitive k covers the indices from its start up to the next primitive's start; the last one runs
    // to the end of the index list. Files may hold any type value: those outside the table yield nothing.
    struct Primitive {
        std::uint32_t start = 0;
        PRIMITIVE_TYPE type = TRI_LIST;

        bool operator==(const Primitive&) const = default;
    };

    std::vector<NurbsRecord> nurbs;
    std::vector<Vector3> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<Vector3> normals;
    std::vector<Vector2> texCoords;
    std::vector<Primitive> primitives;

    explicit GeometryTriangles(std::uint32_t geometryID);
    GeometryTriangles(const GeometryTriangles& other) = default;
    GeometryTriangles& operator=(const GeometryTriangles& other) = default;
    ~GeometryTriangles() override = default;

    // Bounds of the vertices that some index value names (whether or not a primitive covers it).
    void UpdateBoundingBox() override;
    bool RayIntersect(const Ray& ray, float* distance) const override;
    bool RayIntersectHit(const Ray& ray, RayHit* hit) const override;
    std::vector<Triangle> Triangulate() const override;
    std::vector<TriangleData> TriangulateData() const override;
    void AddBox(const Vector3& corner, const Vector3& size) override;
    bool AddGeometry(const Geometry* other) override;
    bool AddGeometries(const std::vector<const Geometry*>& others) override;
    bool Transform(const Matrix4& matrix) override;
    void Divide(std::vector<CountedPtr<GeometryTriangles>>& out) const override;
    void DivideToPrimitives(std::vector<CountedPtr<GeometryTriangles>>& out) const override;
    void FlipNormals() override;
    void TextureMappingPlanar(const Matrix4& matrix) override;
    void TextureMappingTriplanar(const Matrix4& matrix) override;
    void TextureMappingSpherical(const Matrix4& matrix) override;
    // Empties all six arrays; ID, type and bounding box stay.
    void Clear() override;
    // Compares vertices, normals, texture coordinates and primitives exactly; index values, NURBS
    // records, IDs and bounds are not compared.
    bool Equals(const Geometry* other) const override;
    wxString ToString() const override;
    CountedPtr<Geometry> Clone() const override;
    virtual void AddRectangle();

    // Appends the three vertex numbers of each triangle, in walk order. With firstOnly the walk ends
    // after the first primitive at whose end out holds at least three values (those it held before
    // the call included).
    void GetTriangleIndices(std::vector<std::uint32_t>& out, bool firstOnly) const;

    // Reverses the winding of triangle lists and quads by reordering their index values. Lines and
    // points are left alone; fans, strips, polygons and unknown types are logged and left alone.
    void FlipCwCcw();

    // One past the last index of primitive k (k < primitives.size()): the next primitive's start, or
    // the index count for the last one, and never past the index count. A primitive whose start is not
    // below its end covers nothing.
    std::size_t PrimitiveEnd(std::size_t k) const
    {
        const std::size_t end = k + 1 < primitives.size() ? primitives[k + 1].start : indices.size();
        return end < indices.size() ? end : indices.size();
    }

    // What the maker of a mesh learnt in the pass that wrote its index list, so that its way into a scene
    // need not walk the list again (Scene::AddGeometry): the largest index value (0 without indices)
    // and the bounds UpdateBoundingBox gives. A maker that wrote the primitives in an order it knows
    // also says how many of them it wrote so, each starting at most where the next one does.
    struct IndexFacts {
        std::uint32_t largestIndex = 0;
        BoundingBox bounds;
        std::size_t primitivesInOrder = 0;
    };

    // Whether every reader can trust the arrays: every index value names a vertex, the primitive starts
    // do not decrease and none lies past the end of the index list, and neither normals nor texture
    // coordinates outnumber the vertices. On false, why says what is wrong first. With facts whose
    // largest index names a vertex the index list is not walked again; nor are the primitives where
    // the facts have them all in order and the last one starts within the index list.
    bool Validate(wxString& why, const IndexFacts* facts = nullptr) const;
};

}  // namespace KELO
