// A substitute OpenVR runtime for the tests (see fakeheadsets.h), built from the runtime's published
// headers: its entry points are defined against their declarations there, its interfaces are the C
// function tables those headers declare, filled with functions of exactly the tables' types, and the
// records it writes are the headers' records. A program whose own declarations of these differ calls
// the wrong entries or reads the wrong bytes here, as it would with the real runtime.
#define VR_API_EXPORT 1
#include "openvr.h"
#include "openvr_capi.h"

#include "modules/fakeheadsets.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using namespace KELO::Testing;

namespace {

FakeOpenVR& State()
{
    static FakeOpenVR state;
    return state;
}

using Hold = std::unique_lock<std::recursive_mutex>;

FakeOpenVR::Device* DeviceAt(TrackedDeviceIndex_t index)
{
    return index < FakeOpenVR::DEVICES ? &State().devices[index] : nullptr;
}

// Waits while the test holds the call, with the lock let go. (No condition variable: the one that
// takes any lock would keep the library from being unloaded.)
void WaitWhileHeld(Hold& hold, bool FakeOpenVRState::*held, bool FakeOpenVRState::*waiting)
{
    while (State().*held) {
        State().*waiting = true;
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        hold.lock();
    }
    State().*waiting = false;
}

HmdMatrix34_t ToMatrix34(const FakeOpenVR::Matrix34& m)
{
    HmdMatrix34_t out{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) out.m[row][col] = m[std::size_t(row)][std::size_t(col)];
    return out;
}

// ---- the system table ------------------------------------------------------------------------------

void RecommendedSize(uint32_t* width, uint32_t* height)
{
    Hold hold(State().lock);
    *width = State().width;
    *height = State().height;
}
HmdMatrix44_t Projection(EVREye eye, float, float)
{
    Hold hold(State().lock);
    HmdMatrix44_t out{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) out.m[row][col] = State().projection[eye & 1][std::size_t(row)][std::size_t(col)];
    return out;
}
HmdMatrix34_t EyeToHead(EVREye eye)
{
    Hold hold(State().lock);
    return ToMatrix34(State().eyeToHead[eye & 1]);
}
ETrackedDeviceClass DeviceClass(TrackedDeviceIndex_t index)
{
    Hold hold(State().lock);
    return ETrackedDeviceClass(DeviceAt(index) ? DeviceAt(index)->deviceClass : 0);
}
bool Connected(TrackedDeviceIndex_t index)
{
    Hold hold(State().lock);
    return DeviceAt(index) && DeviceAt(index)->connected;
}
uint32_t StringProperty(TrackedDeviceIndex_t index, ETrackedDeviceProperty property, char* buffer, uint32_t size,
                        ETrackedPropertyError* error)
{
    Hold hold(State().lock);
    *error = ETrackedPropertyError(vr::TrackedProp_Success);
    const FakeOpenVR::Device* device = DeviceAt(index);
    if (!device) return 0;
    const vr::ETrackedDeviceProperty asked = vr::ETrackedDeviceProperty(property);
    const std::string& text = asked == vr::Prop_SerialNumber_String      ? device->serial
                              : asked == vr::Prop_RenderModelName_String ? device->renderModel
                                                                         : device->trackingSystem;
    if (text.empty()) return 0;
    const uint32_t needed = uint32_t(text.size() + 1);
    if (buffer && size >= needed) std::memcpy(buffer, text.c_str(), needed);
    else *error = ETrackedPropertyError(vr::TrackedProp_BufferTooSmall);
    return needed;
}
bool PollEvent(struct VREvent_t* event, uint32_t size)
{
    Hold hold(State().lock);
    // The runtime writes the record of its own size and refuses any other.
    if (State().events.empty() || size != sizeof(vr::VREvent_t)) return false;
    const FakeOpenVR::QueuedEvent queued = State().events.front();
    State().events.pop_front();
    vr::VREvent_t record{};
    record.eventType = queued.type;
    record.trackedDeviceIndex = queued.device;
    record.data.controller.button = queued.button;
    std::memcpy(event, &record, sizeof record);
    return true;
}
bool ControllerState(TrackedDeviceIndex_t index, VRControllerState_t* state, uint32_t size)
{
    Hold hold(State().lock);
    // The C header's record is not the one the runtime writes on Linux, which packs it to 4 bytes: the
    // runtime checks the size against its own.
    if (size != sizeof(vr::VRControllerState_t)) return false;
    const FakeOpenVR::Device* device = DeviceAt(index);
    if (!device || !device->hasState) return false;
    vr::VRControllerState_t record{};
    record.unPacketNum = 1;
    record.ulButtonPressed = ~0ull;   // never read by the program: it would show in the wrong field
    record.rAxis[0].x = device->axisX;
    record.rAxis[0].y = device->axisY;
    std::memcpy(state, &record, sizeof record);
    return true;
}

// ---- the compositor table --------------------------------------------------------------------------

EVRCompositorError WaitGetPoses(struct TrackedDevicePose_t* poses, uint32_t count, struct TrackedDevicePose_t*, uint32_t)
{
    Hold hold(State().lock);
    ++State().polls;
    State().calls.push_back("poll");
    WaitWhileHeld(hold, &FakeOpenVRState::holdPoses, &FakeOpenVRState::waitingInPoses);
    for (uint32_t i = 0; i < count && i < FakeOpenVR::DEVICES; ++i) {
        vr::TrackedDevicePose_t pose{};
        pose.bPoseIsValid = State().devices[i].poseValid;
        pose.bDeviceIsConnected = State().devices[i].connected;
        const HmdMatrix34_t m = ToMatrix34(State().devices[i].pose);
        std::memcpy(&pose.mDeviceToAbsoluteTracking, &m, sizeof m);
        std::memcpy(&poses[i], &pose, sizeof pose);
    }
    return EVRCompositorError(vr::VRCompositorError_None);
}
EVRCompositorError Submit(EVREye eye, struct Texture_t* texture, struct VRTextureBounds_t* bounds, EVRSubmitFlags)
{
    Hold hold(State().lock);
    State().submits.push_back({std::int32_t(eye), reinterpret_cast<std::uintptr_t>(texture->handle),
                               {bounds->uMin, bounds->vMin, bounds->uMax, bounds->vMax}});
    return EVRCompositorError(State().submitError);
}

// ---- the render-model table ------------------------------------------------------------------------

// A model handed out, with the arrays it points into.
struct HandedModel {
    RenderModel_t model;   // first: the pointer handed out is the holder's
    std::vector<RenderModel_Vertex_t> vertices;
    std::vector<uint16_t> indices;
};
struct HandedTexture {
    RenderModel_TextureMap_t texture;
    std::vector<uint8_t> pixels;
};

EVRRenderModelError LoadModel(char* name, struct RenderModel_t** out)
{
    Hold hold(State().lock);
    WaitWhileHeld(hold, &FakeOpenVRState::holdModels, &FakeOpenVRState::waitingInModels);
    auto found = State().models.find(name);
    // Answered like a name the runtime does not know.
    if (found == State().models.end()) return EVRRenderModelError(vr::VRRenderModelError_InvalidModel);
    FakeOpenVR::Model& model = found->second;
    if (model.loadingLooks > 0) {
        --model.loadingLooks;
        return EVRRenderModelError(vr::VRRenderModelError_Loading);
    }
    if (model.error != 0) return EVRRenderModelError(model.error);
    auto made = std::make_unique<HandedModel>();
    for (const FakeOpenVR::Vertex& v : model.vertices) {
        RenderModel_Vertex_t vertex{};
        std::memcpy(vertex.vPosition.v, v.position, sizeof v.position);
        std::memcpy(vertex.vNormal.v, v.normal, sizeof v.normal);
        std::memcpy(vertex.rfTextureCoord, v.texCoord, sizeof v.texCoord);
        made->vertices.push_back(vertex);
    }
    made->indices = model.indices;
    made->model.rVertexData = made->vertices.data();
    made->model.unVertexCount = uint32_t(made->vertices.size());
    made->model.rIndexData = made->indices.data();
    made->model.unTriangleCount = uint32_t(made->indices.size() / 3);
    made->model.diffuseTextureId = model.textureID;
    ++State().modelLoads;
    ++State().outstandingModels;
    *out = &made.release()->model;
    return EVRRenderModelError(vr::VRRenderModelError_None);
}
void FreeModel(struct RenderModel_t* model)
{
    Hold hold(State().lock);
    --State().outstandingModels;
    delete reinterpret_cast<HandedModel*>(model);
}
EVRRenderModelError LoadTexture(TextureID_t id, struct RenderModel_TextureMap_t** out)
{
    Hold hold(State().lock);
    auto found = State().textures.find(id);
    if (found == State().textures.end()) return EVRRenderModelError(vr::VRRenderModelError_InvalidTexture);
    auto made = std::make_unique<HandedTexture>();
    made->pixels = found->second;
    made->texture.unWidth = 2;
    made->texture.unHeight = 2;
    made->texture.rubTextureMapData = made->pixels.data();
    made->texture.format = EVRRenderModelTextureFormat(State().textureFormat);
    made->texture.unMipLevels = 1;
    ++State().outstandingTextures;
    *out = &made.release()->texture;
    return EVRRenderModelError(vr::VRRenderModelError_None);
}
void FreeTexture(struct RenderModel_TextureMap_t* texture)
{
    Hold hold(State().lock);
    --State().outstandingTextures;
    delete reinterpret_cast<HandedTexture*>(texture);
}
char* ModelErrorName(EVRRenderModelError error)
{
    static char notFound[] = "NotFound", other[] = "SomeError";
    return error == EVRRenderModelError(vr::VRRenderModelError_InvalidModel) ? notFound : other;
}

// The tables, every entry the program does not call left empty: a call through a misplaced entry
// jumps to nothing.
VR_IVRSystem_FnTable MakeSystem()
{
    VR_IVRSystem_FnTable table{};
    table.GetRecommendedRenderTargetSize = RecommendedSize;
    table.GetProjectionMatrix = Projection;
    table.GetEyeToHeadTransform = EyeToHead;
    table.GetTrackedDeviceClass = DeviceClass;
    table.IsTrackedDeviceConnected = Connected;
    table.GetStringTrackedDeviceProperty = StringProperty;
    table.PollNextEvent = PollEvent;
    table.GetControllerState = ControllerState;
    return table;
}
VR_IVRCompositor_FnTable MakeCompositor()
{
    VR_IVRCompositor_FnTable table{};
    table.WaitGetPoses = WaitGetPoses;
    table.Submit = Submit;
    return table;
}
VR_IVRRenderModels_FnTable MakeRenderModels()
{
    VR_IVRRenderModels_FnTable table{};
    table.LoadRenderModel_Async = LoadModel;
    table.FreeRenderModel = FreeModel;
    table.LoadTexture_Async = LoadTexture;
    table.FreeTexture = FreeTexture;
    table.GetRenderModelErrorNameFromEnum = ModelErrorName;
    return table;
}
VR_IVRSystem_FnTable SYSTEM = MakeSystem();
VR_IVRCompositor_FnTable COMPOSITOR = MakeCompositor();
VR_IVRRenderModels_FnTable RENDER_MODELS = MakeRenderModels();

const std::string TABLE = "FnTable:";

}  // namespace

extern "C" __attribute__((visibility("default"))) FakeOpenVR* FakeOpenVRControl() { return &State(); }

namespace vr {

uint32_t VR_CALLTYPE VR_InitInternal2(EVRInitError* error, EVRApplicationType, const char*)
{
    Hold hold(State().lock);
    ++State().initCalls;
    *error = EVRInitError(State().initError);
    return State().initError == 0 ? State().token : 0;
}
void VR_CALLTYPE VR_ShutdownInternal()
{
    Hold hold(State().lock);
    ++State().shutdownCalls;
    State().calls.push_back("shutdown");
}
bool VR_CALLTYPE VR_IsInterfaceVersionValid(const char* version)
{
    Hold hold(State().lock);
    return std::strcmp(version, IVRSystem_Version) != 0 || State().systemVersionValid;
}
// Hands out the tables of the versions these headers declare, under their "FnTable:" names; the C++
// interface objects of the plain names are not what a program loading by name can use, and a version
// other than the headers' has another layout: neither is handed out.
void* VR_CALLTYPE VR_GetGenericInterface(const char* version, EVRInitError* error)
{
    Hold hold(State().lock);
    State().asked.emplace_back(version);
    *error = VRInitError_None;
    const std::string name(version);
    if (name == TABLE + IVRSystem_Version) return &SYSTEM;
    if (name == TABLE + IVRCompositor_Version && State().hasCompositor) return &COMPOSITOR;
    if (name == TABLE + IVRRenderModels_Version && State().hasRenderModels) return &RENDER_MODELS;
    *error = VRInitError_Init_InterfaceNotFound;
    return nullptr;
}
uint32_t VR_CALLTYPE VR_GetInitToken()
{
    Hold hold(State().lock);
    return State().token;
}
const char* VR_CALLTYPE VR_GetVRInitErrorAsEnglishDescription(EVRInitError error)
{
    switch (error) {
    case VRInitError_None: return "No Error (0)";
    case VRInitError_Init_InterfaceNotFound: return "Interface Not Found (105)";
    case VRInitError_Init_HmdNotFoundPresenceFailed: return "Hmd Not Found Presence Failed (126)";
    default: return "Other Error";
    }
}

}  // namespace vr
