// The program's declarations of the OpenVR runtime against the runtime's published headers: every table
// entry the program calls sits in the slot the runtime fills, every record it exchanges has the
// runtime's size and field places, and every number it passes means what the runtime takes it for.
#include "platform/openvrruntime.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#ifdef KELO_TEST_OPENVR_HEADERS
#include "openvr.h"
#include "openvr_capi.h"
#endif

namespace KELO::Testing {
namespace {

namespace OVR = Platform::OpenVR;

#ifdef KELO_TEST_OPENVR_HEADERS

// One row of the comparison: a label and two byte counts. Sizes and offsets share this shape so
// that a single loop can check them all.
struct Place {
    const char* what;
    // Both numbers come from sizeof or offsetof on the declarations alone, so the test needs the
    // headers but no runtime, headset or open session.
    std::size_t ours;
    std::size_t theirs;
};

// A size catches an entry that was added or dropped, even at the end of a table. It cannot tell
// when two entries of equal size have changed places, which is why offset rows follow for the
// entries in use. The label is built from the argument's own text, as in "OVR::Matrix34 size".
#define KELO_SAME_SIZE(ours, theirs) Place{#ours " size", sizeof(ours), sizeof(theirs)}
// The field is given once for each side because the names differ, as with pressed and
// ulButtonPressed; the label uses the program's name, here "OVR::ControllerState.pressed". In a
// table of function pointers the offset is the slot: with 8-byte pointers the fourth entry is at
// 24, and one missing entry before it would move it to 16, so that a call through it would reach a
// different function.
#define KELO_SAME_OFFSET(ours, ourField, theirs, theirField) \
    Place{#ours "." #ourField, offsetof(ours, ourField), offsetof(theirs, theirField)}

// Code that starts to use another table entry or record field needs a row here too, since an
// unchanged size does not prove that the entry is in its place. The array takes its length from
// the rows, so a new one is checked without further changes.
TEST(OpenVRDeclarations, TablesAndRecordsHaveTheRuntimesLayout)
{
    // The tables as the C header gives them; the records as the runtime (the C++ header) writes them on
    // this platform, where the C header's controller record is not the runtime's.
    const Place places[] = {
        KELO_SAME_SIZE(OVR::SystemTable, VR_IVRSystem_FnTable),
        KELO_SAME_OFFSET(OVR::SystemTable, GetRecommendedRenderTargetSize, VR_IVRSystem_FnTable, GetRecommendedRenderTargetSize),
        KELO_SAME_OFFSET(OVR::SystemTable, GetProjectionMatrix, VR_IVRSystem_FnTable, GetProjectionMatrix),
        KELO_SAME_OFFSET(OVR::SystemTable, GetEyeToHeadTransform, VR_IVRSystem_FnTable, GetEyeToHeadTransform),
        KELO_SAME_OFFSET(OVR::SystemTable, GetTrackedDeviceClass, VR_IVRSystem_FnTable, GetTrackedDeviceClass),
        KELO_SAME_OFFSET(OVR::SystemTable, IsTrackedDeviceConnected, VR_IVRSystem_FnTable, IsTrackedDeviceConnected),
        KELO_SAME_OFFSET(OVR::SystemTable, GetStringTrackedDeviceProperty, VR_IVRSystem_FnTable, GetStringTrackedDeviceProperty),
        KELO_SAME_OFFSET(OVR::SystemTable, PollNextEvent, VR_IVRSystem_FnTable, PollNextEvent),
        KELO_SAME_OFFSET(OVR::SystemTable, GetControllerState, VR_IVRSystem_FnTable, GetControllerState),
        KELO_SAME_SIZE(OVR::CompositorTable, VR_IVRCompositor_FnTable),
        KELO_SAME_OFFSET(OVR::CompositorTable, WaitGetPoses, VR_IVRCompositor_FnTable, WaitGetPoses),
        KELO_SAME_OFFSET(OVR::CompositorTable, Submit, VR_IVRCompositor_FnTable, Submit),
        KELO_SAME_SIZE(OVR::RenderModelsTable, VR_IVRRenderModels_FnTable),
        KELO_SAME_OFFSET(OVR::RenderModelsTable, LoadRenderModel_Async, VR_IVRRenderModels_FnTable, LoadRenderModel_Async),
        KELO_SAME_OFFSET(OVR::RenderModelsTable, FreeRenderModel, VR_IVRRenderModels_FnTable, FreeRenderModel),
        KELO_SAME_OFFSET(OVR::RenderModelsTable, LoadTexture_Async, VR_IVRRenderModels_FnTable, LoadTexture_Async),
        KELO_SAME_OFFSET(OVR::RenderModelsTable, FreeTexture, VR_IVRRenderModels_FnTable, FreeTexture),
        KELO_SAME_OFFSET(OVR::RenderModelsTable, GetRenderModelErrorNameFromEnum, VR_IVRRenderModels_FnTable,
                         GetRenderModelErrorNameFromEnum),

        KELO_SAME_SIZE(OVR::Matrix34, vr::HmdMatrix34_t),
        KELO_SAME_SIZE(OVR::Matrix44, vr::HmdMatrix44_t),
        KELO_SAME_SIZE(OVR::DevicePose, vr::TrackedDevicePose_t),
        KELO_SAME_OFFSET(OVR::DevicePose, trackingResult, vr::TrackedDevicePose_t, eTrackingResult),
        KELO_SAME_OFFSET(OVR::DevicePose, poseValid, vr::TrackedDevicePose_t, bPoseIsValid),
        KELO_SAME_OFFSET(OVR::DevicePose, connected, vr::TrackedDevicePose_t, bDeviceIsConnected),
        KELO_SAME_SIZE(OVR::ControllerState, vr::VRControllerState_t),
        KELO_SAME_OFFSET(OVR::ControllerState, pressed, vr::VRControllerState_t, ulButtonPressed),
        KELO_SAME_OFFSET(OVR::ControllerState, axis, vr::VRControllerState_t, rAxis),
        KELO_SAME_SIZE(OVR::Event, vr::VREvent_t),
        KELO_SAME_OFFSET(OVR::Event, deviceIndex, vr::VREvent_t, trackedDeviceIndex),
        KELO_SAME_OFFSET(OVR::Event, age, vr::VREvent_t, eventAgeSeconds),
        KELO_SAME_OFFSET(OVR::Event, data, vr::VREvent_t, data),
        KELO_SAME_SIZE(OVR::ModelVertex, vr::RenderModel_Vertex_t),
        KELO_SAME_OFFSET(OVR::ModelVertex, normal, vr::RenderModel_Vertex_t, vNormal),
        KELO_SAME_OFFSET(OVR::ModelVertex, texCoord, vr::RenderModel_Vertex_t, rfTextureCoord),
        KELO_SAME_SIZE(OVR::RenderModel, vr::RenderModel_t),
        KELO_SAME_OFFSET(OVR::RenderModel, vertexCount, vr::RenderModel_t, unVertexCount),
        KELO_SAME_OFFSET(OVR::RenderModel, indices, vr::RenderModel_t, rIndexData),
        KELO_SAME_OFFSET(OVR::RenderModel, triangleCount, vr::RenderModel_t, unTriangleCount),
        KELO_SAME_OFFSET(OVR::RenderModel, diffuseTextureID, vr::RenderModel_t, diffuseTextureId),
        KELO_SAME_SIZE(OVR::ModelTexture, vr::RenderModel_TextureMap_t),
        KELO_SAME_OFFSET(OVR::ModelTexture, height, vr::RenderModel_TextureMap_t, unHeight),
        KELO_SAME_OFFSET(OVR::ModelTexture, pixels, vr::RenderModel_TextureMap_t, rubTextureMapData),
        KELO_SAME_OFFSET(OVR::ModelTexture, format, vr::RenderModel_TextureMap_t, format),
        KELO_SAME_OFFSET(OVR::ModelTexture, mipLevels, vr::RenderModel_TextureMap_t, unMipLevels),
        KELO_SAME_SIZE(OVR::TextureRecord, vr::Texture_t),
        KELO_SAME_OFFSET(OVR::TextureRecord, type, vr::Texture_t, eType),
        KELO_SAME_OFFSET(OVR::TextureRecord, colourSpace, vr::Texture_t, eColorSpace),
        KELO_SAME_SIZE(OVR::TextureBounds, vr::VRTextureBounds_t),
        KELO_SAME_OFFSET(OVR::TextureBounds, vMax, vr::VRTextureBounds_t, vMax),
    };
    // Uses EXPECT so that one run lists every mismatch. A wrong field usually shifts those behind
    // it, so the first label reported for a record is the place to start.
    for (const Place& place : places) EXPECT_EQ(place.ours, place.theirs) << place.what;
    // The button of a button event is the first word of the event's data.
    EXPECT_EQ(offsetof(vr::VREvent_Data_t, controller), 0u);
    // Offsets of nested records add up. With controller at 0 in the data and button at 0 in
    // controller, the button lies exactly where the data begins, and the row for OVR::Event data
    // above compares that place with the program's.
    EXPECT_EQ(offsetof(vr::VREvent_Controller_t, button), 0u);
}

// The program's constants are declared apart from the runtime's enumerations, so the compiler
// would accept a wrong value without a word. Each is therefore set beside the enumerator it stands
// for.
TEST(OpenVRDeclarations, NumbersAndNamesMeanWhatTheRuntimeTakesThemFor)
{
    // Both values are widened to long long, so constants and enumerators of different types can be
    // compared as plain numbers. The braces in the rows make the compiler reject a constant that
    // does not fit.
    struct Number {
        const char* what;
        long long ours;
        long long theirs;
    };
    // The last two rows compare bare 0 and 1, not named constants: they fix the eye numbering as
    // left 0 and right 1.
    const Number numbers[] = {
        {"scene application", OVR::APPLICATION_SCENE, vr::VRApplication_Scene},
        {"init ok", OVR::INIT_OK, vr::VRInitError_None},
        {"interface not found", OVR::INIT_INTERFACE_NOT_FOUND, vr::VRInitError_Init_InterfaceNotFound},
        {"model loading", OVR::MODEL_LOADING, vr::VRRenderModelError_Loading},
        {"RGBA texture", OVR::MODEL_TEXTURE_RGBA8, vr::VRRenderModelTextureFormat_RGBA8_SRGB},
        {"GL texture", OVR::TEXTURE_OPENGL, vr::TextureType_OpenGL},
        {"gamma", OVR::COLOUR_GAMMA, vr::ColorSpace_Gamma},
        {"display", OVR::CLASS_DISPLAY, vr::TrackedDeviceClass_HMD},
        {"controller", OVR::CLASS_CONTROLLER, vr::TrackedDeviceClass_Controller},
        {"tracking reference", OVR::CLASS_TRACKING_REFERENCE, vr::TrackedDeviceClass_TrackingReference},
        {"tracking system", OVR::PROP_TRACKING_SYSTEM, vr::Prop_TrackingSystemName_String},
        {"serial", OVR::PROP_SERIAL, vr::Prop_SerialNumber_String},
        {"render model", OVR::PROP_RENDER_MODEL, vr::Prop_RenderModelName_String},
        {"activated", OVR::EVENT_DEVICE_ACTIVATED, vr::VREvent_TrackedDeviceActivated},
        {"deactivated", OVR::EVENT_DEVICE_DEACTIVATED, vr::VREvent_TrackedDeviceDeactivated},
        {"IPD changed", OVR::EVENT_IPD_CHANGED, vr::VREvent_IpdChanged},
        {"pressed", OVR::EVENT_BUTTON_PRESSED, vr::VREvent_ButtonPress},
        {"released", OVR::EVENT_BUTTON_RELEASED, vr::VREvent_ButtonUnpress},
        {"quit", OVR::EVENT_QUIT, vr::VREvent_Quit},
        {"menu", OVR::BUTTON_MENU, vr::k_EButton_ApplicationMenu},
        {"grip", OVR::BUTTON_GRIP, vr::k_EButton_Grip},
        {"touchpad", OVR::BUTTON_TOUCHPAD, vr::k_EButton_Axis0},
        {"trigger", OVR::BUTTON_TRIGGER, vr::k_EButton_Axis1},
        {"left eye", 0, vr::Eye_Left},
        {"right eye", 1, vr::Eye_Right},
    };
    for (const Number& number : numbers) EXPECT_EQ(number.ours, number.theirs) << number.what;
    // The program's limit may be lower than the runtime's but not higher: every index from 0 to
    // MAX_DEVICES - 1 must be one that the runtime also knows.
    EXPECT_LE(OVR::MAX_DEVICES, vr::k_unMaxTrackedDeviceCount);

    // The versions whose tables are declared are the headers' versions.
    EXPECT_EQ(std::string(OVR::SYSTEM_VERSION), vr::IVRSystem_Version);
    // Making one side a std::string compares the characters; two plain char pointers would be
    // compared by address. The version and the table belong together, because the slot order
    // checked above holds for that version of the interface. Change one and the other has to
    // follow.
    EXPECT_EQ(std::string(OVR::COMPOSITOR_VERSION), vr::IVRCompositor_Version);
    EXPECT_EQ(std::string(OVR::RENDER_MODELS_VERSION), vr::IVRRenderModels_Version);
}

#else

// Stands in when KELO_TEST_OPENVR_HEADERS is not defined. It has the name of the first test above,
// which is then not compiled, so the two cannot clash and a filter on that name still finds a
// test.
TEST(OpenVRDeclarations, TablesAndRecordsHaveTheRuntimesLayout)
{
    // A skip shows up in the test report, so a build without the headers is not mistaken for one
    // whose declarations were compared.
    GTEST_SKIP() << "the published OpenVR headers are not in ../shared/peers/openvr: nothing to compare with";
}

#endif

}  // namespace
}  // namespace KELO::Testing
