// PROTO instances: built from their bodies with the values each instance gives, nested, used by name,
// and refused when they would never end or multiply beyond the import's bounds.
#include "iovrml/vrmlparser.h"

#include "base_modules/iovrml/vrmltesting.h"
#include "kernel/events/event.h"
#include "scene/materials/material.h"
#include "scene/nodes/scenenode.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <algorithm>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::LogCapture;
using Testing::ParseVrml;
using Testing::RecordingVrmlSink;
using Testing::TEST_ROOT;

const std::string HEADER = "#VRML V2.0 utf8\n";

std::vector<std::string> NodeNames(const RecordingVrmlSink& sink)
{
    std::vector<std::string> names;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_ADD)) names.push_back(PayloadOf<Event::SCENE_NODE_ADD>(*e).node->name.utf8_string());
    return names;
}

// The largest x of a geometry's vertices.
float Extent(const GeometryTriangles& g)
{
    float x = 0;
    for (const Vector3& v : g.vertices) x = std::max(x, v.x);
    return x;
}

TEST(VRMLProto, InstancesTakeTheirOwnValuesOrTheDefaults)
{
    LogCapture log;
    RecordingVrmlSink sink;
    ASSERT_TRUE(ParseVrml(HEADER + "PROTO Block [ field SFVec3f size 2 2 2 field SFColor colour 1 0 0\n"
                                   "  exposedField SFVec3f where 0 0 0 eventIn SFVec3f set_where ] {\n"
                                   "  Transform { translation IS where set_translation IS set_where\n"
                                   "    children Shape { appearance Appearance { material Material { diffuseColor IS colour } }\n"
                                   "                     geometry Box { size IS size } } } }\n"
                                   "DEF A Block { size 4 4 4 colour 0 1 0 where 5 0 0 }\n"
                                   "Block { }\n"
                                   "USE A\n",
                          sink));
    EXPECT_EQ(NodeNames(sink), (std::vector<std::string>{"Transform", "Shape", "Transform", "Shape"}));
    ASSERT_EQ(sink.Geometries().size(), 2u);
    EXPECT_FLOAT_EQ(Extent(*sink.Geometries()[0]), 2);
    EXPECT_FLOAT_EQ(Extent(*sink.Geometries()[1]), 1);
    const std::vector<const Event*> materials = sink.OfType(Event::SCENE_MATERIAL_ADD);
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(PayloadOf<Event::SCENE_MATERIAL_ADD>(*materials[0]).material->diffuse, (Vector4{0, 1, 0, 1}));
    EXPECT_EQ(PayloadOf<Event::SCENE_MATERIAL_ADD>(*materials[1]).material->diffuse, (Vector4{1, 0, 0, 1}));
    const std::vector<const Event*> moves = sink.OfType(Event::SCENE_NODE_TRANSFORM);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_TRANSFORM>(*moves[0]).matrix.TransformPoint({0, 0, 0}), (Vector3{5, 0, 0}));
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_TRANSFORM>(*moves[1]).matrix.TransformPoint({0, 0, 0}), (Vector3{0, 0, 0}));
    // The DEF name on an instance names the node the instance made.
    const std::vector<const Event*> copies = sink.OfType(Event::SCENE_NODE_COPY);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_COPY>(*copies[0]).nodeID, sink.NodeAdd(1)->node->id.load());
    EXPECT_FALSE(log.Has("<VRMLParser>", 1));
}

TEST(VRMLProto, InstancesNestInBodiesAndFieldsAndPassTheirValuesOn)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> nodes;
        float extent;   // of the one geometry made; 0: none
        Vector4 diffuse;
    };
    const Vector4 grey{0.8f, 0.8f, 0.8f, 1};
    const std::string inner = "PROTO Ball [ field SFFloat r 1 ] { Sphere { radius IS r } }\n";
    const Case cases[] = {
        {"an instance in a body, its value from the outer instance",
         inner + "PROTO Thing [ field SFFloat size 2 ] { Shape { geometry Ball { r IS size } } }\nThing { size 3 }\n", {"Shape"}, 3, grey},
        {"a PROTO declared in a body",
         "PROTO Thing [ field SFVec3f size 2 2 2 ] { PROTO Local [ field SFVec3f w 1 1 1 ] { Box { size IS w } }\n"
         "  Group { children Shape { geometry Local { w IS size } } } }\nThing { }\n",
         {"Group", "Shape"}, 1, grey},
        {"a node value passed through two instances",
         "PROTO Holder [ exposedField MFNode kids [ ] ] { Group { children IS kids } }\n"
         "PROTO Outer [ field MFNode stuff [ ] ] { Holder { kids IS stuff } }\n"
         "Outer { stuff [ Shape { geometry Box { size 6 6 6 } } ] }\n",
         {"Group", "Shape"}, 3, grey},
        {"a material from a PROTO",
         "PROTO Red [ field SFFloat t 0 ] { Material { diffuseColor 1 0 0 transparency IS t } }\n"
         "Shape { appearance Appearance { material Red { t 0.5 } } geometry Box { } }\n",
         {"Shape"}, 1, {1, 0, 0, 0.5f}},
        {"an appearance and a geometry from PROTOs",
         inner + "PROTO Look [ field SFColor c 0 0 1 ] { Appearance { material Material { diffuseColor IS c } } }\n"
                 "Shape { appearance Look { c 0 1 0 } geometry Ball { r 5 } }\n",
         {"Shape"}, 5, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        ASSERT_TRUE(ParseVrml(HEADER + c.text, sink)) << c.name;
        EXPECT_EQ(NodeNames(sink), c.nodes) << c.name;
        ASSERT_EQ(sink.Geometries().size(), c.extent > 0 ? 1u : 0u) << c.name;
        // Spheres are facets: their widest point may fall a little short of the radius.
        if (c.extent > 0) EXPECT_NEAR(Extent(*sink.Geometries()[0]), c.extent, 0.05 * c.extent) << c.name;
        const std::vector<const Event*> materials = sink.OfType(Event::SCENE_MATERIAL_ADD);
        ASSERT_EQ(materials.size(), 1u) << c.name;
        EXPECT_EQ(PayloadOf<Event::SCENE_MATERIAL_ADD>(*materials[0]).material->diffuse, c.diffuse) << c.name;
        EXPECT_FALSE(log.Has("<VRMLParser>", 1)) << c.name;
    }
}

TEST(VRMLProto, InstancesThatWouldNeverEndAreRefusedAndTheFileGoesOn)
{
    struct Case {
        const char* name;
        std::string protos;
        const char* message;
    };
    const Case cases[] = {
        {"itself", "PROTO Loop [ ] { Group { children Loop { } } }\n", "PROTO Loop holds an instance of itself; not built"},
        {"through another",
         "PROTO Ping [ ] { Group { children Pong { } } }\nPROTO Pong [ ] { Group { children Ping { } } }\nPROTO Loop [ ] { Ping { } }\n",
         "holds an instance of itself; not built"},
        {"as its own geometry", "PROTO Loop [ ] { Shape { geometry Loop { } } }\n", "PROTO Loop holds an instance of itself"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        ASSERT_TRUE(ParseVrml(HEADER + c.protos + "Loop { }\nDEF After Shape { geometry Box { } }\n", sink)) << c.name;
        EXPECT_TRUE(log.Contains(c.message)) << c.name;
        EXPECT_LT(sink.requests.size(), 100u) << c.name;
        const std::vector<std::string> names = NodeNames(sink);
        ASSERT_FALSE(names.empty()) << c.name;
        EXPECT_EQ(names.back(), "After") << c.name;
    }
}

TEST(VRMLProto, WhatInstancesMultiplyIsBounded)
{
    // Each PROTO holds two instances of the one before: 2^40 instances if nothing stopped it.
    std::string text = HEADER + "PROTO P0 [ ] { Group { } }\n";
    for (int k = 1; k <= 40; ++k)
        text += "PROTO P" + std::to_string(k) + " [ ] { Group { children [ P" + std::to_string(k - 1) + " { } P" + std::to_string(k - 1) + " { } ] } }\n";
    // Each doubles the text of its value: 2^40 bytes.
    std::string wide = HEADER + "PROTO W0 [ field MFNode v [ ] ] { Group { children IS v } }\n";
    for (int k = 1; k <= 40; ++k)
        wide += "PROTO W" + std::to_string(k) + " [ field MFNode v [ ] ] { W" + std::to_string(k - 1) +
                " { v [ Group { children IS v } Group { children IS v } ] } }\n";
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t instances, bytes;
    };
    const Case cases[] = {{"instances", text + "P40 { }\nShape { }\n", 1000, std::uint64_t(1) << 30},
                          {"text", wide + "W40 { v Shape { } }\nShape { }\n", 1u << 30, 1 << 20}};
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        wxMemoryInputStream stream(c.text.data(), c.text.size());
        VrmlImport import(sink);
        import.maxProtoInstances = c.instances;
        import.maxProtoText = c.bytes;
        ASSERT_TRUE(VRMLParser(import, stream, "/nonexistent/test.wrl").Parse(TEST_ROOT)) << c.name;
        EXPECT_TRUE(log.Contains("are not built")) << c.name;
        EXPECT_LE(import.protoText, c.bytes) << c.name;
        EXPECT_LT(sink.requests.size(), 4 * c.instances + 100000) << c.name;
        // The file goes on after the instance.
        EXPECT_EQ(NodeNames(sink).back(), "Shape") << c.name;
    }
}

TEST(VRMLProto, ManyInstancesOfABrokenBodyLogAFewLines)
{
    std::string text = HEADER + "PROTO P [ field SFFloat f 1 ] { Shape { geometry Box { size IS f } } }\n";
    for (int k = 0; k < 2000; ++k) text += "P { f 2 }\n";
    LogCapture log;
    RecordingVrmlSink sink;
    ASSERT_TRUE(ParseVrml(text + "Shape { }\n", sink));
    EXPECT_TRUE(log.Contains("Instance of PROTO P not built completely"));
    EXPECT_LT(log.Count(), 100u);
    EXPECT_EQ(NodeNames(sink).back(), "Shape");
}

TEST(VRMLProto, ExternalProtosAndMalformedInstancesEndCleanly)
{
    struct Case {
        const char* name;
        std::string text;
        bool parsed;
        const char* message;
    };
    const Case cases[] = {
        {"external", "EXTERNPROTO Far [ field SFFloat f ] [ \"far.wrl#Far\" ]\nFar { f 2 }\n", true, "Instance of EXTERNPROTO Far not built"},
        {"unknown field", "PROTO P [ field SFFloat f 1 ] { Group { } }\nP { g 2 f 3 }\n", true, "Unknown field 'g' in an instance of PROTO P"},
        {"body that does not parse", "PROTO P [ ] { Group { children [ Shape { geometry Box { size 1 } } ] } }\nP { }\n", true,
         "Instance of PROTO P not built completely"},
        {"IS naming no field", "PROTO P [ ] { Transform { translation IS nowhere } }\nP { }\n", true, "PROTO P has no field 'nowhere' for IS"},
        {"unclosed instance", "PROTO P [ ] { Group { } }\nP { f [ 1 2 ", false, "Unexpected end of file"},
        {"unclosed body", "PROTO P [ ] { Group { ", false, "Unexpected end of file"},
        {"bad interface", "PROTO P [ field SFFloat ] { Group { } }\n", false, "Unexpected"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        EXPECT_EQ(ParseVrml(HEADER + c.text + "Shape { }\n", sink), c.parsed) << c.name;
        EXPECT_TRUE(log.Contains(c.message)) << c.name;
        if (c.parsed) EXPECT_EQ(NodeNames(sink).back(), "Shape") << c.name;
    }
}

}  // namespace
}  // namespace KELO
