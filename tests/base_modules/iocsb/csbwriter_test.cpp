/*
 * Tests CSBWriter from two sides: by the bytes it puts out and by the scene that comes back when
 * those bytes are read. Write turns one node and what hangs below it into a string. Lists and
 * ListOf then find a list by its type number, so that WordAt can look at fixed offsets inside its
 * elements, while ReadBack imports the string into a scene of its own. Names have no padding in
 * the file, so the offset of an element depends on the lengths of the names before it.
 */
#include "iocsb/csbwriter.h"

#include "base_modules/iocsb/csbtesting.h"
#include "core/scene/scenetesting.h"
#include "iocsb/csbformat.h"
#include "support/assertioncounter.h"
#include "support/memorystream.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <cmath>
#include <cstring>
#include <map>
#include <pthread.h>
#include <memory>
#include <string>

namespace KELO {
namespace {

using namespace Testing;

// A failed Write is recorded with EXPECT, so the helper still returns what reached the stream;
// ASSERT does not compile in a function that returns a value.
std::string Write(const Scene& scene, std::uint32_t nodeID)
{
    wxMemoryOutputStream out;
    EXPECT_TRUE(CSBWriter(out, scene).Write(nodeID));
    return Contents(out);
}

std::int32_t WordAt(const std::string& bytes, std::size_t offset)
{
    // Copied with memcpy because elements follow names of varying length and may start at an odd
    // address. The caller must keep offset + 4 within bytes.
    std::int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The lists of a written file, found by the sizes their headers give; the walk must end exactly at the
// end record, at the end of the file.
struct ListInfo {
    // size is the byte length of all elements together without the 12 bytes of type, count and
    // size, so the next list begins at elements + size.
    std::int32_t type, count, size;
    std::size_t elements;   // offset of the first element
};
// Goes from header to header without looking inside the elements. The end record, type -1, is
// returned too, as the last entry. With the lone door group of the first test the walk goes from
// 16 to 16 + 12 + 28 = 56, where the end record fills the 12 bytes up to 68.
std::vector<ListInfo> Lists(const std::string& bytes)
{
    std::vector<ListInfo> lists;
    std::size_t pos = 16;
    while (pos + 12 <= bytes.size()) {
        const ListInfo list{WordAt(bytes, pos), WordAt(bytes, pos + 4), WordAt(bytes, pos + 8), pos + 12};
        lists.push_back(list);
        if (list.type == -1) {
            EXPECT_EQ(pos + 12, bytes.size());
            return lists;
        }
        pos += 12 + std::size_t(list.size);
    }
    ADD_FAILURE() << "no end record";
    return lists;
}
// Gives the first list of that type, or null when there is none, which is how a test sees that a
// list was left out. The pointer aims into lists, so that vector must outlive it and stay
// unchanged.
const ListInfo* ListOf(const std::vector<ListInfo>& lists, std::int32_t type)
{
    for (const ListInfo& list : lists)
        if (list.type == type) return &list;
    return nullptr;
}

// Reads the bytes back into a scene of their own, under a root node.
std::unique_ptr<Parsed> ReadBack(const std::string& bytes, const wxString& folder = wxString())
{
    auto parsed = std::make_unique<Parsed>();
    NewParsed(*parsed);
    ParseInto(*parsed, bytes, ImportInto(*parsed, folder));
    EXPECT_TRUE(parsed->ok);
    return parsed;
}

// A unit square as one QUADS primitive, which the writer has to split into triangles. texCoords is
// how many of the four corner coordinates are kept and must not exceed 4; with 3 the array no
// longer matches the four vertices.
CountedPtr<GeometryTriangles> Quad(bool normals, std::size_t texCoords)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    if (normals) mesh->normals.assign(4, Vector3{0, 0, 1});
    const std::vector<Vector2> uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    mesh->texCoords.assign(uv.begin(), uv.begin() + std::ptrdiff_t(texCoords));
    mesh->indices = {0, 1, 2, 3};
    mesh->primitives = {{0, GeometryTriangles::QUADS}};
    return mesh;
}

// Holds a scene that already has a root group. Show takes geometry by ID and material by name, so
// both must be in the scene before a shape refers to them.
class SceneBuilder {
public:
    SceneBuilder() : scene(NewScene(0, "parts")) { root = scene->Insert(Assembly("root"), NODE_ID_NONE); }
    std::uint32_t Show(std::uint32_t geometryID, std::uint32_t parent, const wxString& name = "shape",
                       const wxString& material = wxString())
    {
        const std::uint32_t id = scene->Insert(Node<GeometryNode>(name), parent);
        scene->SetGeometry(id, geometryID);
        if (!material.empty()) scene->SetMaterial(id, scene->GetMaterialID(material));
        return id;
    }
    std::uint32_t AddMaterial(const wxString& name, const Vector4& diffuse)
    {
        CountedPtr<Material> material(new Material(name));
        material->diffuse = diffuse;
        return scene->AddMaterial(material);
    }
    CountedPtr<Scene> scene;
    std::uint32_t root;
};

// Pins the whole file byte for byte. The node list has type 17 and one element of 28 bytes: six
// words, with the type 0 first, the name length 4 second and the child count 0 last, then the four
// letters of the name without a terminator.
TEST(CSBWriter, ALoneGroupIsTheHeaderOneNodeListAndTheEndRecord)
{
    CountedPtr<Scene> scene = NewScene();
    const std::uint32_t id = scene->Insert(Assembly("door"), NODE_ID_NONE);
    const std::string bytes = Write(*scene, id);
    // 0xdb0c3d00 is above the largest signed 32-bit value, so it is passed as a 64-bit number; in
    // the file it still fills one 32-bit word.
    const Bytes expected = Bytes()
                               .I32s({std::int64_t(0xdb0c3d00u), -868, 1, 16})
                               .I32s({17, 1, 28})
                               .I32s({0, 4, -1, 2, -1, 0})
                               .Text("door")
                               .I32s({-1, 17, 0});
    EXPECT_EQ(bytes, expected.data);
}

// No shape is added, yet three appearances are expected: the materials of the scene are written
// whether or not a shape uses them.
TEST(CSBWriter, MaterialsShareColourRecordsAndTexturesLoseTheirFolder)
{
    SceneBuilder b;
    b.AddMaterial("red", {1, 0, 0, 1});
    b.AddMaterial("crimson", {1, 0, 0, 1});
    CountedPtr<Material> wood(new Material("wood"));
    wood->imageName = "/textures/oak/wood.png";
    // The wrap bits for u are cleared first, since OR alone would mix clamp with the setting
    // already there.
    wood->textureFlags = (wood->textureFlags & ~Material::TEXTURE_WRAP_U_MASK) | Material::TEXTURE_WRAP_U_CLAMP |
                         Material::TEXTURE_GEN_U_OBJECT;
    wood->blendSource = Material::BLEND_SRC_ALPHA;
    wood->blendDestination = Material::BLEND_ONE_MINUS_SRC_ALPHA;
    b.scene->AddMaterial(wood);
    const std::string bytes = Write(*b.scene, b.root);
    const auto lists = Lists(bytes);

    const ListInfo* colours = ListOf(lists, 0);
    ASSERT_TRUE(colours);
    EXPECT_EQ(colours->count, 2);   // red and crimson share one; wood has its own (black diffuse)
    const ListInfo* textures = ListOf(lists, 1);
    ASSERT_TRUE(textures);
    EXPECT_EQ(textures->count, 1);
    // 32 fixed bytes and the 8 letters of wood.png; with its folder the name would take 22.
    EXPECT_EQ(textures->size, 32 + 8);
    EXPECT_EQ(bytes.substr(textures->elements + 32, 8), "wood.png");
    EXPECT_EQ(WordAt(bytes, textures->elements + 16), 1);   // clamp in s
    EXPECT_EQ(WordAt(bytes, textures->elements + 20), 2);
    const ListInfo* texgens = ListOf(lists, 2);
    ASSERT_TRUE(texgens);
    EXPECT_EQ(WordAt(bytes, texgens->elements + 8), 4);   // object-linear in s

    const ListInfo* appearances = ListOf(lists, 3);
    ASSERT_TRUE(appearances);
    ASSERT_EQ(appearances->count, 3);
    // An appearance is 224 fixed bytes followed by its name, so the next one starts after the 3
    // letters of red or the 7 of crimson.
    const std::size_t red = appearances->elements, crimson = red + 224 + 3, woodRecord = crimson + 224 + 7;
    // Byte 56 holds the position in the colour list: 0 for both reds, 1 for wood.
    EXPECT_EQ(WordAt(bytes, red + 56), 0);
    EXPECT_EQ(WordAt(bytes, crimson + 56), 0);
    EXPECT_EQ(WordAt(bytes, woodRecord + 56), 1);
    EXPECT_EQ(WordAt(bytes, woodRecord + 100), 6);
    EXPECT_EQ(WordAt(bytes, woodRecord + 104), 6);
    // The mask is 64 bits wide and starts at byte 8 of the record. Of the five bits looked at, the
    // textured and blended wood has none set, while the plain red has 0, 5, 14 and 15; bit 24 is
    // clear in both.
    std::uint64_t mask;
    std::memcpy(&mask, bytes.data() + woodRecord + 8, 8);
    EXPECT_EQ(mask & ((1u << 0) | (1u << 5) | (1u << 14) | (1u << 15) | (1u << 24)), 0u);
    std::memcpy(&mask, bytes.data() + red + 8, 8);
    EXPECT_EQ(mask & ((1u << 0) | (1u << 5) | (1u << 14) | (1u << 15) | (1u << 24)), (1u << 0) | (1u << 5) | (1u << 14) | (1u << 15));
    EXPECT_EQ(bytes.substr(woodRecord + 224, 4), "wood");
}

// Three shapes share one geometry ID, so list 4 must hold a single element that all of them refer
// to. The four normals match the four vertices and are written; the three texture coordinates do
// not, and the whole array is left out.
TEST(CSBWriter, GeometryIsWrittenOnceAsTrianglesWithPerVertexArraysOnly)
{
    SceneBuilder b;
    const std::uint32_t quad = b.scene->AddGeometry(Quad(true, 3));
    for (const char* name : {"a", "b", "c"}) b.Show(quad, b.root, name);
    const std::string bytes = Write(*b.scene, b.root);
    const auto lists = Lists(bytes);
    ASSERT_TRUE(ListOf(lists, 4) && ListOf(lists, 6) && ListOf(lists, 8) && ListOf(lists, 14) && ListOf(lists, 16));
    EXPECT_FALSE(ListOf(lists, 7));   // three texture coordinates for four vertices
    EXPECT_EQ(ListOf(lists, 4)->count, 1);
    const ListInfo& indices = *ListOf(lists, 8);
    // The quad is split as a fan from its first corner, so four indices become six. Their number
    // stands at byte 12 of the element and the indices start at byte 20.
    EXPECT_EQ(WordAt(bytes, indices.elements + 12), 6);
    const std::int32_t quadAsTriangles[] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(WordAt(bytes, indices.elements + 20 + 4 * std::size_t(k)), quadAsTriangles[k]);
    const ListInfo& sets = *ListOf(lists, 14);
    EXPECT_EQ(sets.size, 74);
    // A reference to an array is its position in the list of that kind; -1 stands for no array.
    EXPECT_EQ(WordAt(bytes, sets.elements + 36), 0);    // normals
    EXPECT_EQ(WordAt(bytes, sets.elements + 44), -1);   // no texture coordinates
    EXPECT_EQ(WordAt(bytes, sets.elements + 60), -1);

    // Three shapes naming geoset reference 0.
    const ListInfo& nodes = *ListOf(lists, 17);
    EXPECT_EQ(nodes.count, 4);
    for (int k = 0; k < 3; ++k) {
        // Children are written before their parent, so elements 0 to 2 are the shapes and the root
        // comes last. A shape with a one-letter name takes 33 bytes.
        const std::size_t element = nodes.elements + std::size_t(k) * (4 + 24 + 4 + 1);
        EXPECT_EQ(WordAt(bytes, element), 1);
        EXPECT_EQ(WordAt(bytes, element + 24), 1);
        EXPECT_EQ(WordAt(bytes, element + 28), 0);
    }
}

// A shape element has no room for a matrix, so a transform that holds it is put between the shape
// and its parent. The elements come in the order moved, its transform, near, far, lod, root.
TEST(CSBWriter, ShapesAndSwitchesWithAMatrixGetATransformAbove)
{
    SceneBuilder b;
    const std::uint32_t quad = b.scene->AddGeometry(Quad(false, 0));
    const std::uint32_t shape = b.Show(quad, b.root, "moved");
    b.scene->SetTranslation(shape, {1, 2, 3});
    const std::uint32_t lod = b.scene->Insert(Node<LODNode>("lod"), b.root);
    b.Show(quad, lod, "near");
    b.Show(quad, lod, "far");
    const std::string bytes = Write(*b.scene, b.root);
    const auto lists = Lists(bytes);
    const ListInfo& nodes = *ListOf(lists, 17);
    EXPECT_EQ(nodes.count, 6);   // five nodes and the transform above the moved shape
    // The moved shape (element 0), then its transform with no name and that one child.
    const std::size_t transform = nodes.elements + 4 + 24 + 4 + 5;
    EXPECT_EQ(WordAt(bytes, transform), 3);
    EXPECT_EQ(WordAt(bytes, transform + 4), 0);
    EXPECT_EQ(WordAt(bytes, transform + 20), 1);
    EXPECT_EQ(WordAt(bytes, transform + 4 + 88), 0);
    // The level of detail is a group of its two children (elements 2 and 3).
    const std::size_t group = transform + 4 + 88 + 4 + (4 + 24 + 4 + 4) + (4 + 24 + 4 + 3);
    EXPECT_EQ(WordAt(bytes, group), 0);
    EXPECT_EQ(WordAt(bytes, group + 20), 2);
    EXPECT_EQ(WordAt(bytes, group + 24), 2);
    EXPECT_EQ(WordAt(bytes, group + 28), 3);

    auto back = ReadBack(bytes);
    const auto nodesBack = back->Nodes();
    std::map<wxString, Matrix4> world;
    for (const auto& node : nodesBack) world[node->name] = back->scene->GetNodeWorldMatrix(node->id);
    EXPECT_EQ(world["moved"], Testing::Translation(1, 2, 3));
}

// Each of the three letters takes two bytes in UTF-8, so the length is 6. With a count of
// characters a reader would stop in the middle of the name and misplace what follows.
TEST(CSBWriter, NamesAreCountedInTheBytesOfTheirEncoding)
{
    CountedPtr<Scene> scene = NewScene();
    const std::uint32_t id = scene->Insert(Assembly(wxString::FromUTF8("äöü")), NODE_ID_NONE);
    const std::string bytes = Write(*scene, id);
    const auto lists = Lists(bytes);
    ASSERT_TRUE(ListOf(lists, 17));
    EXPECT_EQ(WordAt(bytes, ListOf(lists, 17)->elements + 4), 6);
    auto back = ReadBack(bytes);
    ASSERT_EQ(back->Nodes().size(), 1u);
    EXPECT_EQ(back->Nodes()[0]->name, wxString::FromUTF8("äöü"));
}

// A name that no encoding can hold (a character beyond U+10FFFF) is written as U+FFFD without the
// toolkit's assertion, and a file whose name bytes decode beyond Unicode reads as U+FFFD.
TEST(CSBWriter, NamesBeyondUnicodeBecomeTheReplacementCharacter)
{
    Testing::AssertionCounter assertions;
    wxString beyond("a");
    beyond += wxUniChar(0x110000);
    beyond += "z";
    CountedPtr<Scene> scene = NewScene();
    const std::uint32_t root = scene->Insert(Assembly(beyond), NODE_ID_NONE);
    // WXYZ holds the place for bytes that are patched in after the write. It is as long as the
    // sequence that replaces it, so the name length and the list size stay right.
    scene->Insert(Assembly("aWXYZz"), root);
    std::string bytes = Write(*scene, root);
    EXPECT_EQ(assertions.Failures(), 0);
    const std::size_t placeholder = bytes.find("WXYZ");
    ASSERT_NE(placeholder, std::string::npos);
    // The UTF-8 pattern for 0x110000, one past the last code point: 4 * 0x40000 + 0x10 * 0x1000.
    bytes.replace(placeholder, 4, "\xF4\x90\x80\x80");
    auto back = ReadBack(bytes);
    const auto nodes = back->Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->name, wxString(L"a\uFFFDz"));
    EXPECT_EQ(nodes[1]->name, wxString(L"a\uFFFDz"));
    EXPECT_EQ(assertions.Failures(), 0);
}

// The ID that the second material got while both existed need not be its position in the list
// written after the first is gone. A writer that took one for the other could give the shape a
// wrong material or none.
TEST(CSBWriter, ShapesKeepTheirMaterialAfterAnotherIsRemoved)
{
    SceneBuilder b;
    b.AddMaterial("gone", {0, 1, 0, 1});
    b.AddMaterial("kept", {0, 0, 1, 1});
    const std::uint32_t quad = b.scene->AddGeometry(Quad(false, 0));
    b.Show(quad, b.root, "shape", "kept");
    ASSERT_TRUE(b.scene->RemoveMaterial(b.scene->GetMaterialID("gone")));
    auto back = ReadBack(Write(*b.scene, b.root));
    const auto nodes = back->Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    const auto& shape = static_cast<const GeometryNode&>(*nodes[1]);
    CountedPtr<Material> material = back->scene->GetMaterial(shape.materialID.load());
    ASSERT_TRUE(material);
    EXPECT_EQ(material->name, "kept");
    EXPECT_EQ(material->diffuse, (Vector4{0, 0, 1, 1}));
}

// Shapes and switches get a transform above them, so after reading, the matrix may sit on the
// named node or on its parent. The world matrix covers both, and it equals the matrix set here
// because the root has none.
TEST(CSBWriter, TransformsSurviveAWriteAndARead)
{
    Matrix4 sheared;   // non-uniform scale along turned axes, shear, a turn and a translation
    const float rows[16] = {1.5f, 0.4f, -0.2f, 0, 0.3f, 2.0f, 0.5f, 0, -0.1f, 0.7f, 0.8f, 0, 4, -5, 6, 1};
    std::memcpy(sheared.m, rows, sizeof rows);
    Matrix4 mirrored = Testing::Scale(-1, 2, 3);
    mirrored.m[12] = 7;
    const Matrix4 turned = Matrix4::Rotation({1, 1, 0}, 0.7f) * Testing::Translation(0, 1, 0);
    const struct {
        const char* what;
        Matrix4 matrix;
        SceneNode::SCENENODE_TYPE type;
    } cases[] = {
        {"sheared group", sheared, SceneNode::ASSEMBLY},
        {"sheared shape", sheared, SceneNode::GEOMETRY},
        {"mirrored group", mirrored, SceneNode::ASSEMBLY},
        {"turned switch", turned, SceneNode::SWITCH},
    };
    for (const auto& c : cases) {
        SceneBuilder b;
        CountedPtr<SceneNode> node = c.type == SceneNode::GEOMETRY ? CountedPtr<SceneNode>(Node<GeometryNode>("node"))
                                     : c.type == SceneNode::SWITCH ? CountedPtr<SceneNode>(Node<SwitchNode>("node"))
                                                                   : Assembly("node");
        const std::uint32_t id = b.scene->Insert(node, b.root);
        b.scene->SetLocalMatrix(id, c.matrix);
        auto back = ReadBack(Write(*b.scene, b.root));
        // Stays null when the name is not found; otherwise it points at world, which is declared
        // outside the inner loop so that it is still valid below.
        const Matrix4* found = nullptr;
        Matrix4 world;
        for (const auto& n : back->Nodes())
            if (n->name == "node") {
                world = back->scene->GetNodeWorldMatrix(n->id);
                found = &world;
            }
        ASSERT_TRUE(found) << c.what;
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(world[i], c.matrix[i], 2e-5f) << c.what << " element " << i;
    }
}

// The scene is built by hand, with no OBJ file involved, and combines a textured, half-transparent
// material, nested transforms, a light and a switch in one round trip.
TEST(CSBWriter, AnObjSceneKeepsGeometryMaterialsAndHierarchyThroughCsb)
{
    SceneBuilder b;
    CountedPtr<Material> bark(new Material("bark"));
    bark->diffuse = {0.4f, 0.3f, 0.2f, 0.5f};
    bark->ambient = {0.1f, 0.1f, 0.1f, 1};
    bark->specular = {0.2f, 0.2f, 0.2f, 1};
    bark->shininess = 32;
    bark->imageName = "bark.jpg";
    bark->UpdateTransparency(nullptr);
    b.scene->AddMaterial(bark);
    CountedPtr<GeometryTriangles> cube = Cube();
    // One coordinate for each vertex, so unlike the three for four vertices above, this array is
    // kept.
    cube->texCoords.assign(cube->vertices.size(), Vector2{0.25f, 0.75f});
    const std::uint32_t cubeID = b.scene->AddGeometry(cube);
    const std::uint32_t trunk = b.scene->Insert(Assembly("trunk"), b.root);
    b.scene->SetLocalMatrix(trunk, Testing::Scale(1, 3, 1) * Testing::Translation(0, 1, 0));
    b.Show(cubeID, trunk, "log", "bark");
    b.scene->Insert(Node<LightNode>("lamp"), b.root);
    const std::uint32_t toggle = b.scene->Insert(Node<SwitchNode>("toggle"), b.root);
    b.scene->Insert(Assembly("off"), toggle);
    b.scene->Insert(Assembly("on"), toggle);
    b.scene->SetActiveChild(toggle, 1);

    const wxString folder = "/models/";
    auto back = ReadBack(Write(*b.scene, b.root), folder);
    const auto top = back->Children(back->root);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0]->name, "root");
    std::map<wxString, CountedPtr<SceneNode>> byName;
    for (const auto& node : back->Nodes()) byName[node->name] = node;
    ASSERT_TRUE(byName.count("log") && byName.count("trunk") && byName.count("lamp") && byName.count("toggle"));
    // Lights are written as groups; switches keep their active child.
    EXPECT_EQ(byName["lamp"]->type, SceneNode::ASSEMBLY);
    ASSERT_EQ(byName["toggle"]->type, SceneNode::SWITCH);
    EXPECT_EQ(static_cast<const SwitchNode&>(*byName["toggle"]).activeChild.load(), 1);
    EXPECT_EQ(back->Children(byName["toggle"]->id).size(), 2u);

    // probe is a sibling of log and has no matrix of its own, so its world matrix is the one log
    // should come back with. It is added after the write and therefore is not in the file.
    const Matrix4 expectedWorld = b.scene->GetNodeWorldMatrix(b.Show(cubeID, trunk, "probe"));
    const Matrix4 world = back->scene->GetNodeWorldMatrix(byName["log"]->id);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(world[i], expectedWorld[i], 1e-5f) << i;

    const auto& log = static_cast<const GeometryNode&>(*byName["log"]);
    CountedPtr<Geometry> geometry = back->scene->GetGeometry(log.geometryID.load());
    ASSERT_TRUE(geometry);
    const auto& mesh = static_cast<const GeometryTriangles&>(*geometry);
    EXPECT_EQ(mesh.vertices, cube->vertices);
    EXPECT_EQ(mesh.indices, cube->indices);
    EXPECT_EQ(mesh.texCoords, cube->texCoords);

    CountedPtr<Material> material = back->scene->GetMaterial(log.materialID.load());
    ASSERT_TRUE(material);
    EXPECT_EQ(material->name, "bark");
    EXPECT_EQ(material->diffuse, bark->diffuse);
    EXPECT_EQ(material->specular, bark->specular);
    EXPECT_EQ(material->ambient, (Vector4{0, 0, 0, 0}));   // a textured material has no ambient colour
    EXPECT_FLOAT_EQ(material->shininess, 32);
    // The writer keeps the bare file name and the reader puts the import folder in front; the one
    // texture request below must carry the same path.
    EXPECT_EQ(material->imageName, folder + "bark.jpg");
    EXPECT_EQ(material->textureFlags, bark->textureFlags);
    EXPECT_TRUE(material->renderStateFlags & Material::RENDER_BLENDED);
    EXPECT_EQ(material->blendSource, Material::BLEND_SRC_ALPHA);
    EXPECT_EQ(back->requests.textures, std::vector<wxString>{folder + "bark.jpg"});
}

// An output stream that accepts so many bytes and then fails.
class FullDisk : public wxOutputStream {
public:
    explicit FullDisk(std::size_t room) : room(room) {}

protected:
    std::size_t OnSysWrite(const void*, std::size_t size) override
    {
        // A write is taken whole or not at all. After a refused one room is unchanged, so with 40
        // bytes left a write of 50 fails and a later one of 30 still goes through; the error stays
        // in m_lasterror, where the stream's state is read from.
        if (size > room) {
            m_lasterror = wxSTREAM_WRITE_ERROR;
            return 0;
        }
        room -= size;
        return size;
    }

private:
    std::size_t room;
};

TEST(CSBWriter, AWriteErrorIsReported)
{
    SceneBuilder b;
    b.Show(b.scene->AddGeometry(Cube()), b.root);
    // Too small even without the mesh: header 16, node list header 12, shape 32 + 5, root 24 + 4 +
    // 4 and end record 12 make 109 bytes.
    FullDisk disk(100);
    EXPECT_FALSE(CSBWriter(disk, *b.scene).Write(b.root));
    // The same scene with ample room, which shows that the failure above came from the stream.
    FullDisk roomy(1 << 20);
    EXPECT_TRUE(CSBWriter(roomy, *b.scene).Write(b.root));
}

TEST(CSBWriter, ADeepTreeIsWrittenWithoutRecursion)
{
    SceneBuilder b;
    std::uint32_t parent = b.root;
    for (int depth = 0; depth < 10000; ++depth) parent = b.scene->Insert(Assembly("level"), parent);
    // On a thread with a small stack: a writer that recursed once per level would overflow it.
    struct Work {
        // Carries input and result through the single pointer that pthread_create hands on. It
        // lives on the stack of the test, so the thread must be joined before the test ends.
        const Scene* scene;
        std::uint32_t root;
        std::string bytes;
    } work{b.scene.Get(), b.root, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Spread over 10000 levels this is about 26 bytes a level, too little for a call frame each.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      auto& w = *static_cast<Work*>(argument);
                      StringOutputStream out;
                      CSBWriter(out, *w.scene).Write(w.root);
                      w.bytes = out.Text();
                      return nullptr;
                  },
                  &work),
              0);
    // bytes is filled by the other thread and may be read only after this join.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    const auto lists = Lists(work.bytes);
    const ListInfo* nodes = ListOf(lists, 17);
    ASSERT_TRUE(nodes);
    EXPECT_EQ(nodes->count, 10001);
}

}  // namespace
}  // namespace KELO
