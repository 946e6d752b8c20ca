// A substitute OpenVR runtime for the tests (see fakeheadsets.h).
#include "modules/fakeheadsets.h"

#include <cstring>

using namespace KELO::Testing;
namespace OVR = KELO::Platform::OpenVR;

namespace {

FakeOpenVR& State()
{
    static FakeOpenVR state;
    return state;
}

using Hold = std::lock_guard<std::recursive_mutex>;

FakeOpenVR::Device* DeviceAt(std::uint32_t index)
{
    return index < OVR::MAX_DEVICES ? &State().devices[index] : nullptr;
}

void RecommendedSize(std::uint32_t* width, std::uint32_t* height)
{
    Hold hold(State().lock);
    *width = State().width;
    *height = State().height;
}
void Projection(std::int32_t eye, float, float, std::int32_t, OVR::Matrix44* out)
{
    Hold hold(State().lock);
    *out = State().projection[eye & 1];
}
void EyeToHead(std::int32_t eye, OVR::Matrix34* out)
{
    Hold hold(State().lock);
    *out = State().eyeToHead[eye & 1];
}
bool Connected(std::uint32_t index)
{
    Hold hold(State().lock);
    return DeviceAt(index) && DeviceAt(index)->connected;
}
std::int32_t DeviceClass(std::uint32_t index)
{
    Hold hold(State().lock);
    return DeviceAt(index) ? DeviceAt(index)->deviceClass : 0;
}
std::uint32_t StringProperty(std::uint32_t index, std::int32_t property, char* buffer, std::uint32_t size, std::int32_t* error)
{
    Hold hold(State().lock);
    *error = 0;
    const FakeOpenVR::Device* device = DeviceAt(index);
    if (!device) return 0;
    const std::string& text = property == OVR::PROP_SERIAL         ? device->serial
                              : property == OVR::PROP_RENDER_MODEL ? device->renderModel
                                                                   : device->trackingSystem;
    if (text.empty()) return 0;
    const std::uint32_t needed = std::uint32_t(text.size() + 1);
    if (buffer && size >= needed) std::memcpy(buffer, text.c_str(), needed);
    return needed;
}
bool PollEvent(OVR::Event* event, std::uint32_t size)
{
    Hold hold(State().lock);
    if (State().events.empty() || size != sizeof(OVR::Event)) return false;
    *event = State().events.front();
    State().events.pop_front();
    return true;
}
bool ControllerState(std::uint32_t index, OVR::ControllerState* state)
{
    Hold hold(State().lock);
    const FakeOpenVR::Device* device = DeviceAt(index);
    if (!device || !device->hasState) return false;
    *state = {};
    state->axis[0] = {device->axisX, device->axisY};
    return true;
}
std::int32_t WaitGetPoses(OVR::DevicePose* poses, std::uint32_t count, OVR::DevicePose*, std::uint32_t)
{
    Hold hold(State().lock);
    ++State().polls;
    State().calls.push_back("poll");
    for (std::uint32_t i = 0; i < count && i < OVR::MAX_DEVICES; ++i) {
        poses[i] = {};
        poses[i].poseValid = State().devices[i].poseValid;
        poses[i].deviceToTracking = State().devices[i].pose;
    }
    return 0;
}
std::int32_t Submit(std::int32_t eye, const OVR::TextureRecord* texture, const OVR::TextureBounds* bounds, std::int32_t)
{
    Hold hold(State().lock);
    State().submits.push_back({eye, texture->handle, *bounds});
    return State().submitError;
}
std::int32_t LoadModel(const char* name, OVR::RenderModel** out)
{
    Hold hold(State().lock);
    auto found = State().models.find(name);
    if (found == State().models.end()) return 301;   // not found
    FakeOpenVR::Model& model = found->second;
    if (model.loadingLooks > 0) {
        --model.loadingLooks;
        return OVR::MODEL_LOADING;
    }
    if (model.error != 0) return model.error;
    auto* made = new OVR::RenderModel{model.vertices.data(), std::uint32_t(model.vertices.size()), model.indices.data(),
                                      std::uint32_t(model.indices.size() / 3), model.textureID};
    ++State().modelLoads;
    ++State().outstandingModels;
    *out = made;
    return 0;
}
void FreeModel(OVR::RenderModel* model)
{
    Hold hold(State().lock);
    --State().outstandingModels;
    delete model;
}
std::int32_t LoadTexture(std::int32_t id, OVR::ModelTexture** out)
{
    Hold hold(State().lock);
    auto found = State().textures.find(id);
    if (found == State().textures.end()) return 302;
    ++State().outstandingTextures;
    *out = new OVR::ModelTexture{2, 2, found->second.data()};
    return 0;
}
void FreeTexture(OVR::ModelTexture* texture)
{
    Hold hold(State().lock);
    --State().outstandingTextures;
    delete texture;
}
const char* ModelErrorName(std::int32_t error) { return error == 301 ? "NotFound" : "SomeError"; }

const OVR::SystemInterface SYSTEM = {RecommendedSize, Projection,  EyeToHead,  Connected,
                                     DeviceClass,     StringProperty, PollEvent, ControllerState};
const OVR::CompositorInterface COMPOSITOR = {WaitGetPoses, Submit};
const OVR::RenderModelsInterface RENDER_MODELS = {LoadModel, FreeModel, LoadTexture, FreeTexture, ModelErrorName};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FakeOpenVR* FakeOpenVRControl() { return &State(); }

__attribute__((visibility("default"))) std::uint32_t VR_InitInternal(std::int32_t* error, std::int32_t)
{
    Hold hold(State().lock);
    ++State().initCalls;
    *error = State().initError;
    return State().initError == 0 ? State().token : 0;
}
__attribute__((visibility("default"))) void VR_ShutdownInternal()
{
    Hold hold(State().lock);
    ++State().shutdownCalls;
    State().calls.push_back("shutdown");
}
__attribute__((visibility("default"))) bool VR_IsInterfaceVersionValid(const char* version)
{
    Hold hold(State().lock);
    return std::strcmp(version, OVR::SYSTEM_VERSION) != 0 || State().systemVersionValid;
}
__attribute__((visibility("default"))) void* VR_GetGenericInterface(const char* version, std::int32_t* error)
{
    Hold hold(State().lock);
    *error = 0;
    if (std::strcmp(version, OVR::SYSTEM_VERSION) == 0) return const_cast<OVR::SystemInterface*>(&SYSTEM);
    if (std::strcmp(version, OVR::COMPOSITOR_VERSION) == 0 && State().hasCompositor)
        return const_cast<OVR::CompositorInterface*>(&COMPOSITOR);
    if (std::strcmp(version, OVR::RENDER_MODELS_VERSION) == 0 && State().hasRenderModels)
        return const_cast<OVR::RenderModelsInterface*>(&RENDER_MODELS);
    *error = OVR::INIT_INTERFACE_NOT_FOUND;
    return nullptr;
}
__attribute__((visibility("default"))) std::uint32_t VR_GetInitToken()
{
    Hold hold(State().lock);
    return State().token;
}
__attribute__((visibility("default"))) const char* VR_GetVRInitErrorAsEnglishDescription(std::int32_t error)
{
    switch (error) {
    case 0: return "No Error (0)";
    case 105: return "Interface Not Found (105)";
    case 126: return "Hmd Not Found (126)";
    default: return "Other Error";
    }
}

}  // extern "C"
