// The block reader's control blocks: commands, tracking data, quitting, requests that address any scene
// by its ID, window operations, render synchronisation, rendered tiles and the stream's own control.
// They belong to the cluster exchange: each is read whole in every case, so the stream stays in step,
// and acts only where the stream is trusted (Permitted).
#include "iokelo/kelodeserializer.h"

#include "base/loghelper.h"
#include "iokelo/kelostreamformat.h"
#include "iokelo/textparserdeserializer.h"
#include "kernel/events/event.h"
#include "scene/materials/environmentprobe.h"

#include <memory>

namespace KELO {

// Dispatches on the block type. The result tells whether the stream could still be read, not
// whether the block acted: a refused block also returns true, because its bytes were consumed and
// the next block can follow. False means the stream ended or failed inside the block. Payloads are
// therefore read before Permitted is asked.
bool KELODeSerializer::ControlBlock(int type)
{
    switch (type) {
    case SDT_COMMAND_EXECUTE: {
        wxString command;
        if (!Text(command)) return false;
        if (Permitted(type)) Post(Event::CreateCommandExecute(command));
        return true;
    }
    case SDT_RECEIVER_FLAG_SET: {
        std::uint8_t identifier = 0, flag = 0;
        if (!(U8(identifier) && U8(flag))) return false;
        // Handed straight to the context instead of being posted as an event. A flag byte other
        // than 1, such as 2, counts as false.
        context.OnReceiverFlag(identifier, flag == 1);
        return true;
    }
    case SDT_TRACKING_DATA: return TrackingData();
    // This block carries no payload, so there is nothing to read before the permission check.
    case SDT_QUIT:
        if (Permitted(type)) Post(Event::CreateQuit(), SceneStreamSink::Queue::MAIN);
        return true;
    case SDT_SCENE_CAMERA_PARAMETERS_SET: return CameraParametersSet();
    case SDT_SCENE_ENVIRONMENT_PROBE_ADD:
    case SDT_SCENE_ENVIRONMENT_PROBE_ENABLE:
    case SDT_SCENE_ENVIRONMENT_PROBE_STATIC_SET: return ProbeBlock(type);
    case SDT_SCENE_CLIPPING_PLANE_ADD: return ClippingPlaneAdd();
    case SDT_RENDER_TILE_REQUEST:
    case SDT_RENDER_TILE_RESULT:
    case SDT_RENDER_TILE_DATA: return TileBlock(type);
    case SDT_STREAM_CONTROL: {
        std::uint8_t bytes[10];
        if (!Bytes(bytes, sizeof bytes)) return false;
        std::uint64_t value = 0;
        // Assembles the eight bytes lowest first, whatever the byte order of the machine: starting
        // at index 7 leaves bytes[0] in the lowest place. Bytes 01 02 followed by six zeros give
        // 0x0201, which is 513.
        for (int k = 7; k >= 0; --k) value = value << 8 | bytes[k];
        // The last two bytes are a 16-bit number, low byte first: 34 12 gives 0x1234.
        const std::uint16_t stream = std::uint16_t(bytes[8] | bytes[9] << 8);
        if (Permitted(type)) Post(NewEvent<Event::STREAM_CONTROL>(value, stream));
        return true;
    }
    case STD_ESTABLISH_CONNECTION: return EstablishConnection();
    default:
        // Relies on the numeric order of the type constants. A constant added between these two
        // without a case above would land in SceneControl, whose default branch reads it as
        // SDT_SCENE_NODE_ACTIVE_SET.
        if (type >= SDT_SCENE_CREATE && type <= SDT_SCENE_NODE_ACTIVE_SET) return SceneControl(type);
        return WindowBlock(type);
    }
}

// Reads the fixed fields, the button list and the device entries into one record and posts it as a
// single event. A stream that ends midway posts nothing, so receivers don't see a half-filled
// record.
bool KELODeSerializer::TrackingData()
{
    // A device entry: its pose, its vector, an 8-byte value and its flags.
    constexpr std::uint64_t DEVICE_ENTRY_BYTES = 64 + 12 + 8 + 4;
    // Qualified because inside this class the plain name TrackingData means the method, which
    // hides the type in the namespace.
    KELO::TrackingData data;
    std::uint32_t buttons = 0, count = 0;
    std::uint8_t flag = 0;
    // The order of the terms is the order of the fields in the stream, and && stops at the first
    // failed read. count is used twice: Array consumes it as the button count before the second
    // U32 overwrites it with the device count. The multiplication is done in 64 bits because a
    // large 32-bit count times 88 would wrap and pass the check; 3 devices need 264 bytes.
    if (!(U32(data.trackerID) && U32(data.kind) && F32(data.value) && Mat4(data.pose) && U32(buttons) && U32(count) &&
          Array(data.buttonList, count) && U8(flag) && U32(count) && Holds(std::uint64_t(count) * DEVICE_ENTRY_BYTES)))
        return false;
    data.buttons = std::int32_t(buttons);
    data.extra = flag != 0 ? 1 : 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        TrackingDeviceEntry entry;
        std::uint8_t value[8];
        if (!(Mat4(entry.pose) && Vec3(entry.vector) && Bytes(value, 8) && U32(entry.flags))) return false;
        for (int b = 7; b >= 0; --b) entry.value = entry.value << 8 | value[b];
        // The list grows one entry at a time as data arrives, so where the input's length is
        // unknown a false count still costs no more memory than the entries really read.
        data.devices.push_back(entry);
    }
    if (Permitted(SDT_TRACKING_DATA)) Post(NewEvent<Event::TRACKING_DATA>(std::move(data)));
    return true;
}

// Handles the requests that start with a scene byte. Each case reads its own payload and builds
// the event; the single check at the end decides whether it is posted. Scene and node IDs go out
// as the stream gives them, without the context's ID map, since the sender addresses the scene
// directly.
bool KELODeSerializer::SceneControl(int type)
{
    std::uint8_t sceneByte = 0;
    std::uint32_t node = 0, value = 0;
    wxString text;
    if (!U8(sceneByte)) return false;
    // The scene byte names a scene by its ID: 0-254 themselves, 255 the next free one.
    const std::uint16_t sceneID = SceneIDFromByte(sceneByte);
    EventPtr request;
    switch (type) {
    case SDT_SCENE_CREATE:
        if (!Text(text)) return false;
        request = NewEvent<Event::SCENE_CREATE>(text, sceneID);
        break;
    case SDT_SCENE_MATERIAL_REMOVE:
        if (!Text(text)) return false;
        request = NewEvent<Event::SCENE_MATERIAL_REMOVE>(sceneID, text);
        break;
    case SDT_SCENE_GEOMETRY_REMOVE:
        if (!U32(value)) return false;
        request = NewEvent<Event::SCENE_GEOMETRY_REMOVE>(sceneID, value);
        break;
    case SDT_SCENE_NODE_MOVE:
        if (!(U32(node) && U32(value))) return false;
        request = NewEvent<Event::SCENE_NODE_MOVE>(sceneID, node, value);
        break;
    case SDT_SCENE_NODE_CHILD_INDEX_SET:
        if (!(U32(node) && U32(value))) return false;
        // Widened from the unsigned value, so an index with the top bit set stays positive:
        // 0xFFFFFFFF becomes 4294967295, not -1.
        request = NewEvent<Event::SCENE_NODE_CHILD_INDEX_SET>(sceneID, node, std::int64_t(value));
        break;
    case SDT_SCENE_NODE_REMOVE:
        if (!U32(node)) return false;
        request = NewEvent<Event::SCENE_NODE_REMOVE>(sceneID, node);
        break;
    case SDT_SCENE_NODE_NAME_SET:
        if (!(U32(node) && Text(text))) return false;
        request = NewEvent<Event::SCENE_NODE_NAME_SET>(sceneID, node, text);
        break;
    default: {   // SDT_SCENE_NODE_ACTIVE_SET
        std::uint8_t active = 0;
        if (!(U32(node) && U8(active))) return false;
        // Here any non-zero byte means active, unlike the probe and clipping plane flags, which
        // accept 1 alone.
        request = NewEvent<Event::SCENE_NODE_ACTIVE_SET>(sceneID, node, std::uint8_t(active != 0 ? 1 : 0));
        break;
    }
    }
    if (Permitted(type)) Post(std::move(request));
    return true;
}

// Reads the camera's basic parameters and, when the generic byte is 1, a further projection
// record. One block can thus post two events for the same camera.
bool KELODeSerializer::CameraParametersSet()
{
    std::uint8_t sceneByte = 0, generic = 0;
    std::uint32_t camera = 0, width = 0, height = 0;
    float nearPlane = 0, farPlane = 0, fov = 0;
    std::int32_t upFix = 0;
    if (!(U8(sceneByte) && U32(camera) && F32(nearPlane) && F32(farPlane) && F32(fov) && U32(width) && U32(height) &&
          I8(upFix) && U8(generic)))
        return false;
    SceneCameraGenericProjectionSetPayload projection;
    // The extra fields are in the stream just when generic is 1. With any other value none of them
    // is read, and the next byte already belongs to the following block.
    if (generic == 1 && !(Vec3(projection.offset) && I8(projection.value) && F32(projection.eyeSeparation) &&
                          Vec3(projection.eye) && Vec3(projection.pa) && Vec3(projection.pb) && Vec3(projection.pc) &&
                          Vec3(projection.eyeAxis)))
        return false;
    if (!Permitted(SDT_SCENE_CAMERA_PARAMETERS_SET)) return true;
    const std::uint16_t sceneID = SceneIDFromByte(sceneByte);
    // Posted before the generic projection, and to the same queue. The second event repeats the
    // near and far planes read above, so both describe the same depth range.
    Post(Event::CreateSceneCameraParametersSet(sceneID, camera, std::int32_t(width), std::int32_t(height), nearPlane,
                                               farPlane, fov, upFix));
    if (generic == 1) {
        projection.sceneID = sceneID;
        projection.cameraID = camera;
        projection.nearPlane = nearPlane;
        projection.farPlane = farPlane;
        Post(NewEvent<Event::SCENE_CAMERA_GENERIC_PROJECTION_SET>(projection));
    }
    return true;
}

// Reads the three probe blocks, which share a scene word and a probe ID. Adding then takes the
// full description, while the other two take one flag byte.
bool KELODeSerializer::ProbeBlock(int type)
{
    std::uint32_t sceneWord = 0, probe = 0;
    if (!(U32(sceneWord) && U32(probe))) return false;
    // Probe blocks store the scene as a 32-bit word and keep its low 16 bits: 0x00010002 addresses
    // scene 2. The word does not pass through SceneIDFromByte, so 255 has no special meaning here.
    const auto sceneID = std::uint16_t(sceneWord & 0xFFFF);
    if (type == SDT_SCENE_ENVIRONMENT_PROBE_ADD) {
        std::uint32_t node = 0, resolution = 0;
        float nearPlane = 0, farPlane = 0;
        std::uint8_t enabled = 0, isStatic = 0;
        if (!(U32(node) && F32(nearPlane) && F32(farPlane) && U32(resolution) && U8(enabled) && U8(isStatic))) return false;
        if (!Permitted(type)) return true;
        // Created after the permission check, so a refused block allocates no probe.
        CountedPtr<EnvironmentProbe> made = MakeCounted<EnvironmentProbe>();
        made->probeID = probe;
        made->nodeID = node;
        made->nearPlane = nearPlane;
        made->farPlane = farPlane;
        made->resolution = std::int32_t(resolution);
        made->enabled = enabled == 1 ? 1 : 0;
        made->isStatic = isStatic == 1 ? 1 : 0;
        Post(NewEvent<Event::SCENE_ENVIRONMENT_PROBE_ADD>(sceneID, made));
        return true;
    }
    std::uint8_t flag = 0;
    if (!U8(flag)) return false;
    if (!Permitted(type)) return true;
    const std::uint8_t on = flag == 1 ? 1 : 0;
    if (type == SDT_SCENE_ENVIRONMENT_PROBE_ENABLE)
        Post(NewEvent<Event::SCENE_ENVIRONMENT_PROBE_ENABLE>(sceneID, probe, on));
    else
        Post(NewEvent<Event::SCENE_ENVIRONMENT_PROBE_STATIC_SET>(sceneID, probe, on));
    return true;
}

// Reads the plane's ID, its four coefficients and a flag. The payload is filled directly from the
// stream, but its scene ID is set after the permission check, once the block is known to act.
bool KELODeSerializer::ClippingPlaneAdd()
{
    std::uint8_t sceneByte = 0, flag = 0;
    SceneClippingPlaneAddPayload plane;
    if (!(U8(sceneByte) && U32(plane.planeID) && F32(plane.plane[0]) && F32(plane.plane[1]) && F32(plane.plane[2]) &&
          F32(plane.plane[3]) && U8(flag)))
        return false;
    if (!Permitted(SDT_SCENE_CLIPPING_PLANE_ADD)) return true;
    plane.sceneID = SceneIDFromByte(sceneByte);
    plane.flag = flag == 1 ? 1 : 0;
    Post(NewEvent<Event::SCENE_CLIPPING_PLANE_ADD>(plane));
    return true;
}

bool KELODeSerializer::FromThisComputer(const wxString& origin)
{
    // Both names are lowered before comparing, so "Node1" and "NODE1" count as the same computer.
    return origin.Lower() == context.Sink().HostName().Lower();
}

// Reads window operations and render synchronisation. The queue is part of each request's meaning:
// window operations and the start of a synchronisation go to MAIN, while its end and the frame
// reports go to SECOND_FRONT. Moving one to another queue changes its order relative to the rest.
bool KELODeSerializer::WindowBlock(int type)
{
    using Q = SceneStreamSink::Queue;
    switch (type) {
    case SDT_SCENE_RENDER: {
        std::uint8_t sceneByte = 0, flag = 0;
        std::uint32_t camera = 0;
        std::uint16_t value = 0;
        wxString origin;
        if (!(U8(sceneByte) && U32(camera) && U16(value) && U8(flag) && Text(origin))) return false;
        // Permitted comes first, so a refused block is recorded as refused whatever origin it
        // names.
        if (Permitted(type) && !FromThisComputer(origin))
            Post(NewEvent<Event::SCENE_RENDER>(SceneIDFromByte(sceneByte), camera, value, std::uint8_t(flag != 0 ? 1 : 0)), Q::MAIN);
        return true;
    }
    case SDT_WINDOW_FULLSCREEN_SET: {
        std::uint16_t window = 0;
        std::int32_t mode = 0, x = 0, y = 0, width = 0, height = 0, colour = 0;
        wxString origin;
        // mode is one signed byte, so 0xFF arrives as -1. The colour is read as signed and
        // converted back to unsigned when posted, which keeps its bits.
        if (!(U16(window) && I8(mode) && I32(x) && I32(y) && I32(width) && I32(height) && I32(colour) && Text(origin)))
            return false;
        if (Permitted(type) && !FromThisComputer(origin))
            Post(Event::CreateWindowFullscreenSet(window, mode, x, y, width, height, std::uint32_t(colour)), Q::MAIN);
        return true;
    }
    case SDT_WINDOW_ACTIVATE:
    case SDT_RENDER_SERVER_SET:
    case SDT_RENDER_SYNC_END: {
        std::uint16_t value = 0;
        if (!U16(value)) return false;
        if (!Permitted(type)) return true;
        if (type == SDT_WINDOW_ACTIVATE) Post(NewEvent<Event::WINDOW_ACTIVATE>(value), Q::MAIN);
        if (type == SDT_RENDER_SERVER_SET) Post(Event::CreateRenderServerSet(value, 0xFFFFFFFFu), Q::MAIN);
        if (type == SDT_RENDER_SYNC_END) Post(NewEvent<Event::RENDER_SYNC_END>(value), Q::SECOND_FRONT);
        return true;
    }
    case SDT_RENDER_SYNC_BEGIN: {
        std::uint16_t window = 0, group = 0;
        if (!(U16(window) && U16(group))) return false;
        if (Permitted(type)) Post(NewEvent<Event::RENDER_SYNC_BEGIN>(window, group), Q::MAIN);
        return true;
    }
    // Also receives any type that no earlier case claimed. Such a type would be read as six bytes
    // and post nothing, so a block with another layout needs its own case to keep the stream in
    // step.
    default: {   // SDT_RENDER_REQUEST, SDT_RENDER_FRAME_DONE, SDT_RENDER_FRAME_ACK
        std::uint16_t first = 0;
        std::uint32_t second = 0;
        if (!(U16(first) && U32(second))) return false;
        if (!Permitted(type)) return true;
        if (type == SDT_RENDER_REQUEST) Post(NewEvent<Event::RENDER_REQUEST>(first, second));
        if (type == SDT_RENDER_FRAME_DONE) Post(Event::CreateRenderFrameDone(first, second), Q::SECOND_FRONT);
        if (type == SDT_RENDER_FRAME_ACK) Post(Event::CreateRenderFrameAck(first, second), Q::SECOND_FRONT);
        return true;
    }
    }
}

// Reads the header common to the three tile blocks, then the pixels for the two kinds that carry
// them. The scene byte is read to stay in step; the tile itself goes to the context's scene, with
// its camera ID translated by the context's map.
bool KELODeSerializer::TileBlock(int type)
{
    std::uint8_t sceneByte = 0, accumulate = 0;
    std::uint32_t camera = 0;
    RenderTileData tile;
    if (!(U8(sceneByte) && U32(camera) && I32(tile.frame) && I32(tile.tileIndex) && U16(tile.LOD) && U16(tile.claimCount) &&
          I32(tile.cameraIndex) && U8(accumulate) && I32(tile.x0) && I32(tile.y0) && I32(tile.x1) && I32(tile.y1) &&
          U16(tile.imageWidth) && U16(tile.imageHeight) && I32(tile.workerIndex) && I32(tile.rank) && I32(tile.pixelCount)))
        return false;
    tile.accumulate = accumulate != 0 ? 1 : 0;
    // A request has the pixel count field in its header, but no pixel data is read for it.
    if (type != SDT_RENDER_TILE_REQUEST) {
        if (tile.pixelCount > TILE_MAX_PIXELS) {
            LogHelper(wxString::Format("<Cluster> Wrong number of pixels received! %i", tile.pixelCount), LOG_MESSAGE_LEVEL);
            return true;
        }
        // A zero or negative count leaves tile.pixels unset. The test must stay ahead of the
        // unsigned conversions below, which would turn -1 into an enormous size.
        if (tile.pixelCount > 0) {
            std::vector<std::uint16_t> halves;
            // Each pixel is four 16-bit half floats, so 64 pixels are 256 halves or 512 bytes.
            // They are read in full before the larger Vector4 buffer is allocated.
            if (!Array(halves, std::uint64_t(tile.pixelCount) * 4)) return false;
            auto pixels = std::make_shared<std::vector<Vector4>>(std::size_t(tile.pixelCount));
            // Pixel p takes the halves from 4 * p to 4 * p + 3; pixel 2 uses 8 to 11.
            for (std::size_t p = 0; p < pixels->size(); ++p)
                (*pixels)[p] = {HalfToFloat(halves[4 * p]), HalfToFloat(halves[4 * p + 1]), HalfToFloat(halves[4 * p + 2]),
                                HalfToFloat(halves[4 * p + 3])};
            tile.pixels = std::move(pixels);
        }
    }
    if (!Permitted(type)) return true;
    const std::uint32_t cameraID = context.MapNodeID(camera);
    if (type == SDT_RENDER_TILE_DATA) {
        // Offered on this thread, from a record of its own: neither queued nor copied.
        RenderTilePointerPayload offer{context.GetSceneID(), cameraID, std::make_shared<RenderTileData>(tile)};
        // The outcome leaves through a member because the return value is reserved for the state
        // of the stream. A result other than 1 means the tile was not taken.
        tileTaken = context.Sink().OfferTile(offer) == 1;
        return true;
    }
    if (type == SDT_RENDER_TILE_REQUEST)
        Post(NewEvent<Event::RENDER_TILE_REQUEST>(context.GetSceneID(), cameraID, tile));
    else
        Post(NewEvent<Event::RENDER_TILE_RESULT>(context.GetSceneID(), cameraID, tile));
    return true;
}

// Reads a counted list of ports and addresses and writes it to the log. It posts no event and asks
// for no permission.
bool KELODeSerializer::EstablishConnection()
{
    std::uint32_t count = 0;
    // Every entry holds its port and at least the zero byte of its address.
    if (!(U32(count) && Holds(std::uint64_t(count) * 5))) return false;
    std::vector<std::pair<std::uint32_t, wxString>> entries;
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t port = 0;
        wxString address;
        if (!(U32(port) && Text(address))) return false;
        entries.emplace_back(port, address);
    }
    // A stream may repeat the block, or list many entries: the first few lines of its reports are logged.
    const auto report = [this](const wxString& text, LogLevel level) {
        // The counter belongs to the reader, not to this call, so its limit covers all such blocks
        // of a stream together.
        if (connectionReports.Admit()) LogHelper(text, level);
    };
    if (entries.empty()) {
        report("KELODeSerializer::ReadItem() case STD_ESTABLISH_CONNECTION : size <= 0", LOG_ERROR);
        // An empty list is logged as an error, yet the block was read completely, so the stream
        // goes on.
        return true;
    }
    // Only reported: this system opens no connection on a stream's word.
    if (entries.size() > 1)
        report(wxString::Format("Got request to directly connect to port = %i, address = ", int(entries[1].first)) +
                   entries[1].second,
               LOG_MESSAGE_LEVEL);
    report("KELODeSerializer::ReadItem() case STD_ESTABLISH_CONNECTION : addresses and ports in vector :", LOG_MESSAGE_LEVEL);
    for (const auto& [port, address] : entries)
        report(wxString::Format("port = %i", int(port)) + ", address = " + address, LOG_MESSAGE_LEVEL);
    return true;
}

}  // namespace KELO
