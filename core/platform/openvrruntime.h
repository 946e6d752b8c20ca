#pragma once
// The OpenVR runtime as this program reaches it: six C entry points of the runtime library, loaded by
// name at run time, and three interfaces fetched from it by version text. Each interface is a table of
// C functions; only the few records and calls the head-mounted-display output uses are declared here,
// laid out as the output expects them.
//
// Everything the runtime hands back is checked by the caller before it is trusted: counts, indices and
// texts come from another vendor's code.

#include "platform/dynamiclibrary.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace KELO::Platform::OpenVR {

constexpr std::uint32_t MAX_DEVICES = 16;
constexpr std::int32_t INIT_OK = 0;
constexpr std::int32_t INIT_INTERFACE_NOT_FOUND = 105;
constexpr std::int32_t APPLICATION_SCENE = 1;
constexpr std::int32_t PROJECTION_OPENGL = 1;
constexpr std::int32_t MODEL_LOADING = 100;   // a render model or texture still on its way
constexpr std::int32_t TEXTURE_OPENGL = 1;
constexpr std::int32_t COLOUR_GAMMA = 1;

constexpr const char* SYSTEM_VERSION = "IVRSystem_012";
constexpr const char* COMPOSITOR_VERSION = "IVRCompositor_016";
constexpr const char* RENDER_MODELS_VERSION = "IVRRenderModels_005";

// Device classes and string properties.
enum : std::int32_t { CLASS_DISPLAY = 1, CLASS_CONTROLLER = 2, CLASS_TRACKING_REFERENCE = 4 };
enum : std::int32_t { PROP_TRACKING_SYSTEM = 1000, PROP_SERIAL = 1002, PROP_RENDER_MODEL = 1003 };
// Event types.
enum : std::uint32_t {
    EVENT_DEVICE_ACTIVATED = 100,
    EVENT_DEVICE_DEACTIVATED = 101,
    EVENT_IPD_CHANGED = 105,
    EVENT_BUTTON_PRESSED = 200,
    EVENT_BUTTON_RELEASED = 201,
    EVENT_QUIT = 700,
};
// Button IDs.
enum : std::uint32_t { BUTTON_MENU = 1, BUTTON_GRIP = 2, BUTTON_TOUCHPAD = 32, BUTTON_TRIGGER = 33 };

struct Matrix34 {
    float m[3][4];
};
struct Matrix44 {
    float m[4][4];
};

struct DevicePose {
    Matrix34 deviceToTracking;
    float velocity[3];
    float angularVelocity[3];
    std::int32_t trackingResult;
    bool poseValid;
    bool connected;
};

struct ControllerAxis {
    float x, y;
};
struct ControllerState {
    std::uint32_t packet;
    std::uint64_t pressed;
    std::uint64_t touched;
    ControllerAxis axis[5];
};

// An event record: its type, the device it concerns, and for button events the button.
struct Event {
    std::uint32_t type;
    std::uint32_t deviceIndex;
    float age;
    union {
        std::uint32_t button;
        std::uint8_t reserved[28];
    } data;
};
static_assert(sizeof(Event) == 40, "the runtime is handed an event record of 40 bytes");

struct ModelVertex {
    float position[3];
    float normal[3];
    float texCoord[2];
};
struct RenderModel {
    const ModelVertex* vertices;
    std::uint32_t vertexCount;
    const std::uint16_t* indices;
    std::uint32_t triangleCount;
    std::int32_t diffuseTextureID;
};
struct ModelTexture {
    std::uint16_t width, height;
    const std::uint8_t* rgba;   // width x height x 4 bytes
};

struct TextureRecord {
    std::uintptr_t handle;   // the GL texture name
    std::int32_t type;
    std::int32_t colourSpace;
};
struct TextureBounds {
    float uMin, vMin, uMax, vMax;
};

struct SystemInterface {
    void (*GetRecommendedRenderTargetSize)(std::uint32_t* width, std::uint32_t* height);
    void (*GetProjectionMatrix)(std::int32_t eye, float nearPlane, float farPlane, std::int32_t api, Matrix44* out);
    void (*GetEyeToHeadTransform)(std::int32_t eye, Matrix34* out);
    bool (*IsTrackedDeviceConnected)(std::uint32_t device);
    std::int32_t (*GetTrackedDeviceClass)(std::uint32_t device);
    // Returns the length the text needs, its terminating zero included; writes at most size bytes.
    std::uint32_t (*GetStringTrackedDeviceProperty)(std::uint32_t device, std::int32_t property, char* buffer,
                                                     std::uint32_t size, std::int32_t* error);
    bool (*PollNextEvent)(Event* event, std::uint32_t size);
    bool (*GetControllerState)(std::uint32_t device, ControllerState* state);
};

struct CompositorInterface {
    std::int32_t (*WaitGetPoses)(DevicePose* poses, std::uint32_t count, DevicePose* gamePoses, std::uint32_t gameCount);
    std::int32_t (*Submit)(std::int32_t eye, const TextureRecord* texture, const TextureBounds* bounds, std::int32_t flags);
};

struct RenderModelsInterface {
    std::int32_t (*LoadRenderModel_Async)(const char* name, RenderModel** out);
    void (*FreeRenderModel)(RenderModel* model);
    std::int32_t (*LoadTexture_Async)(std::int32_t textureID, ModelTexture** out);
    void (*FreeTexture)(ModelTexture* texture);
    const char* (*GetRenderModelErrorNameFromEnum)(std::int32_t error);
};

// The runtime library and its entry points. Loading maps the library; Init opens the runtime.
class Runtime {
public:
    Runtime() = default;
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Loads the library (HMDLibraryPath) and looks up its entry points; false with Error() saying why.
    bool Load();
    const std::string& Error() const { return error; }

    // The entry points, valid after Load.
    std::uint32_t Init(std::int32_t* initError, std::int32_t applicationType);
    void Shutdown();
    bool IsInterfaceVersionValid(const char* version);
    void* GetInterface(const char* version, std::int32_t* initError);
    std::uint32_t InitToken();
    // The runtime's description of an error, as plain text (bounded, never null).
    std::string ErrorDescription(std::int32_t initError);

private:
    DynamicLibrary library;
    std::string error;
    std::uint32_t (*init)(std::int32_t*, std::int32_t) = nullptr;
    void (*shutdown)() = nullptr;
    void* (*getInterface)(const char*, std::int32_t*) = nullptr;
    bool (*versionValid)(const char*) = nullptr;
    std::uint32_t (*initToken)() = nullptr;
    const char* (*describe)(std::int32_t) = nullptr;
};

// A text the device handed over, at most limit bytes and never past its terminator: device texts are
// bounded before anything reads them.
std::string BoundedText(const char* text, std::size_t limit);

}  // namespace KELO::Platform::OpenVR
