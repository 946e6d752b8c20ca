/*
 * Derives everything that must agree about a record's type from one table. Rows of number, name
 * and payload become the enum, the map from number to payload and the payload test here, and the
 * naming, copying and freeing switches in the implementation. NewEvent stamps the number,
 * PayloadOf checks it before casting, and EventPtr ends in ReleaseEvent, which picks the
 * destructor by it. The number is the one run-time link from an Event pointer to its full type. A
 * new type needs a row, a raised EVENT_TYPE_COUNT and, if none fits, a payload struct.
 */
#pragma once
// Event records: every request, notification, command, parameter change, log line, input event and
// rendered tile travels as one. A record is a header (link and type) followed by the payload of its
// type; every record of a type has the same payload, so records are built, copied and freed by type.
//
// Objects that requests hand to a scene (materials, geometries, nodes, variants, probes, images) are
// held by counted pointers: a record keeps its object alive until the scene has taken it, a clone
// shares it, and an object that reaches no scene is freed with the last record that holds it.

#include "base/check.h"
#include "base/countedptr.h"
#include "base/math/matrix4.h"
#include "base/math/vector3.h"
#include "image/image.h"
#include "kernel/events/inputevents.h"
#include "kernel/events/rendertiledata.h"
#include "kernel/events/trackingdata.h"
#include "kernel/modules/moduleid.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterid.h"
#include "scene/materials/environmentprobe.h"
#include "scene/geometry/geometry.h"
#include "scene/materials/light.h"
#include "scene/materials/material.h"
#include "scene/rayhit.h"
#include "scene/nodes/scenenode.h"
#include "scene/variants/variant.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace KELO {

// A declaration is enough, as SceneNodeMatrixQueryPayload holds only a pointer to it.
class Scene;
// Named early because ReleaseEvent, EventDeleter and EventPtr come before the struct, whose own
// factories return EventPtr.
struct Event;

// A render window ID that names no window: "a new window" in a render request, "none" in a reply.
inline constexpr std::uint16_t WINDOW_ID_NONE = 0xFFFF;

// Frees the record and what its payload owns. A record of an unknown type is logged and not freed.
void ReleaseEvent(Event* event);

// Releases a record when it goes out of scope.
struct EventDeleter {
    // The default deleter would delete through Event, which has no virtual destructor, while the
    // object is an EventRecord whose payload may own strings and counted pointers. Records of
    // types 71 and 121 do not belong in an EventPtr, as ReleaseEvent logs them and frees nothing.
    void operator()(Event* event) const { ReleaseEvent(event); }
};
// The one owner of a record: factories return it, and posting, pushing or distributing a record takes
// it. A raw Event* only looks at a record someone else owns (a module's processEvent, the dispatcher).
using EventPtr = std::unique_ptr<Event, EventDeleter>;

// Every type: number, name and payload.
#define KELO_EVENT_TYPES(X) \
    X(0, QUIT, EmptyPayload) \
    X(1, LOG_MESSAGE, LogMessagePayload) \
    X(2, LOG_LEVEL_SET, LogLevelPayload) \
    X(3, PARAM_SET, ParamTextPayload) \
    X(4, PARAM_CHANGED, ParamChangedPayload) \
    X(5, PARAM_REGISTER, ParamTextPayload) \
    X(6, PARAM_REMOVE, ParamIDPayload) \
    X(7, GUI_PARAM_REGISTER, GUIParamRegisterPayload) \
    X(8, GUI_PARAMS_REMOVE, ParamIDPayload) \
    X(9, GUI_PARAM_SHOW, GUIParamFlagPayload) \
    X(10, GUI_PARAM_ENABLE, GUIParamFlagPayload) \
    X(11, GUI_GROUP_ADD, GUIGroupAddPayload) \
    X(12, GUI_LAYOUT_SET, ParamTextPayload) \
    X(13, MODULE_USE, ModuleNamePayload) \
    X(14, MODULE_FORBID, ModuleNamePayload) \
    X(15, MODULE_RELEASE, ModuleRefPayload) \
    X(16, MODULE_RELEASED, ModuleNamedPayload) \
    X(17, MODULE_RUN, ModuleNamePayload) \
    X(18, MODULE_CREATED, ModuleNamedPayload) \
    X(19, SCENE_IMAGE_ADD, SceneImageAddPayload) \
    X(20, SCENE_IMPORT, SceneFilePayload) \
    X(21, IO_IMPORT, SceneFilePayload) \
    X(22, SCENE_EXPORT, SceneFilePayload) \
    X(23, SCENE_RENDER, SceneRenderPayload) \
    X(24, WINDOW_FULLSCREEN_SET, WindowFullscreenSetPayload) \
    X(25, WINDOW_FULLSCREEN_TOGGLE, WindowPayload) \
    X(26, RENDER_SYNC_BEGIN, RenderSyncBeginPayload) \
    X(27, WINDOW_CURSOR_SHOW, WindowFlagPayload) \
    X(28, WINDOW_ACTIVATE, WindowPayload) \
    X(29, RENDER_SERVER_SET, RenderServerSetPayload) \
    X(30, PANE_SHOW, PaneShowPayload) \
    X(31, GUI_PARAMS_SHOW, GUIParamsShowPayload) \
    X(32, MODULE_MESSAGE, ModuleMessagePayload) \
    X(33, SCENE_CREATE, SceneCreatePayload) \
    X(34, SCENE_CREATED, ScenePayload) \
    X(35, SCENE_REMOVE, ScenePayload) \
    X(36, SCENE_REMOVED, ScenePayload) \
    X(37, SCENE_IMAGE_ADDED, SceneImageAddedPayload) \
    X(38, SCENE_MATERIAL_ADD, SceneMaterialAddPayload) \
    X(39, SCENE_MATERIAL_ADDED, SceneObjectPayload) \
    X(40, SCENE_MATERIAL_REMOVE, SceneTextPayload) \
    X(41, SCENE_MATERIAL_REMOVED, SceneObjectPayload) \
    X(42, SCENE_MATERIAL_FLAT_MIRROR_SET, SceneTextPayload) \
    X(43, SCENE_GEOMETRY_ADD, SceneGeometryAddPayload) \
    X(44, SCENE_GEOMETRY_ADDED, SceneObjectPayload) \
    X(45, SCENE_GEOMETRY_REMOVE, SceneObjectPayload) \
    X(46, SCENE_GEOMETRY_REMOVED, SceneObjectPayload) \
    X(47, SCENE_VARIANT_ADD, SceneVariantAddPayload) \
    X(48, SCENE_VARIANT_ADDED, SceneObjectPayload) \
    X(49, SCENE_VARIANT_REMOVE, SceneObjectPayload) \
    X(50, SCENE_VARIANT_REMOVED, SceneObjectPayload) \
    X(51, SCENE_VARIANT_ACTIVE_STATE_SET, SceneVariantStatePayload) \
    X(52, SCENE_VARIANT_ACTIVE_STATE_CHANGED, SceneVariantStatePayload) \
    X(53, SCENE_VARIANT_DETAIL_STATE_SET, SceneVariantDetailStateSetPayload) \
    X(54, SCENE_ENVIRONMENT_PROBE_ADD, SceneProbeAddPayload) \
    X(55, SCENE_ENVIRONMENT_PROBE_ADDED, SceneObjectPayload) \
    X(56, SCENE_ENVIRONMENT_PROBE_ENABLE, SceneObjectFlagPayload) \
    X(57, SCENE_ENVIRONMENT_PROBE_STATIC_SET, SceneObjectFlagPayload) \
    X(58, SCENE_CLIPPING_PLANE_ADD, SceneClippingPlaneAddPayload) \
    X(59, SCENE_CLIPPING_PLANE_ADDED, SceneObjectPayload) \
    X(60, SCENE_NODE_COPY, SceneNodeCopyPayload) \
    X(61, SCENE_NODE_MOVE, SceneNodeParentPayload) \
    X(62, SCENE_NODE_MOVED, SceneNodeParentPayload) \
    X(63, SCENE_NODE_CHILD_INDEX_SET, SceneNodeIndexPayload) \
    X(64, SCENE_NODE_CHILD_INDEX_CHANGED, SceneNodeIndexPayload) \
    X(65, SCENE_NODE_ADD, SceneNodeAddPayload) \
    X(66, SCENE_NODE_ADDED, SceneNodeParentPayload) \
    X(67, SCENE_NODE_REMOVE, SceneNodePayload) \
    X(68, SCENE_NODE_REMOVED, SceneNodePayload) \
    X(69, SCENE_NODE_NAME_SET, SceneNodeTextPayload) \
    X(70, SCENE_NODE_NAME_CHANGED, SceneNodePayload) \
    X(71, SCENE_NODE_MATRIX_QUERY, SceneNodeMatrixQueryPayload) \
    X(72, SCENE_NODE_MATRIX_SET, SceneNodeMatrixPayload) \
    X(73, SCENE_NODE_TRANSFORM, SceneNodeMatrixPayload) \
    X(74, SCENE_NODE_TRANSLATION_SET, SceneNodeVectorPayload) \
    X(75, SCENE_NODE_MATRIX_CHANGED, SceneNodeMatrixPayload) \
    X(76, SCENE_NODE_PICKED, SceneNodePickedPayload) \
    X(77, SCENE_NODE_GEOMETRY_SET, SceneNodeObjectPayload) \
    X(78, SCENE_NODE_GEOMETRY_CHANGED, SceneNodeObjectPayload) \
    X(79, SCENE_NODE_MATERIAL_SET, SceneNodeTextPayload) \
    X(80, SCENE_NODE_MATERIAL_CHANGED, SceneNodeObjectPayload) \
    X(81, SCENE_NODE_LIGHT_SET, SceneNodeLightPayload) \
    X(82, SCENE_NODE_LIGHT_CHANGED, SceneNodePayload) \
    X(83, SCENE_NODE_LOD_RANGE_SET, SceneNodeLODRangePayload) \
    X(84, SCENE_NODE_SWITCH_CHILD_SET, SceneNodeSwitchPayload) \
    X(85, SCENE_NODE_SWITCH_CHILD_CHANGED, SceneNodeSwitchPayload) \
    X(86, SCENE_NODE_SOUND_SOURCE_SET, SceneNodeSoundSourcePayload) \
    X(87, SCENE_NODE_SOUND_SOURCE_STATE_SET, SceneNodeStatePayload) \
    X(88, SCENE_NODE_ACTIVE_SET, SceneNodeFlagPayload) \
    X(89, SCENE_NODE_ACTIVE_CHANGED, SceneNodeActiveChangedPayload) \
    X(90, SCENE_CAMERA_FIT, SceneCameraFitPayload) \
    X(91, SCENE_CAMERA_FIT_FAR_PLANE, SceneCameraFitPayload) \
    X(92, SCENE_CAMERA_RESET_VIEW, SceneNodePayload) \
    X(93, SCENE_CAMERA_PARAMETERS_SET, SceneCameraParametersSetPayload) \
    X(94, SCENE_CAMERA_GENERIC_PROJECTION_SET, SceneCameraGenericProjectionSetPayload) \
    X(95, SCENE_CAMERA_CHANGED, SceneNodePayload) \
    X(96, SCENE_CARPET_ADD, SceneCarpetAddPayload) \
    X(97, SCENE_CARPET_ADDED, SceneIndexPayload) \
    X(98, SCENE_CARPET_REMOVE, SceneNodePayload) \
    X(99, SCENE_CARPET_REMOVED, SceneIndexPayload) \
    X(100, SCENE_CARPET_SET, SceneCarpetSetPayload) \
    X(101, SCENE_CARPET_OFFSET_UPDATE, SceneNodeVectorPayload) \
    X(102, RESERVED_102, Reserved102Payload) \
    X(103, RENDER_STARTED, RenderStartedPayload) \
    X(104, RENDER_REQUEST, RenderRequestPayload) \
    X(105, RENDER_WINDOW_CREATED, RenderWindowCreatedPayload) \
    X(106, RENDER_WINDOW_ACTIVATED, RenderWindowActivatedPayload) \
    X(107, RENDER_WINDOW_CLOSED, WindowPayload) \
    X(108, RENDER_WINDOW_RESIZED, WindowPayload) \
    X(109, RENDER_SYNC_END, SyncGroupPayload) \
    X(110, RENDER_FRAME_DONE, RenderFramePayload) \
    X(111, RENDER_FRAME_ACK, RenderFramePayload) \
    X(112, INPUT_MOUSE, InputMousePayload) \
    X(113, INPUT_KEY, InputKeyPayload) \
    X(114, TRACKING_DATA, TrackingDataPayload) \
    X(115, MODULE_STARTED, ModuleNamedPayload) \
    X(116, SCENE_IMPORTED, SceneImportedPayload) \
    X(117, RESERVED_117, ReservedSmallPayload) \
    X(118, SCENE_BVH_OPTIMIZE, EmptyPayload) \
    X(119, COMMAND_EXECUTE, CommandExecutePayload) \
    X(120, RESERVED_120, ReservedBlockPayload) \
    X(121, SCENE_VARIANT_STATE_QUERY, SceneVariantStateQueryPayload) \
    X(122, SCENE_DESTROYED, SceneDestroyedPayload) \
    X(123, RENDER_IMAGE, RenderImagePayload) \
    X(124, RENDER_IMAGE_DONE, RenderImageDonePayload) \
    X(125, RENDER_FRAME_DRAWN, SceneNodePayload) \
    X(126, RENDER_TILE_REQUEST, RenderTilePayload) \
    X(127, RENDER_TILE_RESULT, RenderTilePayload) \
    X(128, RENDER_TILE_DATA, RenderTilePointerPayload) \
    X(129, RESERVED_129, RenderTilePayload) \
    X(130, RESERVED_130, RenderTilePayload) \
    X(131, PRESENTATION_MODE_CHANGED, PresentationModeChangedPayload) \
    X(132, IMAGE_SAVED, ImageSavedPayload) \
    X(133, SCENE_MATERIAL_SELECT_NODES, SceneObjectPayload) \
    X(134, SCENE_MATERIAL_APPLY_TO_SELECTION, SceneObjectPayload) \
    X(135, RESERVED_135, ReservedBlockPayload) \
    X(136, STREAM_CONTROL, StreamControlPayload) \
    X(137, RESERVED_137, ReservedSmallPayload) \
    X(138, RESERVED_138, RenderTilePointerPayload)

// The header that each record starts with. Copying a bare Event takes the link and the type and
// leaves the payload behind, which is why copies go through CloneEvent and reading goes through
// PayloadOf.
struct Event {
    // Unscoped with a fixed 32-bit type, so the names convert to the std::int32_t template
    // arguments used below. EVENT_TYPE_COUNT is written by hand as the highest number plus one:
    // with a row 139 added and the count left alone, CloneEvent would return null for the new type
    // and ReleaseEvent would not free it.
    enum EVENT_TYPE : std::int32_t {
#define KELO_EVENT_ENUM(number, name, payload) name = number,
        // Each row gives one enumerator: row 23 becomes SCENE_RENDER = 23. A number used twice
        // stops the build, since the switches made from the table would then have two equal case
        // labels.
        KELO_EVENT_TYPES(KELO_EVENT_ENUM)
#undef KELO_EVENT_ENUM
        EVENT_TYPE_COUNT = 139,
    };

    // Owns nothing: freeing a record leaves its successor alone, so a chain has to be taken apart
    // record by record. NewEvent and CloneEvent hand records out with a null link.
    Event* next = nullptr;
    // A record that is built without NewEvent reads as QUIT until its type is set. Once set, it
    // must not change to a type with another payload, because the destructor is chosen by it.
    std::int32_t type = QUIT;

    // The type's name ("SCENE_NODE_ADD"), or "UNKNOWN".
    static const char* TypeName(std::int32_t type);

    // Factories named by the types that other parts build most; see also NewEvent below.
    static EventPtr CreateQuit();
    static EventPtr CreateLogLevelSet(std::int32_t level);
    static EventPtr CreateModuleUse(const wxString& moduleName);
    static EventPtr CreateModuleForbid(const wxString& moduleName);
    static EventPtr CreateModuleRun(const wxString& moduleName);
    // MODULE_CREATED and MODULE_RELEASED carry the same payload, so only the type tells the three
    // notices apart.
    static EventPtr CreateModuleStarted(const wxString& moduleName, ModuleID id);
    static EventPtr CreateSceneRender(std::uint16_t sceneID, std::uint32_t cameraID, std::uint16_t windowID, std::uint8_t stereo);
    // mode and the four placement values are all signed 32-bit numbers stored in this order; the
    // compiler does not notice a mix-up among them.
    static EventPtr CreateWindowFullscreenSet(std::uint16_t windowID, std::int32_t mode, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height, std::uint32_t colour);
    static EventPtr CreateRenderServerSet(std::uint16_t windowID, std::uint32_t nodeID);
    static EventPtr CreatePaneShow(std::int32_t pane, std::uint8_t show);
    // The record holds its own Light, so the caller's may go away after the call.
    static EventPtr CreateSceneNodeLightSet(std::uint16_t sceneID, std::uint32_t nodeID, const Light& light);
    static EventPtr CreateSceneNodeLODRangeSet(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t childIndex, float distance);
    // The camera comes before the node, and both are 32-bit IDs.
    static EventPtr CreateSceneCameraFit(std::uint16_t sceneID, std::uint32_t cameraID, std::uint32_t nodeID);
    // The record has no camera field of its own: readers find cameraID in
    // SceneNodePayload::nodeID.
    static EventPtr CreateSceneCameraResetView(std::uint16_t sceneID, std::uint32_t cameraID);
    static EventPtr CreateSceneCameraParametersSet(std::uint16_t sceneID, std::uint32_t cameraID, std::int32_t width,
                                                 std::int32_t height, float nearPlane, float farPlane, float fov,
                                                 std::int32_t upFix);
    static EventPtr CreateRenderStarted(std::uint16_t sceneID, std::uint32_t cameraID, std::uint16_t windowID);
    static EventPtr CreateRenderFrameDone(std::uint16_t syncGroup, std::uint32_t frame);
    static EventPtr CreateRenderFrameAck(std::uint16_t syncGroup, std::uint32_t frame);
    static EventPtr CreateSceneImported(std::uint16_t sceneID, std::uint32_t rootNodeID, const wxString& fileName);
    static EventPtr CreateCommandExecute(const wxString& commandLine);
    // The tile is stored by value, so building and cloning such a record both copy it.
    static EventPtr CreateRenderTileResult(std::uint16_t sceneID, std::uint32_t value, const RenderTileData& tile);
    static EventPtr CreatePresentationModeChanged(std::uint8_t on);

    // Scene requests, posted by importers, editors and the scene-graph window (scenerequests.cpp, which
    // also has the factories of the records with texts).
    static EventPtr CreateSceneMaterialAdd(std::uint16_t sceneID, CountedPtr<Material> material);
    // The pointer comes by value: a caller that still needs the geometry passes a copy of its
    // pointer, one that is done with it can move it in.
    static EventPtr CreateSceneGeometryAdd(std::uint16_t sceneID, CountedPtr<Geometry> geometry);
    static EventPtr CreateSceneVariantAdd(std::uint16_t sceneID, CountedPtr<Variant> variant);
    // The target scene comes before the source scene, as in SceneNodeCopyPayload. Both are 16-bit,
    // so a swapped pair compiles.
    static EventPtr CreateSceneNodeCopy(std::uint16_t targetSceneID, std::uint16_t sourceSceneID, std::uint32_t nodeID,
                                      std::uint32_t targetParentID);
    static EventPtr CreateSceneNodeMove(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t newParentID);
    // The parent is the last argument and the last field, with the node between scene and parent.
    static EventPtr CreateSceneNodeAdd(std::uint16_t sceneID, CountedPtr<SceneNode> node, std::uint32_t parentID);
    static EventPtr CreateSceneNodeNameSet(std::uint16_t sceneID, std::uint32_t nodeID, const wxString& name);
    static EventPtr CreateSceneNodeTransform(std::uint16_t sceneID, std::uint32_t nodeID, const Matrix4& matrix);
    static EventPtr CreateSceneNodeGeometrySet(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t geometryID);
    // Takes the material by its name, whereas CreateSceneNodeGeometrySet takes an ID; the notice
    // SCENE_NODE_MATERIAL_CHANGED carries an ID as well.
    static EventPtr CreateSceneNodeMaterialSet(std::uint16_t sceneID, std::uint32_t nodeID, const wxString& materialName);
    // activeChild: a child index, -1 none, -2 all.
    static EventPtr CreateSceneNodeSwitchChildSet(std::uint16_t sceneID, std::uint32_t nodeID, std::int64_t activeChild);
    static EventPtr CreateSceneNodeActiveSet(std::uint16_t sceneID, std::uint32_t nodeID, std::uint8_t active);
};

// ---- Payloads -------------------------------------------------------------------------------------
// Payloads compare field by field, so that a copy can be checked against what it was copied from.

struct EmptyPayload { bool operator==(const EmptyPayload&) const = default; };
struct LogMessagePayload {
    wxString text;
    std::int32_t level = 0;
    bool operator==(const LogMessagePayload&) const = default;
};
struct LogLevelPayload { std::int32_t level = 0; bool operator==(const LogLevelPayload&) const = default; };
// Shared by PARAM_SET, PARAM_REGISTER and GUI_LAYOUT_SET. PayloadOf lets any of the three be read
// as another, so a handler must look at the type to know what text holds.
struct ParamTextPayload {
    ParameterID id;
    wxString text;   // value or layout file
    bool operator==(const ParamTextPayload&) const = default;
};
// Begins with the same two field types as ParamTextPayload but is a type of its own: reading a
// PARAM_CHANGED record as PARAM_SET fails the check in PayloadOf.
struct ParamChangedPayload {
    ParameterID id;
    wxString value;
    wxString sender;
    bool operator==(const ParamChangedPayload&) const = default;
};
// Shared by PARAM_REMOVE and GUI_PARAMS_REMOVE.
struct ParamIDPayload { ParameterID id; bool operator==(const ParamIDPayload&) const = default; };
struct GUIParamRegisterPayload {
    GUIParamInfo info;
    wxString value;
    bool operator==(const GUIParamRegisterPayload&) const = default;
};
// Shared by GUI_PARAM_SHOW and GUI_PARAM_ENABLE; the type decides what flag switches. The whole
// descriptor travels with it, not just the parameter's ID.
struct GUIParamFlagPayload {
    GUIParamInfo info;
    std::uint8_t flag = 0;
    bool operator==(const GUIParamFlagPayload&) const = default;
};
struct GUIGroupAddPayload {
    wxString label;
    wxString pool;
    wxString instance;
    bool operator==(const GUIGroupAddPayload&) const = default;
};
// Shared by the requests MODULE_USE, MODULE_FORBID and MODULE_RUN, which name a module by text;
// MODULE_RELEASE names it by ID.
struct ModuleNamePayload { wxString name; bool operator==(const ModuleNamePayload&) const = default; };
struct ModuleRefPayload { ModuleID id; bool operator==(const ModuleRefPayload&) const = default; };
// Shared by MODULE_CREATED, MODULE_STARTED and MODULE_RELEASED, which give both the name and the
// ID.
struct ModuleNamedPayload { wxString name; ModuleID id; bool operator==(const ModuleNamedPayload&) const = default; };
struct SceneImageAddPayload {
    wxString path;
    CountedPtr<Image> image;        // null: load by path
    std::int32_t index = -1;        // cube side
    wxString name;                  // empty: match by path
    std::uint8_t flag = 0;
    std::int32_t value = 0;
    bool operator==(const SceneImageAddPayload&) const = default;
};
// Shared by SCENE_IMPORT, IO_IMPORT and SCENE_EXPORT. NewSceneImportEvent puts the parent node
// into nodeID, NewSceneExportEvent the node to export.
struct SceneFilePayload {
    wxString fileName;
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    bool operator==(const SceneFilePayload&) const = default;
};
// Has the fields of RenderStartedPayload and one more. The two are separate types, so a
// SCENE_RENDER record cannot be read as RENDER_STARTED.
struct SceneRenderPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t cameraID = 0xFFFFFFFFu;
    std::uint16_t windowID = WINDOW_ID_NONE;
    std::uint8_t stereo = 0;
    bool operator==(const SceneRenderPayload&) const = default;
};
// Values that a sender leaves out keep these defaults: NewEvent with only a window ID and a mode
// leaves position and size at -1 and the colour at 0.
struct WindowFullscreenSetPayload {
    std::uint16_t windowID = 0;
    std::int32_t mode = 0, x = -1, y = -1, width = -1, height = -1;
    std::uint32_t colour = 0;
    bool operator==(const WindowFullscreenSetPayload&) const = default;
};
// Shared by WINDOW_FULLSCREEN_TOGGLE, WINDOW_ACTIVATE, RENDER_WINDOW_CLOSED and
// RENDER_WINDOW_RESIZED. The last carries no size, so a receiver has to get it elsewhere.
struct WindowPayload { std::uint16_t windowID = 0; bool operator==(const WindowPayload&) const = default; };
struct RenderSyncBeginPayload {
    std::uint16_t windowID = 0;
    std::uint16_t syncGroup = 0;
    bool operator==(const RenderSyncBeginPayload&) const = default;
};
struct WindowFlagPayload {
    std::uint16_t windowID = 0;
    std::uint8_t flag = 0;
    bool operator==(const WindowFlagPayload&) const = default;
};
struct RenderServerSetPayload {
    std::uint16_t windowID = 0;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    bool operator==(const RenderServerSetPayload&) const = default;
};
struct PaneShowPayload {
    std::int32_t pane = 0;
    std::uint8_t show = 0;
    bool operator==(const PaneShowPayload&) const = default;
};
struct GUIParamsShowPayload {
    ParameterID id;
    std::uint8_t show = 0;
    bool operator==(const GUIParamsShowPayload&) const = default;
};
struct ModuleMessagePayload {
    ModuleID id;
    std::int32_t value = 0;
    bool operator==(const ModuleMessagePayload&) const = default;
};
// The name comes first here, unlike in most scene payloads, which start with the scene ID.
struct SceneCreatePayload {
    wxString name;
    std::uint16_t sceneID = 0xFFFF;
    bool operator==(const SceneCreatePayload&) const = default;
};
// Shared by SCENE_CREATED, SCENE_REMOVE and SCENE_REMOVED. As the request and its notice look the
// same, the type alone says whether the scene has gone yet.
struct ScenePayload { std::uint16_t sceneID = 0xFFFF; bool operator==(const ScenePayload&) const = default; };
// Carries no scene ID: the image is told by name and index. flag starts at 1 here but at 0 in
// SceneImageAddPayload.
struct SceneImageAddedPayload {
    wxString name;
    std::uint8_t flag = 1;
    std::int32_t index = -1;
    bool operator==(const SceneImageAddedPayload&) const = default;
};
struct SceneMaterialAddPayload {
    std::uint16_t sceneID = 0xFFFF;
    CountedPtr<Material> material;
    bool operator==(const SceneMaterialAddPayload&) const = default;
};
// Twelve types share this, and the type decides whether objectID numbers a material, geometry,
// variant, probe or clipping plane. The check in PayloadOf cannot catch a geometry ID used as a
// variant ID, because both records have this payload.
struct SceneObjectPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t objectID = 0xFFFFFFFFu;
    bool operator==(const SceneObjectPayload&) const = default;
};
// Shared by SCENE_MATERIAL_REMOVE and SCENE_MATERIAL_FLAT_MIRROR_SET. The removal request carries
// text while the notice SCENE_MATERIAL_REMOVED carries an ID, so the two cannot be matched by
// their payloads.
struct SceneTextPayload {
    std::uint16_t sceneID = 0xFFFF;
    wxString text;
    bool operator==(const SceneTextPayload&) const = default;
};
struct SceneGeometryAddPayload {
    std::uint16_t sceneID = 0xFFFF;
    CountedPtr<Geometry> geometry;
    bool operator==(const SceneGeometryAddPayload&) const = default;
};
struct SceneVariantAddPayload {
    std::uint16_t sceneID = 0xFFFF;
    CountedPtr<Variant> variant;
    bool operator==(const SceneVariantAddPayload&) const = default;
};
// Shared by the request to set a variant's active state and the notice that it changed. The signed
// 64-bit state leaves room for negative values beside any 32-bit index.
struct SceneVariantStatePayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t variantID = 0xFFFFFFFFu;
    std::int64_t state = -2;
    bool operator==(const SceneVariantStatePayload&) const = default;
};
// Four strings follow the scene ID in the order variant, state, target, value. A factory that
// mixes them up still compiles.
struct SceneVariantDetailStateSetPayload {
    std::uint16_t sceneID = 0xFFFF;
    wxString variantName, stateName;
    wxString target;   // what the state sets: a node name, "S:<switch>", "V:<variant>", "PO:", "FOV:"...
    wxString value;    // its setting
    bool operator==(const SceneVariantDetailStateSetPayload&) const = default;
};
struct SceneProbeAddPayload {
    std::uint16_t sceneID = 0xFFFF;
    CountedPtr<EnvironmentProbe> probe;
    bool operator==(const SceneProbeAddPayload&) const = default;
};
struct SceneObjectFlagPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t objectID = 0xFFFFFFFFu;
    std::uint8_t flag = 0;
    bool operator==(const SceneObjectFlagPayload&) const = default;
};
// The comparison goes through all four floats with ==, so a NaN among them makes a record differ
// from its own copy.
struct SceneClippingPlaneAddPayload {
    std::uint16_t sceneID = 0xFFFF;
    float plane[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::uint8_t flag = 0;
    std::uint32_t planeID = 0xFFFFFFFFu;   // next free
    bool operator==(const SceneClippingPlaneAddPayload&) const = default;
};
struct SceneNodeCopyPayload {
    std::uint16_t targetSceneID = 0xFFFF, sourceSceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu, targetParentID = 0xFFFFFFFFu;
    bool operator==(const SceneNodeCopyPayload&) const = default;
};
// Shared by SCENE_NODE_MOVE, SCENE_NODE_MOVED and SCENE_NODE_ADDED. In a move request parentID is
// the new parent, and the old one is not recorded.
struct SceneNodeParentPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    std::uint32_t parentID = 0xFFFFFFFFu;
    bool operator==(const SceneNodeParentPayload&) const = default;
};
// Shared by the request to set a child index and the notice that it changed.
struct SceneNodeIndexPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    std::int64_t index = 0;
    bool operator==(const SceneNodeIndexPayload&) const = default;
};
struct SceneNodeAddPayload {
    std::uint16_t sceneID = 0xFFFF;
    CountedPtr<SceneNode> node;
    std::uint32_t parentID = 0xFFFFFFFFu;
    bool operator==(const SceneNodeAddPayload&) const = default;
};
// Eight types share this, among them some about cameras, for which nodeID is the camera's ID.
// SCENE_NODE_NAME_CHANGED and SCENE_NODE_LIGHT_CHANGED say only which node changed; the new name
// or light has to be looked up in the scene.
struct SceneNodePayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    bool operator==(const SceneNodePayload&) const = default;
};
// Shared by SCENE_NODE_NAME_SET and SCENE_NODE_MATERIAL_SET: text is the node's new name or the
// name of a material.
struct SceneNodeTextPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    wxString text;
    bool operator==(const SceneNodeTextPayload&) const = default;
};
// Offered synchronously before a node's matrix changes; never queued.
struct SceneNodeMatrixQueryPayload {
    // This pointer and matrix are borrowed for the length of the synchronous offer. A copy could
    // outlive what they point to, and CloneEvent refuses the type.
    Scene* scene = nullptr;
    CountedPtr<SceneNode> node;
    const Matrix4* matrix = nullptr;
    bool operator==(const SceneNodeMatrixQueryPayload&) const = default;
};
// Shared by SCENE_NODE_MATRIX_SET, SCENE_NODE_TRANSFORM and SCENE_NODE_MATRIX_CHANGED. The matrix
// is held by value, so unlike the query's it stays valid while the record waits in a queue.
struct SceneNodeMatrixPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    Matrix4 matrix;
    bool operator==(const SceneNodeMatrixPayload&) const = default;
};
// Shared by SCENE_NODE_TRANSLATION_SET and SCENE_CARPET_OFFSET_UPDATE.
struct SceneNodeVectorPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    Vector3 vector;
    bool operator==(const SceneNodeVectorPayload&) const = default;
};
// Declares no operator==, nor does SceneNodeLightPayload, so code that compares payloads has to
// leave these two out.
struct SceneNodePickedPayload { std::uint16_t sceneID = 0xFFFF; RayHit hit; };
// Shared by SCENE_NODE_GEOMETRY_SET, SCENE_NODE_GEOMETRY_CHANGED and SCENE_NODE_MATERIAL_CHANGED;
// objectID is a geometry or a material according to the type.
struct SceneNodeObjectPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    std::uint32_t objectID = 0xFFFFFFFFu;
    bool operator==(const SceneNodeObjectPayload&) const = default;
};
struct SceneNodeLightPayload { std::uint16_t sceneID = 0xFFFF; std::uint32_t nodeID = 0xFFFFFFFFu; Light light; };
struct SceneNodeLODRangePayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    std::uint32_t childIndex = 0;
    float distance = 0.0f;
    bool operator==(const SceneNodeLODRangePayload&) const = default;
};
// Signed 64-bit, so that the negative values for none and all fit beside any 32-bit child index. A
// record with only scene and node filled in has -1, which shows no child.
struct SceneNodeSwitchPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    std::int64_t activeChild = -1;
    bool operator==(const SceneNodeSwitchPayload&) const = default;
};
// The fields are filled by position and many are neighbouring floats, so a new field belongs at
// the end: put in the middle, it would shift the values of existing callers, often without a
// compile error.
struct SceneNodeSoundSourcePayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    float gain = 1.0f;
    std::uint8_t looping = 0;
    std::int32_t state = 0;
    float minGain = 0.0f, maxGain = 1.0f, referenceDistance = 1.0f, rollOffFactor = 1.0f, maxDistance = 0.0f, pitch = 1.0f;
    Vector3 direction;
    float coneInnerAngle = 360.0f, coneOuterAngle = 360.0f, coneOuterGain = 0.0f, offsetSeconds = 0.0f;
    wxString dataSource;
    bool operator==(const SceneNodeSoundSourcePayload&) const = default;
};
struct SceneNodeStatePayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    std::int32_t state = 0;
    bool operator==(const SceneNodeStatePayload&) const = default;
};
struct SceneNodeFlagPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    std::uint8_t flag = 0;
    bool operator==(const SceneNodeFlagPayload&) const = default;
};
// active and switchFlag are both bytes; the order of the arguments alone tells them apart.
struct SceneNodeActiveChangedPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    std::uint8_t active = 0;
    std::uint8_t switchFlag = 0;
    bool operator==(const SceneNodeActiveChangedPayload&) const = default;
};
// Shared by SCENE_CAMERA_FIT and SCENE_CAMERA_FIT_FAR_PLANE, so a handler must look at the type to
// know which fit is asked for.
struct SceneCameraFitPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t cameraID = 0xFFFFFFFFu;
    std::uint32_t nodeID = 0xFFFFFFFFu;
    bool operator==(const SceneCameraFitPayload&) const = default;
};
struct SceneCameraParametersSetPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t cameraID = 0xFFFFFFFFu;
    std::int32_t width = 0, height = 0;
    float nearPlane = 0.0f, farPlane = 0.0f, fov = 0.0f;
    std::int32_t upFix = -1;
    bool operator==(const SceneCameraParametersSetPayload&) const = default;
};
struct SceneCameraGenericProjectionSetPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t cameraID = 0xFFFFFFFFu;
    float nearPlane = 0.0f, farPlane = 0.0f;
    Vector3 offset;
    std::int32_t value = 0;
    float eyeSeparation = 0.0f;
    Vector3 eye, pa, pb, pc, eyeAxis;
    bool operator==(const SceneCameraGenericProjectionSetPayload&) const = default;
};
struct SceneCarpetAddPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t cameraID = 0xFFFFFFFFu;
    std::uint8_t tracking = 0;
    std::int32_t trackerID = -1;
    float eyeSeparation = 0.0f;
    bool operator==(const SceneCarpetAddPayload&) const = default;
};
// Shared by SCENE_CARPET_ADDED and SCENE_CARPET_REMOVED. The request SCENE_CARPET_REMOVE carries
// SceneNodePayload instead, so request and notice name the carpet in different ways.
struct SceneIndexPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::int64_t index = 0;
    bool operator==(const SceneIndexPayload&) const = default;
};
// The defaults of the first two settings are not their keep values: to leave eye separation and
// tracking as they are, a sender has to pass negative numbers, while trackerID is kept at its
// default 0.
struct SceneCarpetSetPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t cameraID = 0xFFFFFFFFu;
    float eyeSeparation = 0.0f;   // negative: the screens keep theirs
    std::int32_t tracking = 0;     // negative: kept
    std::int32_t trackerID = 0;    // positive: set
    bool operator==(const SceneCarpetSetPayload&) const = default;
};
// The empty braces zero the arrays. Without them a new record would hold indeterminate values,
// which the comparison, going element by element, would then read.
struct Reserved102Payload {
    std::uint16_t a = 0, b = 0;
    std::int32_t c[4] = {};
    std::uint8_t d = 0;
    std::int32_t e[7] = {};
    bool operator==(const Reserved102Payload&) const = default;
};
struct RenderStartedPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t cameraID = 0xFFFFFFFFu;
    std::uint16_t windowID = WINDOW_ID_NONE;
    bool operator==(const RenderStartedPayload&) const = default;
};
// A type of its own, although RenderFramePayload also holds a 16-bit and a 32-bit number;
// PayloadOf goes by type, not by layout.
struct RenderRequestPayload {
    std::uint16_t windowID = 0;
    std::uint32_t value = 0;
    bool operator==(const RenderRequestPayload&) const = default;
};
// The window ID is a signed 32-bit number here and 16-bit in the other window records, so passing
// it on to one of those factories needs a cast.
struct RenderWindowCreatedPayload {
    std::int32_t windowID = 0;
    bool operator==(const RenderWindowCreatedPayload&) const = default;
};
struct RenderWindowActivatedPayload {
    std::uint16_t windowID = 0;
    std::uint16_t sceneID = 0xFFFF;
    bool operator==(const RenderWindowActivatedPayload&) const = default;
};
struct SyncGroupPayload { std::uint16_t syncGroup = 0; bool operator==(const SyncGroupPayload&) const = default; };
// Shared by RENDER_FRAME_DONE and RENDER_FRAME_ACK, so both name a frame by its sync group and
// number.
struct RenderFramePayload {
    std::uint16_t syncGroup = 0;
    std::uint32_t frame = 0;
    bool operator==(const RenderFramePayload&) const = default;
};
struct InputMousePayload { MouseInput input; bool operator==(const InputMousePayload&) const = default; };
struct InputKeyPayload { KeyInput input; bool operator==(const InputKeyPayload&) const = default; };
struct TrackingDataPayload { TrackingData data; bool operator==(const TrackingDataPayload&) const = default; };
struct SceneImportedPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t rootNodeID = 0xFFFFFFFFu;
    wxString fileName;
    bool operator==(const SceneImportedPayload&) const = default;
};
struct ReservedSmallPayload { std::int32_t value = 0; bool operator==(const ReservedSmallPayload&) const = default; };
struct CommandExecutePayload { wxString commandLine; bool operator==(const CommandExecutePayload&) const = default; };
// Shared by types 120 and 135. The block sits inside the record, so cloning copies all 64 bytes.
struct ReservedBlockPayload {
    std::uint16_t value = 0;
    std::uint8_t block[64] = {};
    bool operator==(const ReservedBlockPayload&) const = default;
};
// Offered synchronously while a variant state is switched; never queued.
struct SceneVariantStateQueryPayload {
    // Neither typed nor counted: the record does not keep the object alive, and the pointer is
    // good only during the synchronous offer. CloneEvent refuses this type too.
    void* scene = nullptr;
    wxString detail;
    wxString answer;
    std::uint8_t handled = 0;
    bool operator==(const SceneVariantStateQueryPayload&) const = default;
};
// The address is kept as a plain number. It can be compared with a known pointer, but it keeps
// nothing alive and there may be no object behind it any more.
struct SceneDestroyedPayload {
    std::uint64_t pointer = 0;
    bool operator==(const SceneDestroyedPayload&) const = default;
};
struct RenderImagePayload {
    // The field is 32 bits wide, yet its default is still 0xFFFF and not 0xFFFFFFFF; a test for an
    // unset scene has to use the 16-bit value.
    std::uint32_t sceneID = 0xFFFF;
    std::uint32_t cameraID = 0xFFFFFFFFu;
    std::int32_t width = -1, height = -1;
    wxString fileName;
    std::uint8_t save = 0;         // write the image to the file
    std::uint8_t addToScene = 0;   // also hand it to the scenes' image cache
    std::int32_t imageIndex = 0;
    wxString imageName;
    bool operator==(const RenderImagePayload&) const = default;
};
struct RenderImageDonePayload {
    std::uint32_t sceneID = 0xFFFF;
    std::uint32_t cameraID = 0xFFFFFFFFu;
    std::int32_t width = -1, height = -1;
    wxString fileName;
    bool operator==(const RenderImageDonePayload&) const = default;
};
// Shared by RENDER_TILE_REQUEST, RENDER_TILE_RESULT and two reserved types, so request and result
// have the same shape.
struct RenderTilePayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t value = 0;
    RenderTileData tile;
    bool operator==(const RenderTilePayload&) const = default;
};
struct RenderTilePointerPayload {
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t value = 0;
    // Clones share this tile, so a change made through one record shows in the others. Equality
    // compares the pointers: two tiles with equal contents but separate storage count as
    // different.
    std::shared_ptr<RenderTileData> tile;
    bool operator==(const RenderTilePointerPayload&) const = default;
};
struct PresentationModeChangedPayload {
    std::uint8_t on = 0;
    bool operator==(const PresentationModeChangedPayload&) const = default;
};
struct ImageSavedPayload { wxString path; bool operator==(const ImageSavedPayload&) const = default; };
struct StreamControlPayload {
    std::uint64_t value = 0;
    std::uint16_t stream = 0;
    bool operator==(const StreamControlPayload&) const = default;
};

// ---- Records ----------------------------------------------------------------------------------------

template <std::int32_t Type> struct EventPayloadOf;
// The primary template is only declared, so asking for a number that has no row, such as 139,
// fails at compile time instead of giving a record without a payload.
#define KELO_EVENT_PAYLOAD(number, name, payload) \
    template <> struct EventPayloadOf<number> { using type = payload; };
KELO_EVENT_TYPES(KELO_EVENT_PAYLOAD)
#undef KELO_EVENT_PAYLOAD

template <std::int32_t Type> using EventPayload = typename EventPayloadOf<Type>::type;

// A record of one type: the header, then its payload.
template <class Payload> struct EventRecord final : Event {
    // NewEvent builds the record as an aggregate. A virtual function in Event or a constructor
    // here would end that and break its brace initialisation.
    Payload data;
};

// Allocates a record of the type with its payload built from the arguments (aggregate order, without
// the scene-independent header). Null when memory runs out.
template <std::int32_t Type, class... Args> EventPtr NewEvent(Args&&... args)
{
    // The first pair of braces is the Event header with its defaults, the second the payload.
    // Arguments left out at the end keep the field defaults:
    // NewEvent<Event::SCENE_RENDER>(sceneID, cameraID) has windowID WINDOW_ID_NONE and stereo 0.
    auto* record = new (std::nothrow) EventRecord<EventPayload<Type>>{{}, EventPayload<Type>{std::forward<Args>(args)...}};
    if (record) {
        record->next = nullptr;
        // Needed for every type but QUIT: the header starts as type 0, and PayloadOf and
        // ReleaseEvent would otherwise treat the record as one with an empty payload.
        record->type = Type;
    }
    return EventPtr(record);
}

// Whether records of the type carry the payload (several types share one); false for an unknown type.
template <class Payload> constexpr bool EventTypeCarries(std::int32_t type)
{
    // Compares payload types, not numbers. For SceneNodeParentPayload the answer is true for 61,
    // 62 and 66, and false for 60.
    switch (type) {
#define KELO_EVENT_CARRIES(number, name, payload) \
    case number: return std::is_same_v<Payload, payload>;
        KELO_EVENT_TYPES(KELO_EVENT_CARRIES)
#undef KELO_EVENT_CARRIES
    default: return false;
    }
}

// The payload of a record of the given type. A record whose type carries another payload ends the
// process (core/base/check.h): reading it as this one would read and write past its end.
template <std::int32_t Type> EventPayload<Type>& PayloadOf(Event& event)
{
    // Equal numbers settle it at once. The second test lets one handler serve related types:
    // PayloadOf<Event::SCENE_CAMERA_FIT> may also read a SCENE_CAMERA_FIT_FAR_PLANE record.
    KELO_CHECK(event.type == Type || EventTypeCarries<EventPayload<Type>>(event.type),
               "event record read as the payload of another type");
    // The cast is right only for an event that really is the base of an EventRecord; a bare Event
    // with a matching number passes the check but has no data behind it.
    return static_cast<EventRecord<EventPayload<Type>>&>(event).data;
}
template <std::int32_t Type> const EventPayload<Type>& PayloadOf(const Event& event)
{
    // The same check as for a writable record, so that looking at a const record is held to the
    // same rule.
    KELO_CHECK(event.type == Type || EventTypeCarries<EventPayload<Type>>(event.type),
               "event record read as the payload of another type");
    return static_cast<const EventRecord<EventPayload<Type>>&>(event).data;
}

// Named factories of the records that several parts build. Each allocates like NewEvent: null when
// memory runs out.
EventPtr NewParamSetEvent(const ParameterID& id, const wxString& value);
// Differs from Event::CreateModuleStarted only in the type stamped on the record.
EventPtr NewModuleCreatedEvent(const wxString& moduleName, ModuleID id);
// sceneID 0xFFFF: a new scene; parentNodeID 0xFFFFFFFF: the new scene's root.
EventPtr NewSceneImportEvent(const wxString& fileName, std::uint16_t sceneID, std::uint32_t parentNodeID);
// The arguments come in another order than the payload's (file name, scene, node).
EventPtr NewSceneExportEvent(std::uint16_t sceneID, std::uint32_t nodeID, const wxString& fileName);
// Takes a ParameterID, while NewGUIParamShowEvent takes a whole descriptor; the types
// GUI_PARAMS_SHOW and GUI_PARAM_SHOW differ by one letter but carry different payloads.
EventPtr NewGUIParamsShowEvent(const ParameterID& id, std::uint8_t show);
// GUI_PARAM_REGISTER and GUI_PARAM_SHOW with a copy of the descriptor.
EventPtr NewGUIParamRegisterEvent(const GUIParamInfo& info, const wxString& value);
EventPtr NewGUIParamShowEvent(const GUIParamInfo& info, std::uint8_t flag);
// sceneID is 32-bit here, as in the payload, whereas most other factories take a 16-bit scene ID.
EventPtr NewRenderImageEvent(std::uint32_t sceneID, std::uint32_t cameraID, std::int32_t width, std::int32_t height,
                           const wxString& fileName, std::uint8_t save, std::uint8_t addToScene,
                           std::int32_t imageIndex, const wxString& imageName);

// A copy of the record with a null link, or null (logged) for a type that cannot be copied: the two
// synchronous types 71 and 121 and numbers outside 0-138.
EventPtr CloneEvent(const Event* event);

}  // namespace KELO
