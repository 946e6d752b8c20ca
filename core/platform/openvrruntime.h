#pragma once
// The OpenVR runtime as this program reaches it: six C entry points of the runtime library, loaded by
// name at run time, and the C function tables of three interfaces, fetched from it under their
// "FnTable:" names. The runtime hands these tables out in the one layout its interface version fixes,
// so every table and record here is laid out exactly as that version's is, slot for slot and byte for
// byte; the slots the output does not call are declared as unused entries that only keep their place.
// The tests compare these declarations with the runtime's published headers and drive a substitute
// runtime built from those headers through the program's own loading.
//
// Everything the runtime hands back is checked by the caller before it is trusted: counts, indices,
// formats and texts come from another vendor's code.

#include "platform/dynamiclibrary.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace KELO::Platform::OpenVR {

// The devices the output follows (the runtime knows more; the first 16 indices are asked).
constexpr std::uint32_t MAX_DEVICES = 16;
constexpr std::int32_t INIT_OK = 0;
constexpr std::int32_t INIT_INTERFACE_NOT_FOUND = 105;
constexpr std::int32_t APPLICATION_SCENE = 1;
constexpr std::int32_t MODEL_LOADING = 100;   // a render model or texture still on its way
constexpr std::int32_t MODEL_TEXTURE_RGBA8 = 0;   // the only texture format the output reads
constexpr std::int32_t TEXTURE_OPENGL = 1;
constexpr std::int32_t COLOUR_GAMMA = 1;

// The interface versions whose tables are declared below. IsInterfaceVersionValid takes the version
// itself; GetInterface takes TABLE_PREFIX followed by it and hands back the table.
constexpr const char* SYSTEM_VERSION = "IVRSystem_022";
constexpr const char* COMPOSITOR_VERSION = "IVRCompositor_028";
constexpr const char* RENDER_MODELS_VERSION = "IVRRenderModels_006";
constexpr const char* TABLE_PREFIX = "FnTable:";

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
static_assert(sizeof(DevicePose) == 80);

struct ControllerAxis {
    float x, y;
};

// On Linux the runtime packs these records to 4 bytes, 64-bit fields and pointers included.
#pragma pack(push, 4)
struct ControllerState {
    std::uint32_t packet;
    std::uint64_t pressed;
    std::uint64_t touched;
    ControllerAxis axis[5];
};
static_assert(sizeof(ControllerState) == 60);

// An event record: its type, the device it concerns, and for button events the button, first in the
// record's data.
struct Event {
    std::uint32_t type;
    std::uint32_t deviceIndex;
    float age;
    union {
        std::uint32_t button;
        std::uint8_t reserved[48];
    } data;
};
static_assert(sizeof(Event) == 60);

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
static_assert(sizeof(RenderModel) == 28);
struct ModelTexture {
    std::uint16_t width, height;
    const std::uint8_t* pixels;   // width x height x 4 bytes when format is MODEL_TEXTURE_RGBA8
    std::int32_t format;
    std::uint16_t mipLevels;
};
static_assert(sizeof(ModelTexture) == 20);
#pragma pack(pop)

struct TextureRecord {
    std::uintptr_t handle;   // the GL texture name
    std::int32_t type;
    std::int32_t colourSpace;
};
struct TextureBounds {
    float uMin, vMin, uMax, vMax;
};

// A table slot this program never calls: it only holds the place of the runtime's entry.
using UnusedEntry = void (*)();

// The system interface's table (46 entries; the numbers are the slots).
struct SystemTable {
    void (*GetRecommendedRenderTargetSize)(std::uint32_t* width, std::uint32_t* height);   // 0
    Matrix44 (*GetProjectionMatrix)(std::int32_t eye, float nearPlane, float farPlane);    // 1
    UnusedEntry unused2[2];
    Matrix34 (*GetEyeToHeadTransform)(std::int32_t eye);   // 4
    UnusedEntry unused5[14];
    std::int32_t (*GetTrackedDeviceClass)(std::uint32_t device);   // 19
    bool (*IsTrackedDeviceConnected)(std::uint32_t device);        // 20
    UnusedEntry unused21[6];
    // Returns the length the text needs, its terminating zero included; writes at most size bytes.
    std::uint32_t (*GetStringTrackedDeviceProperty)(std::uint32_t device, std::int32_t property, char* buffer,
                                                     std::uint32_t size, std::int32_t* error);   // 27
    UnusedEntry unused28[1];
    bool (*PollNextEvent)(Event* event, std::uint32_t size);   // 29
    UnusedEntry unused30[3];
    bool (*GetControllerState)(std::uint32_t device, ControllerState* state, std::uint32_t size);   // 33
    UnusedEntry unused34[12];
};
static_assert(sizeof(SystemTable) == 46 * sizeof(void*));

// The compositor interface's table (52 entries).
struct CompositorTable {
    UnusedEntry unused0[2];
    std::int32_t (*WaitGetPoses)(DevicePose* poses, std::uint32_t count, DevicePose* gamePoses,
                                 std::uint32_t gameCount);   // 2
    UnusedEntry unused3[2];
    std::int32_t (*Submit)(std::int32_t eye, const TextureRecord* texture, const TextureBounds* bounds,
                           std::int32_t flags);   // 5
    UnusedEntry unused6[46];
};
static_assert(sizeof(CompositorTable) == 52 * sizeof(void*));

// The render-model interface's table (19 entries).
struct RenderModelsTable {
    std::int32_t (*LoadRenderModel_Async)(const char* name, RenderModel** out);     // 0
    void (*FreeRenderModel)(RenderModel* model);                                    // 1
    std::int32_t (*LoadTexture_Async)(std::int32_t textureID, ModelTexture** out);  // 2
    void (*FreeTexture)(ModelTexture* texture);                                     // 3
    UnusedEntry unused4[14];
    const char* (*GetRenderModelErrorNameFromEnum)(std::int32_t error);   // 18
};
static_assert(sizeof(RenderModelsTable) == 19 * sizeof(void*));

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
    // The table of the interface version (one of the *_VERSION texts), null when the runtime has none.
    const void* GetTable(const char* version, std::int32_t* initError);
    std::uint32_t InitToken();
    // The runtime's description of an error, as plain text (bounded, never null).
    std::string ErrorDescription(std::int32_t initError);

    // The entry points as the library exports them.
    using InitFunction = std::uint32_t (*)(std::int32_t* error, std::int32_t applicationType, const char* startupInfo);
    using ShutdownFunction = void (*)();
    using GetInterfaceFunction = void* (*)(const char* version, std::int32_t* error);
    using VersionValidFunction = bool (*)(const char* version);
    using InitTokenFunction = std::uint32_t (*)();
    using DescribeFunction = const char* (*)(std::int32_t error);

private:
    DynamicLibrary library;
    std::string error;
    InitFunction init = nullptr;
    ShutdownFunction shutdown = nullptr;
    GetInterfaceFunction getInterface = nullptr;
    VersionValidFunction versionValid = nullptr;
    InitTokenFunction initToken = nullptr;
    DescribeFunction describe = nullptr;
};

// A text the device handed over, at most limit bytes and never past its terminator: device texts are
// bounded before anything reads them.
std::string BoundedText(const char* text, std::size_t limit);

}  // namespace KELO::Platform::OpenVR
