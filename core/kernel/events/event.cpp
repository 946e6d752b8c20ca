/*
 * Expands the table KELO_EVENT_TYPES into three switches that give a record's name, copy it and
 * free it, and defines the factories that other code calls. Event has no virtual functions, so
 * copying and deleting must first cast to the EventRecord that the type number stands for; a wrong
 * number would run the wrong constructor or destructor. Both therefore test the number with
 * IsRecordType before they cast. The factories only pass their arguments to NewEvent, which stores
 * them in the payload by position.
 */
#include "kernel/events/event.h"

#include "base/loghelper.h"
#include "image/image.h"
#include "scene/materials/environmentprobe.h"
#include "scene/geometry/geometry.h"
#include "scene/materials/material.h"
#include "scene/nodes/scenenode.h"
#include "scene/variants/variant.h"

namespace KELO {

namespace {
// Records offered only synchronously are never allocated, copied or freed as records.
bool IsRecordType(std::int32_t type)
{
    // Accepts 0 to 138 without 71 and 121. The two query types still have cases in the switches
    // below, since the table is expanded whole, but this test keeps them from being reached.
    return type >= 0 && type < Event::EVENT_TYPE_COUNT && type != Event::SCENE_NODE_MATRIX_QUERY &&
           type != Event::SCENE_VARIANT_STATE_QUERY;
}
}  // namespace

const char* Event::TypeName(std::int32_t type)
{
    // The preprocessor turns each row into a case that returns the bare name as a literal, so the
    // result needs no freeing and stays valid for the whole run.
    switch (type) {
#define KELO_EVENT_NAME(number, name, payload) \
    case number: return #name;
        KELO_EVENT_TYPES(KELO_EVENT_NAME)
#undef KELO_EVENT_NAME
    default: return "UNKNOWN";
    }
}

EventPtr CloneEvent(const Event* event)
{
    // A null record gives a null copy without a log line, unlike an unknown type.
    if (!event) return nullptr;
    if (!IsRecordType(event->type)) {
        LogHelper(wxString::Format("CloneEvent: unknown event type %i", static_cast<int>(event->type)), LOG_ERROR);
        return nullptr;
    }
    // Stays null when the allocation fails, so a caller has to expect null even for a good record.
    Event* copy = nullptr;
    switch (event->type) {
#define KELO_EVENT_CLONE(number, name, payload)                                                        \
    case number:                                                                                       \
        copy = new (std::nothrow) EventRecord<payload>(static_cast<const EventRecord<payload>&>(*event)); \
        break;
        KELO_EVENT_TYPES(KELO_EVENT_CLONE)
#undef KELO_EVENT_CLONE
    }
    // The copy constructor also took over the original's link. Left in place, it would tie the
    // copy into whatever chain the original is in.
    if (copy) copy->next = nullptr;
    return EventPtr(copy);
}

void ReleaseEvent(Event* event)
{
    // Null is accepted and ignored. For a real record only that one is freed; next is not
    // followed.
    if (!event) return;
    if (!IsRecordType(event->type)) {
        LogHelper(wxString::Format("ReleaseEvent: unknown event type %i", static_cast<int>(event->type)), LOG_ERROR);
        return;
    }
    // The cast restores the full type, so that the destructor of the payload runs and releases its
    // strings and counted pointers.
    switch (event->type) {
#define KELO_EVENT_RELEASE(number, name, payload)          \
    case number:                                           \
        delete static_cast<EventRecord<payload>*>(event);  \
        break;
        KELO_EVENT_TYPES(KELO_EVENT_RELEASE)
#undef KELO_EVENT_RELEASE
    }
}

// ---- Named factories ------------------------------------------------------------------------------

EventPtr Event::CreateQuit() { return NewEvent<QUIT>(); }
EventPtr Event::CreateLogLevelSet(std::int32_t level) { return NewEvent<LOG_LEVEL_SET>(level); }
EventPtr Event::CreateModuleUse(const wxString& moduleName) { return NewEvent<MODULE_USE>(moduleName); }
EventPtr Event::CreateModuleForbid(const wxString& moduleName) { return NewEvent<MODULE_FORBID>(moduleName); }
EventPtr Event::CreateModuleRun(const wxString& moduleName) { return NewEvent<MODULE_RUN>(moduleName); }
EventPtr Event::CreateModuleStarted(const wxString& moduleName, ModuleID id) { return NewEvent<MODULE_STARTED>(moduleName, id); }

EventPtr Event::CreateSceneRender(std::uint16_t sceneID, std::uint32_t cameraID, std::uint16_t windowID, std::uint8_t stereo)
{
    // The arguments land in the payload by position. Brace initialisation refuses narrowing, so a
    // 32-bit variable in the place of a 16-bit ID does not compile, but two swapped values of one
    // type do.
    return NewEvent<SCENE_RENDER>(sceneID, cameraID, windowID, stereo);
}

EventPtr Event::CreateWindowFullscreenSet(std::uint16_t windowID, std::int32_t mode, std::int32_t x, std::int32_t y,
                                        std::int32_t width, std::int32_t height, std::uint32_t colour)
{
    return NewEvent<WINDOW_FULLSCREEN_SET>(windowID, mode, x, y, width, height, colour);
}

EventPtr Event::CreateRenderServerSet(std::uint16_t windowID, std::uint32_t nodeID)
{
    return NewEvent<RENDER_SERVER_SET>(windowID, nodeID);
}

EventPtr Event::CreatePaneShow(std::int32_t pane, std::uint8_t show) { return NewEvent<PANE_SHOW>(pane, show); }

EventPtr Event::CreateSceneNodeLightSet(std::uint16_t sceneID, std::uint32_t nodeID, const Light& light)
{
    // The payload gets a Light of its own; the caller's reference need not outlive the call.
    return NewEvent<SCENE_NODE_LIGHT_SET>(sceneID, nodeID, light);
}

EventPtr Event::CreateSceneNodeLODRangeSet(std::uint16_t sceneID, std::uint32_t nodeID, std::uint32_t childIndex, float distance)
{
    return NewEvent<SCENE_NODE_LOD_RANGE_SET>(sceneID, nodeID, childIndex, distance);
}

EventPtr Event::CreateSceneCameraFit(std::uint16_t sceneID, std::uint32_t cameraID, std::uint32_t nodeID)
{
    // Camera and node are both 32-bit, so nothing but the order here and in SceneCameraFitPayload
    // keeps them apart.
    return NewEvent<SCENE_CAMERA_FIT>(sceneID, cameraID, nodeID);
}

EventPtr Event::CreateSceneCameraResetView(std::uint16_t sceneID, std::uint32_t cameraID)
{
    // Uses the general node payload: the camera's ID ends up in nodeID.
    return NewEvent<SCENE_CAMERA_RESET_VIEW>(sceneID, cameraID);
}

EventPtr Event::CreateSceneCameraParametersSet(std::uint16_t sceneID, std::uint32_t cameraID, std::int32_t width,
                                             std::int32_t height, float nearPlane, float farPlane, float fov,
                                             std::int32_t upFix)
{
    return NewEvent<SCENE_CAMERA_PARAMETERS_SET>(sceneID, cameraID, width, height, nearPlane, farPlane, fov, upFix);
}

EventPtr Event::CreateRenderStarted(std::uint16_t sceneID, std::uint32_t cameraID, std::uint16_t windowID)
{
    return NewEvent<RENDER_STARTED>(sceneID, cameraID, windowID);
}

EventPtr Event::CreateRenderFrameDone(std::uint16_t syncGroup, std::uint32_t frame)
{
    return NewEvent<RENDER_FRAME_DONE>(syncGroup, frame);
}

EventPtr Event::CreateRenderFrameAck(std::uint16_t syncGroup, std::uint32_t frame)
{
    return NewEvent<RENDER_FRAME_ACK>(syncGroup, frame);
}

EventPtr Event::CreateSceneImported(std::uint16_t sceneID, std::uint32_t rootNodeID, const wxString& fileName)
{
    return NewEvent<SCENE_IMPORTED>(sceneID, rootNodeID, fileName);
}

EventPtr Event::CreateCommandExecute(const wxString& commandLine) { return NewEvent<COMMAND_EXECUTE>(commandLine); }

EventPtr Event::CreateRenderTileResult(std::uint16_t sceneID, std::uint32_t value, const RenderTileData& tile)
{
    // Copies the whole tile into the record, so the sender may reuse its buffer object afterwards.
    return NewEvent<RENDER_TILE_RESULT>(sceneID, value, tile);
}

EventPtr Event::CreatePresentationModeChanged(std::uint8_t on) { return NewEvent<PRESENTATION_MODE_CHANGED>(on); }

EventPtr NewParamSetEvent(const ParameterID& id, const wxString& value) { return NewEvent<Event::PARAM_SET>(id, value); }

EventPtr NewModuleCreatedEvent(const wxString& moduleName, ModuleID id)
{
    return NewEvent<Event::MODULE_CREATED>(moduleName, id);
}

EventPtr NewSceneImportEvent(const wxString& fileName, std::uint16_t sceneID, std::uint32_t parentNodeID)
{
    // Import and export share SceneFilePayload; here its nodeID holds the parent that the import
    // goes under.
    return NewEvent<Event::SCENE_IMPORT>(fileName, sceneID, parentNodeID);
}

EventPtr NewSceneExportEvent(std::uint16_t sceneID, std::uint32_t nodeID, const wxString& fileName)
{
    return NewEvent<Event::SCENE_EXPORT>(fileName, sceneID, nodeID);
}

EventPtr NewGUIParamsShowEvent(const ParameterID& id, std::uint8_t show) { return NewEvent<Event::GUI_PARAMS_SHOW>(id, show); }

EventPtr NewGUIParamRegisterEvent(const GUIParamInfo& info, const wxString& value)
{
    // The descriptor is stored by value along with the value text, so the record does not refer
    // back to the caller's objects.
    return NewEvent<Event::GUI_PARAM_REGISTER>(info, value);
}

EventPtr NewGUIParamShowEvent(const GUIParamInfo& info, std::uint8_t flag) { return NewEvent<Event::GUI_PARAM_SHOW>(info, flag); }

EventPtr NewRenderImageEvent(std::uint32_t sceneID, std::uint32_t cameraID, std::int32_t width, std::int32_t height,
                           const wxString& fileName, std::uint8_t save, std::uint8_t addToScene,
                           std::int32_t imageIndex, const wxString& imageName)
{
    // Nine values go in by position. save and addToScene have one type and stand side by side, so
    // a swap would go unnoticed by the compiler.
    return NewEvent<Event::RENDER_IMAGE>(sceneID, cameraID, width, height, fileName, save, addToScene, imageIndex, imageName);
}

}  // namespace KELO
