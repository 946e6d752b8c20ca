// PROTO: declarations kept as text, instances skipped wherever a node stands, except in an Appearance's
// material field, where a body that is a Material gives one material named after the PROTO.
#include "iovrml/vrmlparser.h"

#include "base_modules/iovrml/vrmltesting.h"
#include "kernel/events/event.h"
#include "scene/materials/material.h"
#include "scene/nodes/scenenode.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>

#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::LogCapture;
using Testing::ParseVrml;
using Testing::RecordingVrmlSink;
using Testing::TEST_ROOT;

// The case texts leave out this signature line; the tests put it in front of them when they call
// the parser.
const std::string HEADER = "#VRML V2.0 utf8\n";

// Reads the node names from the SCENE_NODE_ADD requests in the order they were posted, so
// comparing with a vector checks the order and the number of nodes as well as the names.
std::vector<std::string> NodeNames(const RecordingVrmlSink& sink)
{
    std::vector<std::string> names;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_ADD)) names.push_back(PayloadOf<Event::SCENE_NODE_ADD>(*e).node->name.utf8_string());
    return names;
}

// One entry for each material assignment, repeats included: two Shapes that share the material P
// give {"P", "P"} here although only one material is posted.
std::vector<std::string> MaterialsSet(const RecordingVrmlSink& sink)
{
    std::vector<std::string> names;
    for (const Event* e : sink.OfType(Event::SCENE_NODE_MATERIAL_SET)) names.push_back(PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*e).text.utf8_string());
    return names;
}

// Counts log records, not matches: the comparison adds 0 or 1 per record, so a record holding the
// part twice still counts once.
std::size_t Occurrences(const LogCapture& log, const std::string& part)
{
    std::size_t n = 0;
    for (const auto& r : log.Records()) n += r.text.find(part) != std::string::npos;
    return n;
}

// An instance has to be skipped up to its own closing brace, whatever its fields hold. The DEF
// After Group behind the shape shows this: skipping too little or too much would lose it or change
// the list of nodes.
TEST(VRMLProto, InstancesOutsideMaterialFieldsAreSkipped)
{
    struct Case {
        const char* name;
        std::string shape;
        std::size_t geometries;
    };
    // Thing is declared with a node list and a body that uses IS, Far with no body at all, so both
    // kinds of declaration are read before the instances come.
    const std::string protos = "PROTO Thing [ field SFFloat r 1 exposedField MFNode kids [] ] { Sphere { radius IS r } }\n"
                               "EXTERNPROTO Far [ field SFFloat f ] [ \"far.wrl#Far\" ]\n";
    // The Box counts as one geometry as long as the instance stands elsewhere in the Shape; where
    // the instance takes the geometry field itself, none is left. The Shape nested in kids must
    // not appear as a node, and r [ 1 2 ] gives a list to a field declared as a single float,
    // which skipping has to get over too.
    const Case cases[] = {
        {"appearance", "Shape { appearance Thing { r 2 } geometry Box { } }", 1},
        {"geometry", "Shape { geometry Thing { r 2 kids [ Shape { } ] } }", 0},
        {"texture", "Shape { appearance Appearance { texture Thing { r [ 1 2 ] } } geometry Box { } }", 1},
        {"texture transform", "Shape { appearance Appearance { textureTransform Thing { } } geometry Box { } }", 1},
        {"external geometry", "Shape { geometry Far { f 2 } }", 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        ASSERT_TRUE(ParseVrml(HEADER + protos + c.shape + "\nDEF After Group { }\n", sink)) << c.name;
        EXPECT_EQ(NodeNames(sink), (std::vector<std::string>{"Shape", "After"})) << c.name;
        EXPECT_EQ(sink.Geometries().size(), c.geometries) << c.name;
        EXPECT_TRUE(log.Contains("The PROTO keyword is supported only partially")) << c.name;
        EXPECT_FALSE(log.Contains("Scene not loaded properly")) << c.name;
    }
}

// Two Shapes naming the same PROTO must share one posted material, while the log and the return
// value tell a body that could be read from one that could not.
TEST(VRMLProto, MaterialsFromProtoBodies)
{
    struct Case {
        const char* name;
        std::string text;
        bool parsed;
        std::vector<std::string> materialsSet;   // per Shape, in order
        std::vector<Vector4> diffuses;           // of the materials posted
        const char* logged;                      // nullptr: nothing at level 1
        std::size_t loggedTimes;
    };
    // The first instance sets t and the second does not. As one diffuse colour is expected for
    // both, the parameter must not split the material in two.
    const std::string shapes = "Shape { appearance Appearance { material P { t 0.5 } } geometry Box { } }\n"
                               "Shape { appearance Appearance { material P { } } geometry Box { } }\n";
    const Vector4 red{1, 0, 0, 1};
    const Vector4 blue{0, 0, 1, 1};
    const Vector4 white{1, 1, 1, 1};   // the default material of a shape whose material field was skipped
    // For the second PROTO the text holds four Shapes: P and Q, then the two of shapes, hence the
    // assignments P, Q, P, P but only two posted materials, red and blue in order of first use.
    const Case cases[] = {
        {"a Material body: one material named after the PROTO, shared",
         "PROTO P [ field SFFloat t 0 ] { Material { diffuseColor 1 0 0 } }\n" + shapes, true, {"P", "P"}, {red}, nullptr, 0},
        {"a body with IS: what was read, said once for both instances",
         "PROTO P [ field SFFloat t 0 ] { Material { diffuseColor 0 0 1 transparency IS t specularColor 1 1 1 } }\n" + shapes, true,
         {"P", "P"}, {blue}, "PROTO supports only Material without parameters", 1},
        {"a second PROTO is a material of its own",
         "PROTO P [ field SFFloat t 0 ] { Material { diffuseColor 1 0 0 } }\nPROTO Q [ ] { Material { diffuseColor 0 0 1 } }\n"
         "Shape { appearance Appearance { material P { } } }\nShape { appearance Appearance { material Q { } } }\n" + shapes,
         true, {"P", "Q", "P", "P"}, {red, blue}, nullptr, 0},
        {"a body that is no Material", "PROTO P [ field SFFloat t 0 ] { Appearance { } }\n" + shapes, false, {}, {}, "Unexpected token", 1},
        {"an empty body", "PROTO P [ field SFFloat t 0 ] { }\n" + shapes, false, {}, {}, "Unexpected token: 'P", 1},
        // A name no PROTO declares is an unknown node, and an external PROTO has no body here: both are
        // skipped and the file goes on.
        {"an undeclared name", shapes, true, {"material", "material"}, {white}, "Node P not yet supported", 2},
        {"an external PROTO", "EXTERNPROTO P [ field SFFloat t ] [ \"p.wrl\" ]\n" + shapes, true, {"material", "material"}, {white}, nullptr, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        EXPECT_EQ(ParseVrml(HEADER + c.text, sink), c.parsed) << c.name;
        const std::vector<const Event*> posted = sink.OfType(Event::SCENE_MATERIAL_ADD);
        // What was posted before a failed parse is left unchecked; those cases are judged by the
        // return value and the log.
        if (c.parsed) {
            EXPECT_EQ(MaterialsSet(sink), c.materialsSet) << c.name;
            // The loop below uses k on both lists, so a difference in length must end the test
            // here.
            ASSERT_EQ(posted.size(), c.diffuses.size()) << c.name;
            for (std::size_t k = 0; k < posted.size(); ++k)
                EXPECT_EQ(PayloadOf<Event::SCENE_MATERIAL_ADD>(*posted[k]).material->diffuse, c.diffuses[k]) << c.name;
            if (!posted.empty()) {
                EXPECT_EQ(PayloadOf<Event::SCENE_MATERIAL_ADD>(*posted[0]).material->name, c.materialsSet.front()) << c.name;
            }
        }
        if (c.logged) {
            EXPECT_EQ(Occurrences(log, c.logged), c.loggedTimes) << c.name;
        }
        EXPECT_EQ(log.Contains("Scene not loaded properly"), !c.parsed) << c.name;
    }
}

// Each text breaks off or goes wrong inside a PROTO or an instance; the parser must return false
// with the right message instead of reading on.
TEST(VRMLProto, MalformedDeclarationsAndInstancesEndCleanly)
{
    struct Case {
        const char* name;
        std::string text;
        bool parsed;
        const char* message;
        std::uint64_t maxText;
    };
    const std::uint64_t plenty = std::uint64_t(1) << 20;
    // "Shape { }" is appended to these texts. Its braces balance, so an open instance, body or
    // interface still runs into the end of the file, while the open list of the EXTERNPROTO meets
    // the word Shape and the message names it. In the last case the two bodies take 31 characters
    // each, 62 together, which is beyond the limit of 40.
    const Case cases[] = {
        {"unclosed instance", "PROTO P [ ] { Group { } }\nP { f [ 1 2 ", false, "Unexpected end of file", plenty},
        {"unclosed body", "PROTO P [ ] { Group { ", false, "Unexpected end of file", plenty},
        {"unclosed interface", "PROTO P [ field SFFloat f 1 ", false, "Unexpected end of file", plenty},
        {"no body", "PROTO P [ ] Group { }\n", false, "Expected '{'", plenty},
        {"unclosed external", "EXTERNPROTO P [ field SFFloat f ] [ \"a.wrl\" ", false, "Unexpected token: 'Shape", plenty},
        {"bodies beyond the import's text", "PROTO P [ ] { Material { diffuseColor 1 0 0 } }\nPROTO Q [ ] { Material { diffuseColor 0 1 0 } }\n",
         false, "PROTO text longer than the import allows", 40},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        const std::string text = HEADER + c.text + "Shape { }\n";
        wxMemoryInputStream stream(text.data(), text.size());
        // The import is set up here and not through ParseVrml, because the limit has to be set
        // before parsing and protoText read afterwards.
        VrmlImport import(sink);
        import.maxProtoText = c.maxText;
        EXPECT_EQ(VRMLParser(import, stream, "/nonexistent/test.wrl").Parse(TEST_ROOT), c.parsed) << c.name;
        EXPECT_TRUE(log.Contains(c.message)) << c.name;
        // Also after a refusal the count must not have gone past the limit.
        EXPECT_LE(import.protoText, c.maxText) << c.name;
    }
}

}  // namespace
}  // namespace KELO
