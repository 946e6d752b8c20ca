/*
 * Opens an OpenVR runtime and turns its poses, buttons and render models into scene nodes, eye
 * matrices and tracking events. The constructor opens the runtime and fetches the tables before it
 * starts the device thread, whose repeated step is PollDevices. That step drains the runtime's
 * events, waits for poses, then moves the device nodes, publishes the display's pose and calls the
 * sink for devices that changed. On the frame side, UpdateEyeMatrices combines the published pose
 * with the camera, and SubmitToHMD hands over the finished texture. Where both are needed, the
 * model lock is taken before the tables lock.
 */
#include "raytracer/openvrwrapper.h"

#include "base/loghelper.h"
#include "image/pixelimagetoolkit.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace KELO {

namespace OVR = Platform::OpenVR;

namespace {

// Bounds on what a runtime may hand over: beyond them its answer is taken as broken.
constexpr std::uint32_t MAX_MODEL_VERTICES = 1u << 20;
constexpr std::uint32_t MAX_MODEL_TRIANGLES = 1u << 21;
// A longer string property is cut to this length, so a wrong length from the runtime cannot force
// a huge allocation.
constexpr std::uint32_t MAX_PROPERTY_BYTES = 4096;
// Ends the event loop after this many events, so that a steady flood cannot keep a step from
// reaching the poses. Events left over wait for the next step.
constexpr int MAX_EVENTS_PER_STEP = 256;
// A render model still loading after this many 1 ms looks is given up (a later activation tries again).
constexpr int MAX_MODEL_WAITS = 5000;

// Transposes the runtime's matrix, which keeps its translation in the last column, into one that
// keeps it in elements 12 to 14. Only the translation is scaled, since scaling the rotation part
// would resize the devices: an x offset of 1.5 at scale 100 gives r[12] = 150. Elements 3, 7, 11
// and 15 keep what Matrix4's constructor gives them.
Matrix4 FromMatrix34(const OVR::Matrix34& m, float scale)
{
    Matrix4 r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r[4 * row + col] = m.m[col][row];
    r[12] = m.m[0][3] * scale;
    r[13] = m.m[1][3] * scale;
    r[14] = m.m[2][3] * scale;
    return r;
}

// The same transposition for all sixteen elements, without a scale: m.m[2][3] lands in r[14].
Matrix4 FromMatrix44(const OVR::Matrix44& m)
{
    Matrix4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r[4 * row + col] = m.m[col][row];
    return r;
}

// Gives the bit a button has in the mask sent with tracking events; menu and trigger held together
// make 1 | 8 = 9. Buttons without a case share 128, so the receiver cannot tell them apart.
std::uint32_t ButtonBit(std::uint32_t button)
{
    switch (button) {
    case OVR::BUTTON_MENU: return 1;
    case OVR::BUTTON_GRIP: return 2;
    case OVR::BUTTON_TOUCHPAD: return 4;
    case OVR::BUTTON_TRIGGER: return 8;
    default: return 128;
    }
}

bool SameText(const std::string& cached, const std::string& asked)
{
    // Over the asked name's length, ignoring case: a name that begins a cached one finds it.
    if (asked.size() > cached.size()) return false;
    // The casts matter because tolower is undefined for negative values, which a plain char holds
    // for non-ASCII bytes where char is signed. An empty asked name passes no comparison and so
    // matches any cached name.
    for (std::size_t i = 0; i < asked.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(cached[i])) != std::tolower(static_cast<unsigned char>(asked[i])))
            return false;
    return true;
}

}  // namespace

// ---- TrackedDeviceModel ------------------------------------------------------------------------------

TrackedDeviceModel::TrackedDeviceModel(CountedPtr<Scene> scene_, std::string name_)
    : scene(std::move(scene_)), geometryID(NODE_ID_NONE), materialID(NODE_ID_NONE), name(std::move(name_))
{
}

// The ids stay NODE_ID_NONE until Init has run, so a model destroyed before that removes nothing
// from the scene.
TrackedDeviceModel::~TrackedDeviceModel()
{
    if (!scene) return;
    if (geometryID != NODE_ID_NONE) scene->RemoveGeometry(geometryID, NODE_ID_NONE);
    if (materialID != NODE_ID_NONE) scene->RemoveMaterial(materialID);
}

// Copies everything it needs out of the runtime's records, so the caller may free them as soon as
// this returns. It checks neither the scene nor the counts and indices:
// SetupRenderModelForTrackedDevice and FindOrLoadRenderModel have done so before.
void TrackedDeviceModel::Init(const OVR::RenderModel& model, const OVR::ModelTexture& texture, float scale,
                              SceneManager* images)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(scene->TakeGeometryID()));
    mesh->vertices.reserve(model.vertexCount);
    mesh->normals.reserve(model.vertexCount);
    mesh->texCoords.reserve(model.vertexCount);
    for (std::uint32_t i = 0; i < model.vertexCount; ++i) {
        const OVR::ModelVertex& v = model.vertices[i];
        // Normals are directions and stay unscaled; only positions are converted to scene units.
        mesh->vertices.push_back({v.position[0] * scale, v.position[1] * scale, v.position[2] * scale});
        mesh->normals.push_back({v.normal[0], v.normal[1], v.normal[2]});
        mesh->texCoords.push_back({v.texCoord[0], v.texCoord[1]});
    }
    // Three indices make one triangle, so 2 triangles copy 6 values. Zero triangles with a null
    // pointer give an empty range.
    mesh->indices.assign(model.indices, model.indices + std::size_t(model.triangleCount) * 3);
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    // The box is computed from the vertices, so this has to follow the loop that fills them.
    mesh->UpdateBoundingBox();

    const wxString wideName = wxString::FromUTF8(name.c_str());
    CountedPtr<Material> material(new Material(wideName));
    material->diffuse = Vector4{1, 1, 1, 1};
    // This is the name AddImage stores the picture under below, and it is what ties the material
    // to it. The two must stay equal.
    material->imageName = wideName;

    // The runtime's picture is RGBA, top row first; the image holds its rows bottom first. A picture in
    // another format (compressed blocks, half floats) is not read: the model shows untextured.
    PixelImageToolkit* toolkit = PixelImageToolkit::Get();
    if (images && toolkit && texture.format == OVR::MODEL_TEXTURE_RGBA8 && texture.pixels && texture.width > 0 &&
        texture.height > 0) {
        PixelPicture picture;
        picture.width = texture.width;
        picture.height = texture.height;
        picture.rgb.reserve(std::size_t(texture.width) * texture.height * 3);
        picture.alpha.reserve(std::size_t(texture.width) * texture.height);
        // Walks the rows backwards to flip the picture: for a height of 4 the source rows are read
        // as 3, 2, 1, 0.
        for (int row = texture.height - 1; row >= 0; --row) {
            const std::uint8_t* p = texture.pixels + std::size_t(row) * texture.width * 4;
            for (int x = 0; x < texture.width; ++x, p += 4) {
                // Each four-byte pixel is split, three bytes to the colour plane and the fourth to
                // the alpha plane, so both planes keep the same pixel order.
                picture.rgb.insert(picture.rgb.end(), p, p + 3);
                picture.alpha.push_back(p[3]);
            }
        }
        if (CountedPtr<Image> image = toolkit->FromPixels(picture, 0, false)) images->AddImage(wideName, image, -1, wideName);
    }
    // The returned ids are kept both for the device nodes that share this model and for the
    // destructor, which removes the two entries again.
    geometryID = scene->AddGeometry(mesh);
    materialID = scene->AddMaterial(material);
}

// ---- OpenVRWrapper -----------------------------------------------------------------------------------

OpenVRWrapper::OpenVRWrapper(CountedPtr<Scene> scene_, std::uint32_t cameraID_, float sceneUnits_, bool startThread,
                             bool trackingEnable_, bool createGeometries_, std::int32_t trackingBodyID_, TrackingSink sink_,
                             SceneManager* images_)
    : scene(std::move(scene_)), cameraID(cameraID_), sink(std::move(sink_)), images(images_),
      trackingEnable(trackingEnable_), createGeometries(createGeometries_), trackingBodyID(trackingBodyID_),
      sceneUnits(sceneUnits_)
{
    // PollDevices reads elements 0 and 1 of each entry without checking its size, so every vector
    // needs its two values before the first step.
    for (auto& a : axes) a = {0.0f, 0.0f};
    initialised = InitializeOpenVR();
    // The callbacks capture this, so the thread must end before any member goes away. It starts
    // last, when the tables, node ids and matrices it works with are already set.
    if (initialised && startThread)
        thread.Start([this] { return initialised.load(); }, [this] { PollDevices(); });
}

OpenVRWrapper::~OpenVRWrapper()
{
    // The device thread is joined first: nothing calls the runtime while it closes.
    thread.Stop();
    // This also removes the device nodes, which refer to geometry and materials of the cached
    // models, so it comes before the cache is cleared.
    ShutdownOpenVR();
    std::lock_guard<std::recursive_mutex> hold(modelLock);
    modelCache.clear();
}

// Returns the system table, or null once the runtime is closed. The compositor and render model
// tables are refreshed in the same pass, so a caller that needs them should read those members
// after this call.
const OVR::SystemTable* OpenVRWrapper::System()
{
    // The tables belong to one opening of the runtime: after another one they are fetched again.
    std::lock_guard<std::mutex> hold(tablesLock);
    if (!opened) return nullptr;
    const std::uint32_t token = runtime.InitToken();
    if (token != initToken) {
        initToken = token;
        // The error is reset before each fetch and not examined afterwards; users of the tables
        // test the pointers instead.
        std::int32_t error = OVR::INIT_OK;
        system = static_cast<const OVR::SystemTable*>(runtime.GetTable(OVR::SYSTEM_VERSION, &error));
        error = OVR::INIT_OK;
        compositor = static_cast<const OVR::CompositorTable*>(runtime.GetTable(OVR::COMPOSITOR_VERSION, &error));
        error = OVR::INIT_OK;
        renderModels = static_cast<const OVR::RenderModelsTable*>(runtime.GetTable(OVR::RENDER_MODELS_VERSION, &error));
    }
    return system;
}

// Returns true only with all three tables in hand. Each failure after the runtime was opened
// closes it on the spot and clears opened, so that ShutdownOpenVR does not close it a second time.
bool OpenVRWrapper::InitializeOpenVR()
{
    // Done before any early return: the destructor runs RemoveDeviceNodes even after a failed
    // opening, and it takes any value other than NODE_ID_NONE for a node to remove.
    deviceNodeID.fill(NODE_ID_NONE);
    // These planes apply when cameraID names no camera. They are read once, here, and the
    // projections are not computed again while the wrapper lives.
    float nearPlane = 1, farPlane = 10000;
    if (CountedPtr<SceneNode> node = scene ? scene->GetNode(cameraID) : CountedPtr<SceneNode>();
        node && node->type == SceneNode::CAMERA) {
        nearPlane = static_cast<const Camera*>(node.Get())->nearPlane;
        farPlane = static_cast<const Camera*>(node.Get())->farPlane;
    }
    if (!runtime.Load()) {
        LogHelper("<OpenVRWrapper::initializeOpenVR> Unable to init VR runtime: " + wxString::FromUTF8(runtime.Error().c_str()),
                  LOG_ERROR);
        return false;
    }
    std::int32_t error = OVR::INIT_OK;
    runtime.Init(&error, OVR::APPLICATION_SCENE);
    if (error == OVR::INIT_OK) {
        // Set as soon as the runtime is open, because from here on every way out has to shut it
        // down.
        opened = true;
        if (!runtime.IsInterfaceVersionValid(OVR::SYSTEM_VERSION)) {
            opened = false;
            runtime.Shutdown();
            error = OVR::INIT_INTERFACE_NOT_FOUND;
        } else {
            // Kept together with the table fetched next, so System fetches again only when the
            // runtime reports a different token.
            initToken = runtime.InitToken();
            system = static_cast<const OVR::SystemTable*>(runtime.GetTable(OVR::SYSTEM_VERSION, &error));
            // A missing table without an error code is turned into an error, so that the single
            // test below catches both kinds of failure.
            if (!system && error == OVR::INIT_OK) error = OVR::INIT_INTERFACE_NOT_FOUND;
            if (error != OVR::INIT_OK) {
                opened = false;
                runtime.Shutdown();
            }
        }
    }
    if (error != OVR::INIT_OK) {
        system = nullptr;
        LogHelper("<OpenVRWrapper::initializeOpenVR> Unable to init VR runtime: " +
                      wxString::FromUTF8(runtime.ErrorDescription(error).c_str()),
                  LOG_ERROR);
        return false;
    }
    // Needed before the device loop below, because FindOrLoadRenderModel finds no new model
    // without this table.
    renderModels = static_cast<const OVR::RenderModelsTable*>(runtime.GetTable(OVR::RENDER_MODELS_VERSION, &error));
    if (!renderModels || error != OVR::INIT_OK) {
        if (error == OVR::INIT_OK) error = OVR::INIT_INTERFACE_NOT_FOUND;
        system = nullptr;
        renderModels = nullptr;
        opened = false;
        runtime.Shutdown();
        LogHelper("<OpenVRWrapper::initializeOpenVR> Unable to get render model interface: " +
                      wxString::FromUTF8(runtime.ErrorDescription(error).c_str()),
                  LOG_ERROR);
        return false;
    }
    const OVR::SystemTable* sys = system;
    sys->GetRecommendedRenderTargetSize(&renderWidth, &renderHeight);
    // Starts at 1 because OpenVR reserves index 0 for the headset, which gets no geometry in this
    // pass. With createGeometries off the setup call returns without doing anything.
    for (std::uint32_t device = 1; device < OVR::MAX_DEVICES; ++device)
        if (sys->IsTrackedDeviceConnected(device)) SetupRenderModelForTrackedDevice(device, true);
    error = OVR::INIT_OK;
    compositor = static_cast<const OVR::CompositorTable*>(runtime.GetTable(OVR::COMPOSITOR_VERSION, &error));
    // The device loop may already have put nodes into the scene, so unlike the earlier failures
    // this one removes them too.
    if (!compositor) {
        system = nullptr;
        renderModels = nullptr;
        opened = false;
        runtime.Shutdown();
        RemoveDeviceNodes();
        LogHelper("<OpenVRWrapper::initializeOpenVR> Compositor initialization failed.", LOG_ERROR);
        return false;
    }
    Matrix4 projections[2];
    // The runtime is asked outside the pose lock; the lock then covers just the two copies, so a
    // reader waits for no runtime call.
    for (int eye = 0; eye < 2; ++eye) projections[eye] = FromMatrix44(sys->GetProjectionMatrix(eye, nearPlane, farPlane));
    {
        std::lock_guard<std::mutex> hold(poseLock);
        projection[0] = projections[0];
        projection[1] = projections[1];
    }
    FetchEyeToHead();
    return true;
}

// Publishes where each eye sits relative to the head, in the scene units set at the time of the
// call. It runs at opening and again when the distance between the eyes changes. Without a system
// table both offsets become default matrices.
void OpenVRWrapper::FetchEyeToHead()
{
    const OVR::SystemTable* sys = system;
    Matrix4 offsets[2];
    if (sys)
        for (int eye = 0; eye < 2; ++eye) offsets[eye] = FromMatrix34(sys->GetEyeToHeadTransform(eye), sceneUnits.load());
    std::lock_guard<std::mutex> hold(poseLock);
    eyeToHead[0] = offsets[0];
    eyeToHead[1] = offsets[1];
}

void OpenVRWrapper::OnRuntimeQuit()
{
    // The runtime is going away (it was closed, or it lost the headset). It is closed by whoever
    // deletes the wrapper, after this thread has ended: the module's frames may still be handing it a
    // frame meanwhile, which it refuses from now on.
    LogHelper("<OpenVRWrapper> The VR runtime quit; the headset output stops", LOG_WARNING);
    // Set before initialised is cleared, so a thread that sees the wrapper uninitialised because
    // of a quit also finds RuntimeQuit true.
    quit = true;
    initialised = false;
    // Only a request, since this runs inside the poll step and a thread cannot join itself.
    thread.RequestStop();
}

// May run after a failed opening or a quit: the opened flag decides whether the runtime still has
// to be closed, so it is shut down once. The caller must have stopped the device thread, which
// uses the tables without holding a lock.
void OpenVRWrapper::ShutdownOpenVR()
{
    initialised = false;
    thread.RequestStop();
    {
        std::lock_guard<std::mutex> hold(tablesLock);
        // The pointers go before the runtime does, so none is left pointing into a closed one.
        system = nullptr;
        compositor = nullptr;
        renderModels = nullptr;
        if (opened) {
            opened = false;
            runtime.Shutdown();
        }
    }
    // Called after the tables lock is released. SetCreateGeometries takes the model lock and then,
    // through System, the tables lock; nesting them the other way round here could deadlock.
    RemoveDeviceNodes();
}

void OpenVRWrapper::RemoveDeviceNodes()
{
    // The mutex is recursive because SetCreateGeometries calls this while already holding it.
    std::lock_guard<std::recursive_mutex> hold(modelLock);
    for (std::uint32_t device = 0; device < OVR::MAX_DEVICES; ++device) {
        if (deviceNodeID[device] != NODE_ID_NONE && scene) scene->Remove(deviceNodeID[device]);
        deviceNodeID[device] = NODE_ID_NONE;
        // Forgets the last posted matrix, so a node made later for this index receives its first
        // pose even if the device has not moved.
        posted[device] = false;
    }
}

Matrix4 OpenVRWrapper::Projection(int eye) const
{
    std::lock_guard<std::mutex> hold(poseLock);
    // The mask keeps any argument inside the two-element array: 2 reads the left eye again.
    return projection[eye & 1];
}

Matrix4 OpenVRWrapper::EyeWorld(int eye) const
{
    std::lock_guard<std::mutex> hold(poseLock);
    return eyeWorld[eye & 1];
}

Matrix4 OpenVRWrapper::HMDPose() const
{
    std::lock_guard<std::mutex> hold(poseLock);
    return hmdPose;
}

// The product reads from left to right: eye to head, head to tracking space, tracking space to
// world. All three factors are used under one lock, so a pose published meanwhile cannot reach one
// eye and miss the other.
void OpenVRWrapper::UpdateEyeMatrices(const Matrix4& cameraWorld)
{
    std::lock_guard<std::mutex> hold(poseLock);
    for (int eye = 0; eye < 2; ++eye) eyeWorld[eye] = eyeToHead[eye] * hmdPose * cameraWorld;
}

std::uint32_t OpenVRWrapper::DeviceNode(std::uint32_t device) const
{
    std::lock_guard<std::recursive_mutex> hold(modelLock);
    return device < OVR::MAX_DEVICES ? deviceNodeID[device] : NODE_ID_NONE;
}

std::size_t OpenVRWrapper::ModelCount() const
{
    std::lock_guard<std::recursive_mutex> hold(modelLock);
    return modelCache.size();
}

void OpenVRWrapper::SubmitToHMD(std::uint32_t texture)
{
    // The runtime stays open until the module's own thread deletes the wrapper, so the compositor may be
    // called here without a lock.
    const OVR::CompositorTable* comp = compositor;
    if (!initialised || !comp) return;
    const OVR::TextureRecord record{texture, OVR::TEXTURE_OPENGL, OVR::COLOUR_GAMMA};
    // GL textures count v from the bottom, so the left eye's v range of 0.5 to 1 is the upper
    // half. In a texture 2000 rows high that is rows 1000 to 1999.
    const OVR::TextureBounds left{0.0f, 0.5f, 1.0f, 1.0f}, right{0.0f, 0.0f, 1.0f, 0.5f};
    // A failed left eye is logged and the right eye is still submitted.
    if (std::int32_t error = comp->Submit(0, &record, &left, 0))
        LogHelper(wxString::Format("OpenVRWrapper::submitToHMD: vr::VRCompositor()->Submit left error: %i", int(error)),
                  LOG_MESSAGE_LEVEL);
    if (std::int32_t error = comp->Submit(1, &record, &right, 0))
        LogHelper(wxString::Format("OpenVRWrapper::submitToHMD: vr::VRCompositor()->Submit right error: %i", int(error)),
                  LOG_MESSAGE_LEVEL);
}

// Switching off removes the nodes but keeps the model cache, so switching on again builds nodes
// without loading the same models from the runtime. Without an initialised runtime the setting is
// stored and no node is made.
void OpenVRWrapper::SetCreateGeometries(bool on)
{
    std::lock_guard<std::recursive_mutex> hold(modelLock);
    createGeometries = on;
    if (on) {
        const OVR::SystemTable* sys = initialised ? System() : nullptr;
        if (!sys) return;
        for (std::uint32_t device = 1; device < OVR::MAX_DEVICES; ++device)
            if (sys->IsTrackedDeviceConnected(device)) SetupRenderModelForTrackedDevice(device, true);
    } else {
        RemoveDeviceNodes();
    }
}

// Asks twice, first without a buffer to learn the length, then for the text. The error codes are
// not read: a length of zero is what yields an empty string.
std::string OpenVRWrapper::DeviceString(std::uint32_t device, std::int32_t property)
{
    const OVR::SystemTable* sys = system;
    if (!sys) return {};
    std::int32_t error = 0;
    const std::uint32_t length = sys->GetStringTrackedDeviceProperty(device, property, nullptr, 0, &error);
    if (length == 0) return {};
    // A length past the bound is cut to it; the text is terminated here whatever the runtime wrote.
    std::vector<char> buffer(std::min(length, MAX_PROPERTY_BYTES) + 1, '\0');
    // The size passed leaves out the buffer's last byte, which therefore stays zero. A reported
    // length of 10 makes an 11-byte buffer and offers 10; a length of 5000 makes 4097 bytes and
    // offers 4096.
    sys->GetStringTrackedDeviceProperty(device, property, buffer.data(), std::uint32_t(buffer.size() - 1), &error);
    return OVR::BoundedText(buffer.data(), buffer.size() - 1);
}

void OpenVRWrapper::SetupRenderModelForTrackedDevice(std::uint32_t device, bool visible)
{
    // Under the model lock for the whole step, the model's load included: the module's frames never
    // take it.
    std::lock_guard<std::recursive_mutex> hold(modelLock);
    const OVR::SystemTable* sys = system;
    // The device index comes straight from a runtime event and is checked here, before it indexes
    // any array.
    if (!createGeometries || device >= OVR::MAX_DEVICES || !sys || !scene) return;
    const bool reference = sys->GetTrackedDeviceClass(device) == OVR::CLASS_TRACKING_REFERENCE;
    // A device that already has a node is merely shown or hidden. Its node survives deactivation,
    // so a returning device needs no new one.
    if (deviceNodeID[device] != NODE_ID_NONE) {
        // Base stations stay hidden whatever the runtime reports.
        if (!reference) scene->SetActive(deviceNodeID[device], visible ? 1 : 0, 0);
        return;
    }
    const std::string modelName = DeviceString(device, OVR::PROP_RENDER_MODEL);
    TrackedDeviceModel* model = FindOrLoadRenderModel(modelName);
    if (!model) {
        const std::string trackingSystem = DeviceString(device, OVR::PROP_TRACKING_SYSTEM);
        LogHelper(wxString::Format("<OpenVRWrapper::setupRenderModelForTrackedDevice> Unable to load render model for "
                                   "tracked device %d (%s.%s)",
                                   int(device), wxString::FromUTF8(trackingSystem.c_str()),
                                   wxString::FromUTF8(modelName.c_str())),
                  LOG_ERROR);
        return;
    }
    CountedPtr<GeometryNode> node(new GeometryNode(wxString::FromUTF8(modelName.c_str())));
    // The node is inserted under the camera, so the pose posted to it later is relative to the
    // camera and moves along with it.
    const std::uint32_t id = scene->Insert(node, cameraID);
    if (id == NODE_ID_NONE) return;
    scene->SetGeometry(id, model->geometryID);
    scene->SetMaterial(id, model->materialID);
    if (reference) scene->SetActive(id, 0, 0);
    deviceNodeID[device] = id;
    // Makes the next valid pose go to the new node whatever was posted for this index before.
    posted[device] = false;
}

// Expects the model lock to be held, as it reads and extends modelCache without taking it. A
// failure caches nothing, so the next call for that name asks the runtime again. The returned
// pointer belongs to the cache.
TrackedDeviceModel* OpenVRWrapper::FindOrLoadRenderModel(const std::string& name)
{
    for (const auto& model : modelCache)
        if (SameText(model->name, name)) return model.get();
    const OVR::RenderModelsTable* renderModels = this->renderModels;
    if (!renderModels) return nullptr;

    OVR::RenderModel* model = nullptr;
    std::int32_t error = OVR::MODEL_LOADING;
    // The loop gives the runtime at least about 5 seconds, 5000 sleeps of 1 ms, and leaves early
    // on success or on a real error. If time runs out, error is still MODEL_LOADING and the model
    // is refused below.
    for (int wait = 0; wait < MAX_MODEL_WAITS; ++wait) {
        error = renderModels->LoadRenderModel_Async(name.c_str(), &model);
        if (error != OVR::MODEL_LOADING) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A model is taken only when every count fits its bound and every index names a vertex.
    bool sound = error == 0 && model && model->vertexCount <= MAX_MODEL_VERTICES &&
                 model->triangleCount <= MAX_MODEL_TRIANGLES && (model->vertices || model->vertexCount == 0) &&
                 (model->indices || model->triangleCount == 0);
    // Stops at the first index out of range: with 3 vertices, an index of 3 refuses the model. The
    // pointer tests above come first, so a null model or index array is not read here.
    for (std::uint64_t i = 0; sound && i < std::uint64_t(model->triangleCount) * 3; ++i)
        sound = model->indices[i] < model->vertexCount;
    if (!sound) {
        const char* reason = error != 0 ? renderModels->GetRenderModelErrorNameFromEnum(error) : "malformed model";
        LogHelper(wxString::Format("<OpenVRWrapper::findOrLoadRenderModel> Unable to load render model %s - %s",
                                   wxString::FromUTF8(name.c_str()), wxString::FromUTF8(OVR::BoundedText(reason, 256).c_str())),
                  LOG_ERROR);
        // A record is handed back only if the load reported success.
        if (model && error == 0) renderModels->FreeRenderModel(model);
        return nullptr;
    }

    OVR::ModelTexture* texture = nullptr;
    error = OVR::MODEL_LOADING;
    for (int wait = 0; wait < MAX_MODEL_WAITS; ++wait) {
        error = renderModels->LoadTexture_Async(model->diffuseTextureID, &texture);
        if (error != OVR::MODEL_LOADING) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A model whose texture cannot be loaded is dropped altogether, and its render model is freed
    // on the way out. A loaded texture in an unreadable format is different: it passes with a
    // message.
    if (error != 0 || !texture) {
        LogHelper(wxString::Format("<OpenVRWrapper::findOrLoadRenderModel> Unable to load render texture id:%d for render "
                                   "model %s",
                                   int(model->diffuseTextureID), wxString::FromUTF8(name.c_str())),
                  LOG_ERROR);
        if (texture && error == 0) renderModels->FreeTexture(texture);
        renderModels->FreeRenderModel(model);
        return nullptr;
    }
    if (texture->format != OVR::MODEL_TEXTURE_RGBA8 || (!texture->pixels && texture->width != 0 && texture->height != 0))
        LogHelper(wxString::Format("<OpenVRWrapper::findOrLoadRenderModel> The texture of render model %s is not an RGBA "
                                   "picture (format %d): the model is shown untextured",
                                   wxString::FromUTF8(name.c_str()), int(texture->format)),
                  LOG_MESSAGE_LEVEL);
    auto made = std::make_unique<TrackedDeviceModel>(scene, name);
    made->Init(*model, *texture, sceneUnits.load(), images);
    TrackedDeviceModel* result = made.get();
    // The cache holds owning pointers, so its growth moves the pointers and not the models; result
    // stays valid until the cache is cleared.
    modelCache.push_back(std::move(made));
    // Freed only now, because Init was still reading from both records.
    renderModels->FreeRenderModel(model);
    renderModels->FreeTexture(texture);
    return result;
}

std::int32_t OpenVRWrapper::DeviceID(std::uint32_t device, std::int32_t fallback)
{
    // A device is known by its serial number, so its number survives the runtime renumbering its
    // indices. One without a serial is known by its index instead of sharing one number with every
    // other such device.
    std::string key = DeviceString(device, OVR::PROP_SERIAL);
    // The leading control character keeps an index key apart from a serial number that happens to
    // have the same text.
    if (key.empty()) key = "\x01index " + std::to_string(device);
    auto found = serialToID.find(key);
    if (found != serialToID.end()) return found->second;
    // A fallback of zero or more is used as it is and takes nothing from the counter, which starts
    // at 1. So a display registered with 0 keeps 0, and the first two other devices get 1 and 2.
    const std::int32_t id = fallback >= 0 ? fallback : nextID++;
    serialToID.emplace(std::move(key), id);
    return id;
}

// The index is not checked here; PollDevices passes its loop counter, which stays below
// MAX_DEVICES.
void OpenVRWrapper::PostDeviceMatrix(std::uint32_t device, const Matrix4& matrix)
{
    // A pose that did not move sends the scene nothing: its listeners hear of every change.
    std::lock_guard<std::recursive_mutex> hold(modelLock);
    const std::uint32_t node = deviceNodeID[device];
    if (node == NODE_ID_NONE || !scene || (posted[device] && postedMatrix[device] == matrix)) return;
    scene->SetLocalMatrix(node, matrix);
    postedMatrix[device] = matrix;
    posted[device] = true;
}

void OpenVRWrapper::PollDevices()
{
    // No lock is held while the runtime is asked: WaitGetPoses waits for the headset's next frame, and
    // an activation loads a render model. The pose lock is taken only to publish the display's pose.
    const OVR::SystemTable* sys = initialised ? System() : nullptr;
    const OVR::CompositorTable* comp = compositor;
    if (!sys || !comp) return;
    // Displays are registered before the loop below asks for any id with -1, which would give them
    // a number from the counter. Several displays share 0.
    if (!hmdsRegistered) {
        for (std::uint32_t device = 0; device < OVR::MAX_DEVICES; ++device)
            if (sys->GetTrackedDeviceClass(device) == OVR::CLASS_DISPLAY) DeviceID(device, 0);
        hmdsRegistered = true;
    }
    OVR::Event event{};
    for (int count = 0; count < MAX_EVENTS_PER_STEP && sys->PollNextEvent(&event, sizeof event); ++count) {
        const std::uint32_t device = event.deviceIndex;
        switch (event.type) {
        case OVR::EVENT_DEVICE_ACTIVATED: SetupRenderModelForTrackedDevice(device, true); break;
        case OVR::EVENT_DEVICE_DEACTIVATED: SetupRenderModelForTrackedDevice(device, false); break;
        case OVR::EVENT_IPD_CHANGED: FetchEyeToHead(); break;
        case OVR::EVENT_BUTTON_PRESSED:
        case OVR::EVENT_BUTTON_RELEASED:
            // A release clears its bit, also when its press was never seen.
            if (device < OVR::MAX_DEVICES) {
                if (event.type == OVR::EVENT_BUTTON_PRESSED) buttons[device] |= ButtonBit(event.data.button);
                else buttons[device] &= ~ButtonBit(event.data.button);
                // Only marks the device; the event goes out in the loop below. Several button
                // changes in one step are therefore sent as one event with the final mask.
                dirty[device] = true;
            }
            break;
        case OVR::EVENT_QUIT: OnRuntimeQuit(); return;
        default:
            LogHelper(wxString::Format("<OpenVRWrapperDeviceReadThread> vr::VREvent_t type=%lu, trackedDeviceIndex=%lu",
                                       (unsigned long)event.type, (unsigned long)event.deviceIndex),
                      LOG_MESSAGE_LEVEL);
        }
        // Clears the record so that no field of this event shows through in the next one.
        event = {};
    }
    // Waits for the compositor, which paces the whole thread. The result is not read; each pose
    // carries its own poseValid flag.
    comp->WaitGetPoses(poses.data(), OVR::MAX_DEVICES, nullptr, 0);
    // Read once, so that all devices in this step are placed with the same units even if the
    // setting changes meanwhile.
    const float scale = sceneUnits.load();
    const bool tracking = trackingEnable.load();
    for (std::uint32_t i = 0; i < OVR::MAX_DEVICES; ++i) {
        OVR::ControllerState state{};
        if (sys->GetControllerState(i, &state, sizeof state)) {
            const float x = state.axis[0].x, y = state.axis[0].y;
            // A NaN differs from everything, itself included.
            if (!(x == axes[i][0]) || !(y == axes[i][1])) {
                axes[i] = {x, y};
                dirty[i] = true;
            }
        }
        if (poses[i].poseValid) {
            // With an invalid pose the previous matrix stays, and a button or axis change then
            // goes out with that last known position.
            deviceMatrix[i] = FromMatrix34(poses[i].deviceToTracking, scale);
            if (tracking) PostDeviceMatrix(i, deviceMatrix[i]);
            const std::int32_t deviceClass = sys->GetTrackedDeviceClass(i);
            if (deviceClass == OVR::CLASS_DISPLAY) {
                // A display or controller is reported at every valid pose, moved or not; other
                // classes are sent only after a button or axis change. Switching tracking off
                // stops the nodes and the published head pose, but not these events.
                dirty[i] = true;
                if (tracking) {
                    std::lock_guard<std::mutex> hold(poseLock);
                    hmdPose = deviceMatrix[i];
                }
            } else if (deviceClass == OVR::CLASS_CONTROLLER) {
                dirty[i] = true;
            }
        }
        if (dirty[i]) {
            dirty[i] = false;
            // The body id offsets the device's own number: with a trackingBodyID of 10, the
            // display is sent as 10 and the device numbered 1 as 11.
            const std::uint32_t trackerID = std::uint32_t(DeviceID(i, -1) + trackingBodyID.load());
            if (sink) sink(MakeTrackingEvent(trackerID, deviceMatrix[i], std::int32_t(buttons[i]), axes[i]));
        }
    }
}

}  // namespace KELO
