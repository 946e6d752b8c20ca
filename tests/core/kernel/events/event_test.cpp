/*
 * Puts every event type through create, fill, clone and release, and then looks closer at
 * factories, ownership and type checks. A set of Fill overloads writes values derived from the
 * type number into a payload. The main test fills a source record and a separate expected payload
 * in the same way, destroys the source and compares its clone with the expected one. Objects held
 * by requests come from one shared set, whose counts must be back at 1 at the end. Records are
 * held by EventPtr here, so resetting or leaving scope releases them.
 */
#include "image/imagehdr.h"
#include "kernel/events/event.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/variants/variantset.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace KELO {
namespace {

// ---- Every type with a filled payload ------------------------------------------------------------

// The shared objects that requests carry: filling the source record and the expected payload with the
// same objects lets the clone be compared field by field, and the counts show that nothing is held
// on or let go too often.
struct SharedObjects {
    // Each object starts with a single count, held by this struct. That is the number the main
    // test expects to find again after all records are gone.
    CountedPtr<Image> image{new ImageHDR};
    CountedPtr<Material> material{new Material("brass")};
    CountedPtr<Geometry> geometry{new GeometryTriangles(17)};
    CountedPtr<Variant> variant{new VariantSet(4, "trims")};
    CountedPtr<EnvironmentProbe> probe{new EnvironmentProbe};
    CountedPtr<SceneNode> node{new SceneNode("wheel", SceneNode::ASSEMBLY)};
    // A material serves here because the field asks only for the counted base class.
    CountedPtr<CountableCounterTemplate<wxAtomicReferenceCounter>> lightProfile{new Material("profile")};
    // Four entries, matching the pixelCount that Tile sets.
    std::shared_ptr<std::vector<Vector4>> pixels = std::make_shared<std::vector<Vector4>>(4, Vector4{1, 2, 3, 4});
    std::shared_ptr<RenderTileData> tile = std::make_shared<RenderTileData>();
};

using U8 = std::uint8_t;
using U16 = std::uint16_t;
using U32 = std::uint32_t;

// Ends in a character beyond ASCII, given as two UTF-8 bytes, so a text that was narrowed on its
// way would no longer compare equal. Text("speed", 5) yields "speed 5 " followed by that
// character.
wxString Text(const char* what, int n) { return wxString::Format("%s %d ", what, n) + wxString::FromUTF8("\xc3\xa9"); }
ParameterID Param(int n) { return ParameterID("Navigation", Text("speed", n), "3", Text("description", n)); }
Matrix4 MatrixOf(int n)
{
    Matrix4 m;
    // Gives each n its own run of sixteen values: n = 1 fills 16 to 31, n = 2 fills 32 to 47. Two
    // matrices with different n therefore have no element in common, and the numbers are small
    // enough for a float to hold exactly.
    for (int i = 0; i < 16; ++i) m[i] = float(n * 16 + i);
    return m;
}
GUIParamInfo Info(int n, const SharedObjects&)
{
    GUIParamInfo info(Param(n), CONTROL_SPIN);
    info.items.Add(Text("item", n));
    info.option = "option";
    info.wildcard = "*.obj";
    info.sceneID = 2;
    // Fills the optional drag data as well, so that the copy has nested bytes to carry over and
    // not just an empty optional.
    info.dataObject = ParamDragData{"KELO_SceneNodes", {2, 0, 0, 0, 7, 0, 0, 0}};
    info.numberInputFlags = 3;
    return info;
}
RenderTileData Tile(int n, const SharedObjects& o)
{
    RenderTileData tile;
    tile.frame = n;
    tile.x1 = 8;
    tile.pixelCount = 4;
    // Shares the pixels and does not copy them: each tile built here adds one to their count until
    // it is destroyed.
    tile.pixels = o.pixels;
    return tile;
}

// Overload resolution picks the Fill by payload type, so a payload that matches none of them stops
// the build. The int is the event type number, which gives types with a common payload different
// contents. Braced lists assign members by position: inserting a member in the middle of a payload
// shifts the values after it, so the list here has to change too.
void Fill(EmptyPayload&, int, const SharedObjects&) {}
void Fill(LogMessagePayload& p, int n, const SharedObjects&) { p = {Text("log", n), 2}; }
void Fill(LogLevelPayload& p, int, const SharedObjects&) { p = {4}; }
void Fill(ParamTextPayload& p, int n, const SharedObjects&) { p = {Param(n), Text("value", n)}; }
void Fill(ParamChangedPayload& p, int n, const SharedObjects&) { p = {Param(n), Text("value", n), "core.GUIEnvironment"}; }
void Fill(ParamIDPayload& p, int n, const SharedObjects&) { p = {Param(n)}; }
void Fill(GUIParamRegisterPayload& p, int n, const SharedObjects& o) { p = {Info(n, o), Text("value", n)}; }
void Fill(GUIParamFlagPayload& p, int n, const SharedObjects& o) { p = {Info(n, o), 1}; }
void Fill(GUIGroupAddPayload& p, int n, const SharedObjects&) { p = {Text("group", n), "Navigation", "3"}; }
void Fill(ModuleNamePayload& p, int n, const SharedObjects&) { p = {Text("Module", n)}; }
void Fill(ModuleRefPayload& p, int n, const SharedObjects&) { p = {ModuleID(SERVER_GENERAL, 2, U32(n))}; }
void Fill(ModuleNamedPayload& p, int n, const SharedObjects&) { p = {Text("Module", n), ModuleID(SERVER_IO, 1, U32(n))}; }
// Takes the handle from the shared set, so the image's count rises with every payload filled and
// falls as each is destroyed.
void Fill(SceneImageAddPayload& p, int n, const SharedObjects& o) { p = {Text("tex.png", n), o.image, 3, "wood", 1, 7}; }
void Fill(SceneFilePayload& p, int n, const SharedObjects&) { p = {Text("car.obj", n), 3, U32(n)}; }
void Fill(SceneRenderPayload& p, int n, const SharedObjects&) { p = {2, U32(n), 5, 1}; }
void Fill(WindowFullscreenSetPayload& p, int, const SharedObjects&) { p = {2, 1, 10, 20, 640, 480, 0xFF00FFu}; }
// The cast loses nothing, as type numbers stay below 139.
void Fill(WindowPayload& p, int n, const SharedObjects&) { p = {U16(n)}; }
void Fill(RenderSyncBeginPayload& p, int n, const SharedObjects&) { p = {U16(n), 9}; }
void Fill(WindowFlagPayload& p, int n, const SharedObjects&) { p = {U16(n), 1}; }
void Fill(RenderServerSetPayload& p, int n, const SharedObjects&) { p = {3, U32(n)}; }
void Fill(PaneShowPayload& p, int, const SharedObjects&) { p = {6009, 1}; }
void Fill(GUIParamsShowPayload& p, int n, const SharedObjects&) { p = {Param(n), 1}; }
void Fill(ModuleMessagePayload& p, int n, const SharedObjects&) { p = {ModuleID(SERVER_GENERAL, 4095, U32(n)), 0}; }
void Fill(SceneCreatePayload& p, int n, const SharedObjects&) { p = {Text("scene", n), 6}; }
void Fill(ScenePayload& p, int n, const SharedObjects&) { p = {U16(n)}; }
void Fill(SceneImageAddedPayload& p, int n, const SharedObjects&) { p = {Text("tex.png", n), 1, 2}; }
void Fill(SceneMaterialAddPayload& p, int, const SharedObjects& o) { p = {1, o.material}; }
void Fill(SceneObjectPayload& p, int n, const SharedObjects&) { p = {1, U32(n)}; }
void Fill(SceneTextPayload& p, int n, const SharedObjects&) { p = {1, Text("brass", n)}; }
void Fill(SceneGeometryAddPayload& p, int, const SharedObjects& o) { p = {1, o.geometry}; }
void Fill(SceneVariantAddPayload& p, int, const SharedObjects& o) { p = {1, o.variant}; }
// The negative state shows that the sign comes through the copy.
void Fill(SceneVariantStatePayload& p, int n, const SharedObjects&) { p = {1, U32(n), -2}; }
void Fill(SceneVariantDetailStateSetPayload& p, int n, const SharedObjects&)
{
    p = {1, Text("variant", n), Text("state", n), "detail one", "detail two"};
}
void Fill(SceneProbeAddPayload& p, int, const SharedObjects& o) { p = {1, o.probe}; }
void Fill(SceneObjectFlagPayload& p, int n, const SharedObjects&) { p = {1, U32(n), 1}; }
void Fill(SceneClippingPlaneAddPayload& p, int n, const SharedObjects&) { p = {1, {1, 2, 3, float(n)}, 1, 6}; }
void Fill(SceneNodeCopyPayload& p, int n, const SharedObjects&) { p = {1, 2, U32(n), 9}; }
void Fill(SceneNodeParentPayload& p, int n, const SharedObjects&) { p = {1, U32(n), 8}; }
void Fill(SceneNodeIndexPayload& p, int n, const SharedObjects&) { p = {1, U32(n), -5}; }
void Fill(SceneNodeAddPayload& p, int, const SharedObjects& o) { p = {1, o.node, 8}; }
void Fill(SceneNodePayload& p, int n, const SharedObjects&) { p = {1, U32(n)}; }
void Fill(SceneNodeTextPayload& p, int n, const SharedObjects&) { p = {1, U32(n), Text("name", n)}; }
// Must exist although it has nothing to fill: CloneSurvivesRelease is compiled for every type
// number, and its call to Fill with it.
void Fill(SceneNodeMatrixQueryPayload&, int, const SharedObjects&) {}   // never a record
void Fill(SceneNodeMatrixPayload& p, int n, const SharedObjects&) { p = {1, U32(n), MatrixOf(n)}; }
void Fill(SceneNodeVectorPayload& p, int n, const SharedObjects&) { p = {1, U32(n), {1, 2, float(n)}}; }
// The hit is given by position as well. Its fields are compared one at a time in the Same overload
// for this payload, which has to be kept in step.
void Fill(SceneNodePickedPayload& p, int n, const SharedObjects&) { p = {1, RayHit{U32(n), 2.5f, {1, 2, 3}, {0, 0, 1}, 4, 5, 6}}; }
void Fill(SceneNodeObjectPayload& p, int n, const SharedObjects&) { p = {1, U32(n), 4}; }
void Fill(SceneNodeLightPayload& p, int n, const SharedObjects& o)
{
    // Set by name, so members left out keep their defaults, in the source and in the expected
    // payload alike.
    p.sceneID = 1;
    p.nodeID = U32(n);
    p.light.type = Light::SPOT;
    p.light.diffuse = {0.5f, 0.25f, 1, 3};
    p.light.angle = 30;
    p.light.exponent = 2;
    p.light.attenuation = {1, 0.5f, 0.25f};
    p.light.name = Text("lamp.ies", n);
    // Adds a count to the shared profile, which the light must give back when the record is
    // released.
    p.light.attached = o.lightProfile;
}
void Fill(SceneNodeLODRangePayload& p, int n, const SharedObjects&) { p = {1, U32(n), 2, 12.5f}; }
void Fill(SceneNodeSwitchPayload& p, int n, const SharedObjects&) { p = {1, U32(n), -2}; }
void Fill(SceneNodeSoundSourcePayload& p, int n, const SharedObjects&)
{
    p.sceneID = 1;
    p.nodeID = U32(n);
    p.gain = 0.5f;
    p.looping = 1;
    p.state = 2;
    p.pitch = 1.5f;
    p.direction = {0, 1, 0};
    p.coneOuterGain = 0.25f;
    p.offsetSeconds = 3;
    p.dataSource = Text("horn.wav", n);
}
void Fill(SceneNodeStatePayload& p, int n, const SharedObjects&) { p = {1, U32(n), 2}; }
void Fill(SceneNodeFlagPayload& p, int n, const SharedObjects&) { p = {1, U32(n), 1}; }
void Fill(SceneNodeActiveChangedPayload& p, int n, const SharedObjects&) { p = {1, U32(n), 1, 1}; }
void Fill(SceneCameraFitPayload& p, int n, const SharedObjects&) { p = {1, U32(n), 7}; }
void Fill(SceneCameraParametersSetPayload& p, int n, const SharedObjects&) { p = {1, U32(n), 640, 480, 0.1f, 100, 45, 1}; }
void Fill(SceneCameraGenericProjectionSetPayload& p, int n, const SharedObjects&)
{
    p = {1, U32(n), 0.1f, 100, {1, 0, 0}, 3, 0.065f, {0, 1.7f, 0}, {-1, 0, -2}, {1, 0, -2}, {-1, 2, -2}, {0, 0, 1}};
}
void Fill(SceneCarpetAddPayload& p, int n, const SharedObjects&) { p = {1, U32(n), 1, 3, 0.065f}; }
void Fill(SceneIndexPayload& p, int n, const SharedObjects&) { p = {1, n}; }
void Fill(SceneCarpetSetPayload& p, int n, const SharedObjects&) { p = {1, U32(n), 0.5f, 2, 3}; }
// Puts n in the last place of both inner lists, so a copy that stopped short of their end would
// differ.
void Fill(Reserved102Payload& p, int n, const SharedObjects&) { p = {1, 2, {3, 4, 5, n}, 6, {7, 8, 9, 10, 11, 12, n}}; }
void Fill(RenderStartedPayload& p, int n, const SharedObjects&) { p = {1, U32(n), 2}; }
void Fill(RenderRequestPayload& p, int n, const SharedObjects&) { p = {2, U32(n)}; }
void Fill(RenderWindowCreatedPayload& p, int n, const SharedObjects&) { p = {n}; }
void Fill(RenderWindowActivatedPayload& p, int n, const SharedObjects&) { p = {U16(n), 1}; }
void Fill(SyncGroupPayload& p, int n, const SharedObjects&) { p = {U16(n)}; }
void Fill(RenderFramePayload& p, int n, const SharedObjects&) { p = {7, U32(n)}; }
void Fill(InputMousePayload& p, int n, const SharedObjects&)
{
    p.input.kind = MouseInput::WHEEL;
    p.input.id = n;
    p.input.x = 10;
    p.input.y = 20;
    p.input.rightDown = true;
    p.input.modifiers = MODIFIER_CONTROL | MODIFIER_SHIFT;
    // A negative rotation, so the sign has to survive too.
    p.input.wheelRotation = -240;
}
void Fill(InputKeyPayload& p, int n, const SharedObjects&)
{
    p.input.kind = KeyInput::KEY_UP;
    p.input.id = n;
    p.input.keyCode = 67;
    p.input.unicodeKey = 0x43;
    p.input.modifiers = MODIFIER_ALT | MODIFIER_CONTROL | MODIFIER_SHIFT;
    p.input.x = 3;
}
void Fill(TrackingDataPayload& p, int n, const SharedObjects&)
{
    p.data.trackerID = U32(n);
    p.data.kind = 3;
    p.data.pose = MatrixOf(n);
    p.data.buttons = -1;
    // Together with the device list below, this gives the record two containers of its own. The
    // clone must have copies of them, since the source is destroyed before the comparison.
    p.data.buttonList = {1, 2, 3};
    p.data.extra = 4;
    // The two devices differ in every value, so a copy that repeated the first would be noticed.
    // The number 0x1234567890 needs more than 32 bits and would not survive being narrowed.
    p.data.devices = {{MatrixOf(1), {1, 2, 3}, 0x1234567890ull, 5}, {MatrixOf(2), {4, 5, 6}, 7, 8}};
}
void Fill(SceneImportedPayload& p, int n, const SharedObjects&) { p = {1, U32(n), Text("car.obj", n)}; }
void Fill(ReservedSmallPayload& p, int n, const SharedObjects&) { p = {n}; }
void Fill(CommandExecutePayload& p, int n, const SharedObjects&) { p = {Text("setparam kernel.iconsSize", n)}; }
void Fill(ReservedBlockPayload& p, int n, const SharedObjects&)
{
    p.value = U16(n);
    // Products above 255 wrap to a byte: i = 3 with n = 100 gives 300, stored as 44. The source
    // and the expected payload wrap alike, so the comparison still holds.
    for (int i = 0; i < 64; ++i) p.block[i] = U8(i * n);
}
void Fill(SceneVariantStateQueryPayload&, int, const SharedObjects&) {}   // never a record
// Needs 40 bits, which a 32 bit field could not keep. The type number fits into the zero low byte
// without a carry.
void Fill(SceneDestroyedPayload& p, int n, const SharedObjects&) { p = {0xDEADBEEF00ull + std::uint64_t(n)}; }
void Fill(RenderImagePayload& p, int n, const SharedObjects&) { p = {1, U32(n), 800, 600, Text("shot.png", n), 1, 0, 16, "note"}; }
void Fill(RenderImageDonePayload& p, int n, const SharedObjects&) { p = {1, U32(n), 800, 600, Text("shot.png", n)}; }
// Holds the tile by value, so each record has a tile of its own and shares only the pixels. The
// pointer payload below shares the whole tile, which is why both counts are checked at the end.
void Fill(RenderTilePayload& p, int n, const SharedObjects& o) { p = {1, U32(n), Tile(n, o)}; }
void Fill(RenderTilePointerPayload& p, int n, const SharedObjects& o) { p = {1, U32(n), o.tile}; }
void Fill(PresentationModeChangedPayload& p, int, const SharedObjects&) { p = {1}; }
void Fill(ImageSavedPayload& p, int n, const SharedObjects&) { p = {Text("saved.png", n)}; }
void Fill(StreamControlPayload& p, int n, const SharedObjects&) { p = {0x123456789ull, U16(n)}; }

// The payloads that hold scene records without a comparison of their own.
template <class Payload> bool Same(const Payload& a, const Payload& b) { return a == b; }
bool Same(const SceneNodePickedPayload& a, const SceneNodePickedPayload& b)
{
    // Lists the fields by hand, so a field added to the hit goes unchecked until it is added here
    // and in Fill.
    return a.sceneID == b.sceneID && a.hit.nodeID == b.hit.nodeID && a.hit.distance == b.hit.distance &&
           a.hit.point == b.hit.point && a.hit.normal == b.hit.normal && a.hit.geometryID == b.hit.geometryID &&
           a.hit.primitiveIndex == b.hit.primitiveIndex && a.hit.triangleIndex == b.hit.triangleIndex;
}
bool Same(const SceneNodeLightPayload& a, const SceneNodeLightPayload& b)
{
    // Covers the light fields that Fill sets. The attached profile is compared as a handle, and
    // both sides got theirs from the same shared set.
    return a.sceneID == b.sceneID && a.nodeID == b.nodeID && a.light.type == b.light.type &&
           a.light.diffuse == b.light.diffuse && a.light.angle == b.light.angle && a.light.exponent == b.light.exponent &&
           a.light.attenuation == b.light.attenuation && a.light.name == b.light.name && a.light.attached == b.light.attached;
}

// Builds a record of the type with a filled payload, clones it, releases the source, and checks that
// the clone still holds what the source held. False for a type that is no record.
template <std::int32_t Type> bool CloneSurvivesRelease(const SharedObjects& objects)
{
    // There is no else branch, so the lines below are still compiled for the two queries, though
    // never run for them. That is why those payloads need a Fill, and a comparison that compiles.
    if constexpr (Type == Event::SCENE_NODE_MATRIX_QUERY || Type == Event::SCENE_VARIANT_STATE_QUERY) return false;
    EventPtr source = NewEvent<Type>();
    Fill(PayloadOf<Type>(*source), Type, objects);
    // Filled on its own with the same number and objects, not copied from the source, so it stays
    // valid after the source has been released.
    EventPayload<Type> expected;
    Fill(expected, Type, objects);
    source->next = source.get();   // whatever the source's link, the clone's is null
    EventPtr clone = CloneEvent(source.get());
    // Has to come between the clone and the comparison: from here on, the clone can show the right
    // values only if it owns or shares them properly.
    source.reset();
    // A refused clone is reported through the return value, and the caller holds it against what
    // the type should do.
    if (!clone) return false;
    EXPECT_EQ(clone->type, Type);
    EXPECT_EQ(clone->next, nullptr);
    EXPECT_TRUE(Same(PayloadOf<Type>(*clone), expected)) << Event::TypeName(Type);
    // Lets the clone go before returning. The expected payload follows at the end of the function,
    // so no count taken from the shared set is left over for the next type.
    clone.reset();
    return true;
}

TEST(Event, EveryRecordTypeClonesAndReleasesItsPayload)
{
    Testing::LogCapture log;
    // Lives through the whole loop, so an object let go too often by one type, or held on to by
    // another, shows in the counts at the end.
    SharedObjects objects;
    int records = 0;
    for (std::int32_t type = 0; type < Event::EVENT_TYPE_COUNT; ++type) {
        bool cloned = false;
        switch (type) {
// Turns the runtime number into a template argument, with one case for each entry of the type
// list. A number without an entry leaves cloned at false and fails the check below.
#define KELO_EVENT_CHECK(number, name, payload) \
    case number: cloned = CloneSurvivesRelease<number>(objects); break;
            KELO_EVENT_TYPES(KELO_EVENT_CHECK)
#undef KELO_EVENT_CHECK
        }
        const bool synchronous = type == Event::SCENE_NODE_MATRIX_QUERY || type == Event::SCENE_VARIANT_STATE_QUERY;
        EXPECT_EQ(cloned, !synchronous) << Event::TypeName(type);
        records += cloned ? 1 : 0;
    }
    // The numbers 0 to 138 make 139 types, and without the two queries 137 remain. The total has
    // to be adjusted when a type is added, which also guards against an entry quietly dropping
    // out.
    EXPECT_EQ(records, 137);
    // Nothing was refused, and every record and copy let its objects go again.
    EXPECT_EQ(log.Count(), 0u);
    // The 1 is the handle in objects itself. A higher count would mean that a record kept its
    // object, a lower one that it was let go too often.
    for (const std::int32_t count : {objects.image->GetReferenceCount(), objects.material->GetReferenceCount(),
                                     objects.geometry->GetReferenceCount(), objects.variant->GetReferenceCount(),
                                     objects.probe->GetReferenceCount(), objects.node->GetReferenceCount(),
                                     objects.lightProfile->GetReferenceCount()})
        EXPECT_EQ(count, 1);
    // The pixels were shared by tiles within records and the tile by pointer records, so each
    // count covers a different path.
    EXPECT_EQ(objects.pixels.use_count(), 1);
    EXPECT_EQ(objects.tile.use_count(), 1);
}

TEST(Event, NamedFactoriesFillTheirPayloadsInOrder)
{
    const ParameterID id("Navigation", "speed", "0");
    EventPtr set(NewParamSetEvent(id, "2.5"));
    EXPECT_EQ(set->type, Event::PARAM_SET);
    EXPECT_TRUE(Same(PayloadOf<Event::PARAM_SET>(*set), ParamTextPayload{id, "2.5"}));

    EventPtr created(NewModuleCreatedEvent("RayTracer", ModuleID(SERVER_RENDER, 1, 0)));
    EXPECT_EQ(created->type, Event::MODULE_CREATED);
    EXPECT_TRUE(Same(PayloadOf<Event::MODULE_CREATED>(*created), ModuleNamedPayload{"RayTracer", ModuleID(SERVER_RENDER, 1, 0)}));

    // Takes file, scene and node in the order of the payload, unlike the export below, which fills
    // the same payload type.
    EventPtr import(NewSceneImportEvent("car.obj", 0xFFFF, 0xFFFFFFFF));
    EXPECT_EQ(import->type, Event::SCENE_IMPORT);
    EXPECT_TRUE(Same(PayloadOf<Event::SCENE_IMPORT>(*import), SceneFilePayload{"car.obj", 0xFFFF, 0xFFFFFFFF}));

    EventPtr exported(NewSceneExportEvent(2, 7, "out.obj"));   // scene and node first, the file last
    EXPECT_EQ(exported->type, Event::SCENE_EXPORT);
    EXPECT_TRUE(Same(PayloadOf<Event::SCENE_EXPORT>(*exported), SceneFilePayload{"out.obj", 2, 7}));

    EventPtr show(NewGUIParamsShowEvent(id, 1));
    EXPECT_EQ(show->type, Event::GUI_PARAMS_SHOW);
    EXPECT_TRUE(Same(PayloadOf<Event::GUI_PARAMS_SHOW>(*show), GUIParamsShowPayload{id, 1}));

    // The descriptor travels as a copy: the sender may change or drop its own at once.
    GUIParamInfo info(id, CONTROL_DROP_SOURCE);
    // Gives the descriptor an optional part that the test can take away after sending.
    info.dataObject = ParamDragData{"KELO_Material", {3, 0, 0, 0, 1, 0, 0, 0}};
    EventPtr registration(NewGUIParamRegisterEvent(info, "drag"));
    EventPtr greyed(NewGUIParamShowEvent(info, 0));
    // Keeps the state as it was sent. Once info is changed on the next line, only records with a
    // copy of their own still equal this one.
    const GUIParamInfo sent = info;
    info.dataObject.reset();
    EXPECT_EQ(registration->type, Event::GUI_PARAM_REGISTER);
    EXPECT_TRUE(Same(PayloadOf<Event::GUI_PARAM_REGISTER>(*registration), GUIParamRegisterPayload{sent, "drag"}));
    EXPECT_EQ(greyed->type, Event::GUI_PARAM_SHOW);
    EXPECT_TRUE(Same(PayloadOf<Event::GUI_PARAM_SHOW>(*greyed), GUIParamFlagPayload{sent, 0}));

    // The two sizes are negative and must arrive as given, since the factory is not expected to
    // replace them.
    EventPtr image(NewRenderImageEvent(1, 4, -1, -1, "shot.png", 1, 0, 16, "note"));
    EXPECT_EQ(image->type, Event::RENDER_IMAGE);
    EXPECT_TRUE(Same(PayloadOf<Event::RENDER_IMAGE>(*image), RenderImagePayload{1, 4, -1, -1, "shot.png", 1, 0, 16, "note"}));

    EventPtr render(Event::CreateSceneRender(3, 0xFFFFFFFF, 0xFFFF, 1));
    EXPECT_TRUE(Same(PayloadOf<Event::SCENE_RENDER>(*render), SceneRenderPayload{3, 0xFFFFFFFF, 0xFFFF, 1}));
}

TEST(Event, SynchronousAndUnknownTypesAreRefused)
{
    // Two numbers within the range that belong to no record, and the nearest number beyond either
    // end. Each call names the refused number in its message.
    const struct {
        std::int32_t type;
        const char* clone;
        const char* release;
    } cases[] = {
        {71, "CloneEvent: unknown event type 71", "ReleaseEvent: unknown event type 71"},
        {121, "CloneEvent: unknown event type 121", "ReleaseEvent: unknown event type 121"},
        {139, "CloneEvent: unknown event type 139", "ReleaseEvent: unknown event type 139"},
        {-1, "CloneEvent: unknown event type -1", "ReleaseEvent: unknown event type -1"},
    };
    for (const auto& c : cases) {
        Testing::LogCapture log;
        // A bare header on the stack, deliberately not put into an EventPtr: only the calls below
        // may touch it, and its storage goes with the scope.
        Event header;
        header.type = c.type;
        EXPECT_EQ(CloneEvent(&header), nullptr);
        ReleaseEvent(&header);   // logs and frees nothing (the header lives on the stack)
        EXPECT_TRUE(log.Has(c.clone, 1));
        EXPECT_TRUE(log.Has(c.release, 1));
    }
}

TEST(Event, CloneOfParamChangedOwnsItsTexts)
{
    EventPtr source = NewEvent<Event::PARAM_CHANGED>(ParameterID("pool", "name", "3", "desc"), wxString("value"),
                                                   wxString("core.GUIEnvironment"));
    EventPtr clone = CloneEvent(source.get());
    // With the source gone, the texts read below must belong to the clone.
    source.reset();
    // Refers into the clone, so it must not be used after the reset at the end of the test.
    const auto& change = PayloadOf<Event::PARAM_CHANGED>(*clone);
    EXPECT_EQ(change.id.ToString(), "pool.name.3");
    EXPECT_EQ(change.id.description, "desc");
    EXPECT_EQ(change.value, "value");
    EXPECT_EQ(change.sender, "core.GUIEnvironment");
    clone.reset();
}

// Counts its own deletion.
class CountedMaterial : public Material {
public:
    CountedMaterial(int& deletions) : Material("m"), deletions(deletions) {}
    ~CountedMaterial() override { ++deletions; }
    // Bound to the counter of the test, which is declared before any handle and so outlives the
    // last of them.
    int& deletions;
};

TEST(Event, ObjectRequestsShareTheirObject)
{
    int deletions = 0;
    CountedPtr<Material> material(new CountedMaterial(deletions));
    EventPtr source = NewEvent<Event::SCENE_MATERIAL_ADD>(std::uint16_t(1), material);
    EventPtr clone = CloneEvent(source.get());
    EXPECT_EQ(PayloadOf<Event::SCENE_MATERIAL_ADD>(*clone).material.Get(), material.Get());
    // The local handle, the source and the clone make three. After both resets only the local one
    // is left, so nothing has been deleted.
    EXPECT_EQ(material->GetReferenceCount(), 3);
    source.reset();
    clone.reset();
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(material->GetReferenceCount(), 1);

    // An object whose request reaches nobody goes with the last record that holds it.
    EventPtr orphan = NewEvent<Event::SCENE_MATERIAL_ADD>(std::uint16_t(1), CountedPtr<Material>(new CountedMaterial(deletions)));
    // The temporary handle ended with the statement that made the record. The record is then the
    // sole owner, and the count goes from 0 to 1 deletions.
    orphan.reset();
    EXPECT_EQ(deletions, 1);
}

TEST(Event, TilesAreSharedByCount)
{
    auto tile = std::make_shared<RenderTileData>();
    tile->pixels = std::make_shared<std::vector<Vector4>>(4);
    EventPtr data = NewEvent<Event::RENDER_TILE_DATA>(std::uint16_t(0), 0u, tile);
    // One count for the local pointer and one for the record. The clone makes it 3, which shows
    // that it shares the tile instead of duplicating it.
    EXPECT_EQ(tile.use_count(), 2);
    EventPtr clone = CloneEvent(data.get());
    EXPECT_EQ(tile.use_count(), 3);
    clone.reset();
    EXPECT_EQ(tile.use_count(), 2);
    data.reset();

    // Handing over *tile gives the record a tile of its own, so the count of the tile no longer
    // tells anything. The pixels inside are still shared, and theirs goes from 2 to 3 and back to
    // 1.
    EventPtr result = Event::CreateRenderTileResult(0, 5, *tile);
    EXPECT_EQ(tile->pixels.use_count(), 2);
    EventPtr copy = CloneEvent(result.get());
    EXPECT_EQ(tile->pixels.use_count(), 3);
    result.reset();
    copy.reset();
    EXPECT_EQ(tile->pixels.use_count(), 1);
}

TEST(Event, LightAndTrackingRecordsAreCopiedWhole)
{
    Light light;
    light.type = Light::SPOT;
    light.name = "lamp.ies";
    EventPtr set = Event::CreateSceneNodeLightSet(2, 9, light);
    TrackingData tracking;
    tracking.kind = 1;
    tracking.buttonList = {1, 2, 3};
    tracking.devices.resize(2);
    EventPtr track = NewEvent<Event::TRACKING_DATA>(tracking);
    EventPtr setClone = CloneEvent(set.get());
    EventPtr trackClone = CloneEvent(track.get());
    // Both sources go before the first read, so the name, the button list and the devices have to
    // come from storage that belongs to the clones.
    set.reset();
    track.reset();
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_LIGHT_SET>(*setClone).light.name, "lamp.ies");
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_LIGHT_SET>(*setClone).nodeID, 9u);
    EXPECT_EQ(PayloadOf<Event::TRACKING_DATA>(*trackClone).data.buttonList.size(), 3u);
    EXPECT_EQ(PayloadOf<Event::TRACKING_DATA>(*trackClone).data.devices.size(), 2u);
    setClone.reset();
    trackClone.reset();
}

TEST(Event, NamesAndHeaderOnlyRecords)
{
    EXPECT_STREQ(Event::TypeName(0), "QUIT");
    EXPECT_STREQ(Event::TypeName(65), "SCENE_NODE_ADD");
    // 138 is the highest valid number and still has a name, while 139 falls back to a fixed text.
    EXPECT_STREQ(Event::TypeName(138), "RESERVED_138");
    EXPECT_STREQ(Event::TypeName(139), "UNKNOWN");
    // An empty payload type has no data members, so such a record has nothing to carry beyond its
    // header.
    EXPECT_TRUE(std::is_empty_v<EventPayload<Event::QUIT>>);
    EXPECT_TRUE(std::is_empty_v<EventPayload<Event::SCENE_BVH_OPTIMIZE>>);
}


// A record read as the payload of a type that carries another one would be read and written past its
// end; types that share a payload read each other's records.
TEST(EventDeathTest, ARecordReadAsAnotherTypesPayloadEndsTheProcess)
{
    // In this style each death check starts the test program anew instead of going on in a forked
    // copy, which matters once other threads may be running. The child then runs this test again
    // from its top up to the check.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const EventPtr quit = NewEvent<Event::QUIT>();
    ASSERT_TRUE(quit);
    // The check sits in PayloadOf itself, so the process ends before the assignment can write past
    // the small record.
    EXPECT_DEATH(PayloadOf<Event::RENDER_IMAGE>(*quit).fileName = "x", "event record read as the payload of another type");
    const Event& constQuit = *quit;
    // Goes through the const access, which has to refuse the mismatch as well.
    EXPECT_DEATH(std::fprintf(stderr, "%d\n", int(PayloadOf<Event::SCENE_CREATED>(constQuit).sceneID)),
                 "event record read as the payload of another type");
    EventPtr unknown = NewEvent<Event::QUIT>();
    ASSERT_TRUE(unknown);
    unknown->type = 139;   // no such type
    // Refused even though the record was made as QUIT: what counts is the type the header states
    // now, not the one it was created with.
    EXPECT_DEATH(PayloadOf<Event::QUIT>(*unknown), "event record read as the payload of another type");
    // The death happened in a child process, so this line is reached. The type must be valid again
    // before the EventPtr lets the record go, because release refuses number 139 and would free
    // nothing.
    unknown->type = Event::QUIT;

    const EventPtr set = NewEvent<Event::PARAM_SET>(ParameterID("Mod", "size", "0"), wxString("12"));
    ASSERT_TRUE(set);
    // Both types carry the same payload type, so reading across them is allowed and gives the same
    // text.
    EXPECT_EQ(PayloadOf<Event::PARAM_REGISTER>(*set).text, "12");
    EXPECT_EQ(PayloadOf<Event::PARAM_SET>(*set).text, "12");
}

}  // namespace
}  // namespace KELO
