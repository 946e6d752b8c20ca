/*
 * Writes a node of the scene, or the root's children, as VRML97 text. Export clears the name
 * tables, works out the scene's size, then writes the header, the cameras as Viewpoints and at
 * last the nodes by recursion through Node. Node puts a Transform around what needs one and hands
 * geometry, text and lights to their own methods. Short text goes straight to the stream writer,
 * while long vertex and index lists go through Pieces, which can make chunks in parallel and still
 * writes them in order. The tables for used names, nodes, geometries and appearances are shared by
 * all these methods, so that DEF names stay unique and a repeated geometry or named material
 * becomes a USE.
 */
#include "iovrml/vrmlwriter.h"

#include "base/check.h"
#include "base/loghelper.h"
#include "base/math/boundingbox.h"
#include "base/math/matrix4.h"
#include "base/rwlock.h"
#include "base/text/floattostring.h"
#include "base/text/streamwriter.h"
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/material.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/nodes/switchnode.h"
#include "scene/scene.h"

#include <wx/filename.h>
#include <wx/stream.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>

namespace KELO {

namespace {

constexpr float RADIANS = std::numbers::pi_v<float> / 180.0f;

// What the writer reads of a node's guarded fields, taken under the node's lock in one go.
struct NodeView {
    // These are copies, so they stay valid after the lock is gone; a later change to the node does
    // not show in them.
    wxString name;
    Matrix4 local;
    std::vector<std::uint32_t> children;
};

// The guard takes a non-const node, hence the const_cast; the node itself is not changed. Copying
// and letting go keeps the lock from being held while children are visited or text is written.
NodeView View(const SceneNode& node)
{
    ReadLockGuard guard(const_cast<SceneNode&>(node));
    return {node.name, node.localMatrix, node.children};
}

std::string Utf8(const wxString& text)
{
    // The length is taken from the buffer, so a zero character inside the text does not cut it
    // short.
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

std::string Decimal(std::uint64_t value) { return std::to_string(value); }

// The items of a list put into text together, and the chunks made ahead of the one the stream takes:
// enough to keep every processor busy while the thread making the next chunk in order is held up (a busy
// machine takes a thread off its processor for milliseconds), few enough to bound the memory (some 15 MB
// of text).
constexpr std::size_t CHUNK_ITEMS = 4096;
constexpr std::size_t RING_CHUNKS = 128;
// The corners looked at together when vertices are numbered side by side.
constexpr std::size_t CORNER_BLOCK = 65536;

// The values' texts with a blank between them, as Floats writes them.
char* PutFloats(char* at, const float* values, int count)
{
    // Writes no closing zero and checks no room: the caller's buffer must hold FLOAT_TEXT_CAPACITY
    // characters a value and the blanks between them.
    for (int i = 0; i < count; ++i) {
        if (i) *at++ = ' ';
        at += FloatToChars(values[i], at);
    }
    return at;
}

// The text of StreamWriter::WriteInt.
char* PutInt(char* at, std::int32_t value) { return std::to_chars(at, at + 12, value).ptr; }

}  // namespace

// Keeps references to stream and scene, so both must outlive the writer. A file name without a
// folder leaves baseFolder empty, and RelativePath then writes texture paths as they are.
VRMLWriter::VRMLWriter(wxOutputStream& stream, const Scene& scene, const wxString& fileName)
    : stream(stream), scene(scene), fileName(fileName), out(new StreamWriter(stream))
{
    const wxFileName file(fileName);
    if (!file.GetPath().empty()) baseFolder = file.GetPathWithSep();
}

// The writer owns out. The stream below it belongs to the caller.
VRMLWriter::~VRMLWriter() { delete out; }

// Puts an underscore in place of every byte that a VRML97 name may not hold, and of a digit at the
// start: "3 Part#1" becomes "__Part_1". The length stays the same, different texts can come out
// equal, and an empty text stays empty, so callers pass the result through Unique and deal with
// empty names themselves.
std::string VRMLWriter::CleanIdentifier(const std::string& text)
{
    std::string clean = text;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        // Without the unsigned type, the bytes of a multi-byte UTF-8 character could be negative,
        // count as control characters and be replaced; as it is they are kept.
        const unsigned char c = static_cast<unsigned char>(clean[i]);
        const bool bad = c <= 0x20 || c == 0x7F || std::string_view("\"#'+,-.[\\]{}").find(char(c)) != std::string_view::npos ||
                         (i == 0 && c >= '0' && c <= '9');
        if (bad) clean[i] = '_';
    }
    return clean;
}

// Claims a DEF name for this export. The base is used as it is when free, otherwise the first free
// number is added: "Part", then "Part_1", then "Part_2". Whatever writes a DEF must take its name
// from here or from NodeName, or two nodes could share one name and a USE would refer to the wrong
// one.
std::string VRMLWriter::Unique(const std::string& base)
{
    std::string name = base;
    for (std::uint64_t n = 1; used.count(name); ++n) name = base + "_" + Decimal(n);
    used.insert(name);
    return name;
}

// The first call for a node settles its name and later calls return the same one, so Viewpoint,
// Node and Light agree on it. A node without a name is called after its ID, such as "nodeID_42".
std::string VRMLWriter::NodeName(const SceneNode& node)
{
    const std::uint32_t id = node.id.load();
    const auto found = nodeNames.find(id);
    // Must come before Unique: asking again for the same node would otherwise claim a second name
    // with a number added.
    if (found != nodeNames.end()) return found->second;
    const std::string name = Utf8(View(node).name);
    return nodeNames[id] = Unique(name.empty() ? "nodeID_" + Decimal(id) : CleanIdentifier(name));
}

// A string value: a quote or a backslash is escaped, as the VRML97 grammar reads them.
void VRMLWriter::Str(const std::string& text)
{
    // The text a"b\c is written as "a\"b\\c". Other characters, line breaks among them, go out
    // unchanged.
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    out->WriteString(quoted.c_str());
}

// Takes the address of a vector's first component and reads on from there, so the components must
// lie next to each other in memory as floats. The same holds for PutFloats.
void VRMLWriter::Floats(const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i) out->WriteString(" ");
        out->WriteFloat(values[i]);
    }
}

// Writes fixed texts and lists in the order given. Lists are cut into chunks of CHUNK_ITEMS items,
// which are made one after another or, when parallelFor is set, side by side. The pieces, and
// whatever their put functions refer to, must stay alive and unchanged until this returns.
void VRMLWriter::Pieces(const std::vector<Piece>& pieces)
{
    // The run of chunks: a fixed text is one, a list one per CHUNK_ITEMS items.
    struct Chunk {
        // Points into the caller's vector, which must therefore not grow while the chunks are in
        // use.
        const Piece* piece;
        std::size_t begin, end;   // items
    };
    std::vector<Chunk> chunks;
    std::size_t capacity = 0;   // the longest chunk of a list
    for (const Piece& piece : pieces) {
        // A count of zero marks a fixed text. An empty list looks the same and has no text, so it
        // yields no chunk and just its surrounding brackets are written.
        if (piece.count == 0) {
            if (!piece.text.empty()) chunks.push_back({&piece, 0, 0});
            continue;
        }
        // A list of 10000 items gives the chunks 0 to 4096, 4096 to 8192 and 8192 to 10000.
        for (std::size_t begin = 0; begin < piece.count; begin += CHUNK_ITEMS)
            chunks.push_back({&piece, begin, std::min(piece.count, begin + CHUNK_ITEMS)});
        // One capacity serves every list in the run, because a buffer is used again for chunks of
        // different lists.
        capacity = std::max(capacity, std::min(piece.count, CHUNK_ITEMS) * piece.itemBytes);
    }
    if (chunks.empty()) return;
    // The text of a list's chunk at `text`, its length returned.
    const auto make = [&](const Chunk& chunk, char* text) {
        // The put function gets the item range and returns the end of what it wrote. The check
        // comes after the writing, so itemBytes must be a true upper bound for an item's text,
        // separators included; the check does not keep a longer text inside the buffer.
        const std::size_t length = static_cast<std::size_t>(chunk.piece->put(chunk.begin, chunk.end, text) - text);
        KELO_CHECK(length <= capacity, "VRML list text longer than its items allow");
        return length;
    };
    // Without a way to run tasks, or with a single chunk, there is nothing to gain from the ring:
    // one buffer is filled and written again and again.
    if (!parallelFor || chunks.size() == 1) {
        std::unique_ptr<char[]> text;
        for (const Chunk& chunk : chunks) {
            if (chunk.piece->count == 0) {
                out->WriteBytes(chunk.piece->text.data(), chunk.piece->text.size());
                continue;
            }
            if (!text) text.reset(new char[capacity]);
            out->WriteBytes(text.get(), make(chunk, text.get()));
        }
        return;
    }

    // A ring of texts: chunk c is made in slot c % ring once chunk c - ring has been written. Whoever makes
    // the chunk next in order writes it and every chunk made after it, while the others go on making.
    struct Slot {
        std::unique_ptr<char[]> memory;   // made on first use; pages are taken as the text fills them
        const char* text = nullptr;       // the chunk's text: in memory, or a piece's fixed text
        std::size_t length = 0;
        bool made = false;
    };
    // With fewer chunks than RING_CHUNKS each chunk has its own slot and no task ever waits.
    std::vector<Slot> ring(std::min(chunks.size(), RING_CHUNKS));
    std::mutex lock;
    // By slot: its chunk was written. Only the task waiting for that slot is woken, not every waiting one.
    std::vector<std::condition_variable> written(ring.size());
    // Guarded by lock, as are writing, failed and the made flags. A slot's text and length are set
    // without the lock, by the one task that holds the slot, and read by the writing task after
    // made was set under the lock.
    std::size_t nextToWrite = 0;   // every chunk before it is in the stream
    bool writing = false;          // a task is writing
    bool failed = false;           // a chunk could not be made or written: the others stop
    const auto makeAndWrite = [&](std::size_t c) {
        Slot& slot = ring[c % ring.size()];
        {
            std::unique_lock<std::mutex> guard(lock);
            // Slot c % ring is free once chunk c - ring is written. With 128 slots, chunk 130 uses
            // slot 2 and waits until nextToWrite is 3, that is, until chunk 2 is in the stream.
            // The chunk next in order passes at once, so the run moves on as long as that chunk
            // gets started while others wait.
            written[c % ring.size()].wait(guard, [&] { return failed || c < nextToWrite + ring.size(); });
            if (failed) return;
        }
        const Chunk& chunk = chunks[c];
        if (chunk.piece->count == 0) {
            // A fixed text is written from the piece itself, without a copy.
            slot.text = chunk.piece->text.data();
            slot.length = chunk.piece->text.size();
        } else {
            // A slot keeps its memory for the later chunks that land in it, so at most one buffer
            // per slot is allocated however long the lists are.
            if (!slot.memory) slot.memory.reset(new char[capacity]);
            slot.text = slot.memory.get();
            slot.length = make(chunk, slot.memory.get());
        }
        std::unique_lock<std::mutex> guard(lock);
        slot.made = true;
        // The task that is writing looks at made again under the lock before it stops, so a chunk
        // finished meanwhile is picked up and this task can go on to its next one.
        if (writing) return;
        writing = true;
        // Ends at the first chunk not yet made. The task that makes that chunk finds writing false
        // and takes over from there.
        while (!failed && nextToWrite < chunks.size() && ring[nextToWrite % ring.size()].made) {
            Slot& next = ring[nextToWrite % ring.size()];
            // The lock is let go during the stream write, so that others can finish their chunks
            // and enter them. The writing flag keeps a second task from writing in that time, and
            // the slot cannot be refilled before nextToWrite moves past it.
            guard.unlock();
            out->WriteBytes(next.text, next.length);
            guard.lock();
            // Cleared before nextToWrite moves on, both under the lock: the slot then goes to a
            // chunk one ring later, and a flag left set would let that chunk be written before it
            // is made.
            next.made = false;
            ++nextToWrite;
            // The index has already moved on, so the slot just emptied is the one before it.
            written[(nextToWrite - 1) % ring.size()].notify_all();
        }
        // Set under the same hold of the lock in which the loop's condition failed, so no chunk
        // can become ready unnoticed in between.
        writing = false;
    };
    // The tasks refer to the locals above, so parallelFor must not return before they have all
    // ended. What the caller writes next then follows the lists in the file.
    parallelFor(chunks.size(), [&](std::size_t c) {
        try {
            makeAndWrite(c);
        } catch (...) {
            // The tasks waiting for this chunk to be written would wait for ever.
            const std::lock_guard<std::mutex> guard(lock);
            failed = true;
            for (std::condition_variable& slot : written) slot.notify_all();
            throw;
        }
    });
}

// Makes a list piece of the vectors named by used, in that order. It keeps references to both
// arguments, which must outlive the call of Pieces.
VRMLWriter::Piece VRMLWriter::VectorList(const std::vector<std::uint32_t>& used, const std::vector<Vector3>& vectors)
{
    // ", " and three numbers with their blanks.
    return {used.size(), 2 + 3 * FLOAT_TEXT_CAPACITY + 2, [&used, &vectors](std::size_t begin, std::size_t end, char* at) {
                for (std::size_t n = begin; n < end; ++n) {
                    // The separator stands before an item and depends on its place in the whole
                    // list, not in the chunk. Chunks made apart therefore join without a missing
                    // or a doubled comma.
                    if (n) {
                        *at++ = ',';
                        *at++ = ' ';
                    }
                    at = PutFloats(at, &vectors[used[n]].x, 3);
                }
                return at;
            }};
}

// Cuts the export file's folder off a path inside it: with the folder "/data/scene/", the path
// "/data/scene/tex/a.png" becomes "tex/a.png". The folder ends in a separator, so
// "/data/scene2/a.png" does not match and is written in full.
std::string VRMLWriter::RelativePath(const wxString& path) const
{
    if (!baseFolder.empty() && path.StartsWith(baseFolder)) return Utf8(path.Mid(baseFolder.length()));
    return Utf8(path);
}

// Returns false when the node does not exist or when the stream reports an error after the last
// write. Nodes that cannot be expressed are logged and left out and do not make the export fail.
bool VRMLWriter::Export(std::uint32_t nodeID, bool markExporter, bool extraCams)
{
    // The names belong to one file: an entry left from an earlier export would turn into a USE of
    // something this file does not define.
    used.clear();
    nodeNames.clear();
    geometryNames.clear();
    appearanceNames.clear();
    const CountedPtr<SceneNode> top = scene.GetNode(nodeID);
    if (!top) {
        LogHelper("<VRMLWriter>The node to export does not exist", LOG_ERROR);
        return false;
    }

    // The box is that of the whole scene, whichever node is exported. Its diagonal must be known
    // before any node is written, because Light uses it as the radius.
    BoundingBox bounds = scene.GetBoundingBox(scene.GetRootID());
    if (bounds.IsEmpty()) {
        LogHelper("<VRMLWriter>Empty scene?, maxBoundDistance = 10000 forced.", LOG_ERROR);
        bounds.min = {-1000, -1000, -1000};
        bounds.max = {1000, 1000, 1000};
        maxBoundDistance = 10000;
    } else {
        const Vector3 d = bounds.max - bounds.min;
        // A box of 3 by 4 by 12 gives 13.
        maxBoundDistance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }

    Header(markExporter);
    Viewpoints(nodeID);
    if (extraCams) AxisViewpoints(bounds);
    std::string indent;
    // The root gets no Transform of its own; its children become the top-level nodes of the file.
    if (top->type == SceneNode::ROOT) {
        std::vector<CountedPtr<SceneNode>> children;
        scene.GetChildren(nodeID, children);
        for (const CountedPtr<SceneNode>& child : children) Node(*child, indent);
    } else {
        Node(*top, indent);
    }
    // What the writer still holds must reach the stream first, or an error in the last part would
    // not show in IsOk.
    out->Flush();
    return stream.IsOk();
}

// The "#VRML V2.0 utf8" line has to be the very first of the file, since readers know the format
// by it; what follows on that line is free for a comment.
void VRMLWriter::Header(bool markExporter)
{
    out->WriteString(markExporter ? "#VRML V2.0 utf8 KELOexporter\n\n" : "#VRML V2.0 utf8\n\n");
    out->WriteString("#Produced by KELO VRML97 exporter\n");
    // The date in one form whatever the locale: year-month-day.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    // The C library counts years from 1900 and months from 0, so a tm_mon of 2 is written as 03.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    out->WriteString("#Date: ").WriteString(date).WriteString("\n\n");
    // A comment ends at the line's end: a line break in the name would start a statement.
    std::string name = Utf8(fileName);
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    out->WriteString("#file ").WriteString(name.c_str()).WriteString("\n\n");
}

// Cameras are written first, depth first, at the top of the file; the exported node itself is not one.
void VRMLWriter::Viewpoints(std::uint32_t nodeID)
{
    std::vector<CountedPtr<SceneNode>> children;
    scene.GetChildren(nodeID, children);
    for (const CountedPtr<SceneNode>& child : children) {
        if (child->type == SceneNode::CAMERA) Viewpoint(*child);
        // Goes below cameras as well, so a camera under another camera is found too.
        Viewpoints(child->id.load());
    }
}

void VRMLWriter::Viewpoint(const SceneNode& camera)
{
    // Viewpoints stand at the top level of the file, outside every Transform, so they need the
    // camera's world position and not its local one. A Viewpoint has no scale, so those parts of
    // the decomposition are dropped.
    const Matrix4 world = scene.GetNodeWorldMatrix(camera.id.load());
    Vector3 translation, scale;
    Vector4 rotation, scaleOrientation;
    world.Decompose(translation, rotation, scale, scaleOrientation);
    float fov;
    {
        ReadLockGuard guard(const_cast<SceneNode&>(camera));
        fov = static_cast<const Camera&>(camera).fov;
    }
    // A camera named "Cam" with the ID 7 becomes "VIEWPOINTCam7". The prefix keeps it apart from
    // the node's own name, which Node still uses when the camera has children.
    const std::string name = Unique("VIEWPOINT" + NodeName(camera) + Decimal(camera.id.load()));
    out->WriteString("DEF ").WriteString(name.c_str()).WriteString(" Viewpoint {\n\tposition ");
    Floats(&translation.x, 3);
    // The last component is the angle; without a turn the VRML default orientation already fits.
    if (rotation.w != 0) {
        out->WriteString("\n\torientation ");
        Floats(&rotation.x, 4);
    }
    // The camera holds degrees and VRML wants radians: 45 is written as about 0.785.
    out->WriteString("\n\tfieldOfView ").WriteFloat(static_cast<float>(fov * std::numbers::pi / 180.0));
    out->WriteString("\n\tdescription ");
    Str(Decimal(camera.id.load()));
    out->WriteString("\n}\n\n");
}

// Adds six views along the axes, each looking at the middle of the box from outside one of its
// sides.
void VRMLWriter::AxisViewpoints(const BoundingBox& b)
{
    const float dx = b.max.x - b.min.x, dy = b.max.y - b.min.y, dz = b.max.z - b.min.z;
    const Vector3 c{b.min.x + dx / 2, b.min.y + dy / 2, b.min.z + dz / 2};
    const float a = std::numbers::pi_v<float> / 4, t = std::tan(a);
    // Half the diagonal of the box's side as seen along each axis. For a box 6 wide and 8 high hz
    // is 5; the tangent of 45 degrees is 1, so the ZDIR view stands 1.5 * 5 = 7.5 in front of the
    // largest z.
    const float hz = 0.5f * std::sqrt(dx * dx + dy * dy), hx = 0.5f * std::sqrt(dz * dz + dy * dy),
                hy = 0.5f * std::sqrt(dz * dz + dx * dx);
    const float half = std::numbers::pi_v<float> / 2, pi = std::numbers::pi_v<float>;
    // Hides the function View inside this method; a node's fields cannot be read through it here.
    struct View {
        const char* name;
        Vector3 position;
        Vector4 orientation;
    };
    // An unturned VRML viewpoint looks along -z. A quarter turn about +y makes it look along -x,
    // which suits the place on the +x side, and a half turn about y serves the view from behind.
    // The names without an underscore stand on the positive side.
    const View views[] = {
        {"ZDIR", {c.x, c.y, b.max.z + t * hz * 1.5f}, {0, 0, 1, 0}},
        {"XDIR", {b.max.x + t * hx * 1.5f, c.y, c.z}, {0, 1, 0, half}},
        {"YDIR", {c.x, b.max.y + t * hy * 1.5f, c.z}, {-1, 0, 0, half}},
        {"_ZDIR", {c.x, c.y, b.min.z - t * hz * 1.5f}, {0, 1, 0, pi}},
        {"_XDIR", {b.min.x - t * hx * 1.5f, c.y, c.z}, {0, -1, 0, half}},
        {"_YDIR", {c.x, b.min.y - t * hy * 1.5f, c.z}, {1, 0, 0, half}},
    };
    for (const View& view : views) {
        const std::string name = Unique(std::string("VIEWPOINT_") + view.name);
        out->WriteString("DEF ").WriteString(name.c_str()).WriteString(" Viewpoint {\n\tposition ");
        Floats(&view.position.x, 3);
        if (view.orientation.w != 0) {
            out->WriteString("\n\torientation ");
            Floats(&view.orientation.x, 4);
        }
        out->WriteString("\n\tfieldOfView ").WriteFloat(a).WriteString("\n\tdescription ");
        Str(view.name);
        out->WriteString("\n}\n\n");
    }
}

// Writes one node and everything below it. The indent is shared by the whole recursion, so each
// part takes off exactly the tabs it put on, and the early returns come before any is added.
void VRMLWriter::Node(const SceneNode& node, std::string& indent)
{
    const NodeView view = View(node);
    const auto type = node.type;
    // Viewpoints has already written the cameras. One with children still goes on, because its
    // children need its transform.
    if (type == SceneNode::CAMERA && view.children.empty()) return;
    if (type == SceneNode::BACKGROUND || type == SceneNode::SOUND_SOURCE) {
        LogHelper(type == SceneNode::BACKGROUND ? "<VRMLWriter>ExportNode2: Background not supported"
                                                : "<VRMLWriter>ExportNode2: SoundSource not supported",
                  LOG_ERROR);
        // The node's children are left out along with it.
        return;
    }
    // Relies on the order of the type values: a new type outside this range is refused here, and
    // one inside it without a case in the switch below gets at most its Transform.
    if (type < SceneNode::ASSEMBLY || type > SceneNode::SOUND_SOURCE) {
        LogHelper("<VRMLWriter>ExportNode2: Unknown node type", LOG_ERROR);
        return;
    }
    const bool isGroup = type == SceneNode::ASSEMBLY || type == SceneNode::ROOT;
    const bool listsChildren = type == SceneNode::LOD || type == SceneNode::SWITCH;
    const bool identity = view.local.IsIdentity();
    // A light without children carries its place in its own location and direction.
    const bool lightAlone = type == SceneNode::LIGHT && view.children.empty();
    // Groups get a Transform even when it does nothing. Others need one for a matrix that is not
    // the identity, or to hold children that a Shape or light has no place for. A LOD or Switch
    // lists its children itself, so with an identity matrix it stands alone.
    const bool transform = !lightAlone && (isGroup || !identity || (!listsChildren && !view.children.empty()));
    const std::string name = NodeName(node);

    if (transform) {
        // The node's own shape or light carries its name; a Transform around it stays unnamed.
        const bool named = isGroup || listsChildren || type == SceneNode::CAMERA;
        out->WriteString(indent.c_str());
        if (named) out->WriteString("DEF ").WriteString(name.c_str()).WriteString(" ");
        out->WriteString("Transform {\n");
        indent += '\t';
        TransformFields(node, indent);
        out->WriteString(indent.c_str()).WriteString("children [\n");
        indent += '\t';
    }

    std::vector<CountedPtr<SceneNode>> children;
    scene.GetChildren(node.id.load(), children);
    switch (type) {
    case SceneNode::GEOMETRY: Geometry(static_cast<const GeometryNode&>(node), name, indent); break;
    case SceneNode::LIGHT: Light(static_cast<const LightNode&>(node), indent, lightAlone); break;
    case SceneNode::LOD: {
        // With a Transform around it the node's name is already used there, so the LOD gets one of
        // its own, such as "Part_LOD". Switch does the same.
        const std::string label = transform ? Unique(name + "_LOD") : name;
        out->WriteString(indent.c_str()).WriteString("DEF ").WriteString(label.c_str()).WriteString(" LOD {\n");
        out->WriteString(indent.c_str()).WriteString("\tlevel [\n");
        indent += "\t\t";
        for (const CountedPtr<SceneNode>& child : children) Node(*child, indent);
        indent.resize(indent.size() - 2);
        out->WriteString(indent.c_str()).WriteString("\t]\n");
        out->WriteString(indent.c_str()).WriteString("\trange [");
        {
            const LODNode& lod = static_cast<const LODNode&>(node);
            ReadLockGuard guard(const_cast<LODNode&>(lod));
            // VRML97 wants one range fewer than levels, each the distance at which the next level
            // takes over, so the first child's range is not written. Three levels with 10 and 50
            // for the second and third give "range [ 10 50]". A child without an entry gets 0.
            for (std::size_t i = 1; i < children.size(); ++i) {
                const auto found = lod.ranges.find(children[i]->id.load());
                out->WriteString(" ").WriteFloat(found == lod.ranges.end() ? 0.0f : found->second);
            }
        }
        out->WriteString("]\n");
        out->WriteString(indent.c_str()).WriteString("}\n");
        break;
    }
    case SceneNode::SWITCH: {
        const std::string label = transform ? Unique(name + "_Switch") : name;
        const std::int64_t active = static_cast<const SwitchNode&>(node).activeChild.load();
        out->WriteString(indent.c_str()).WriteString("DEF ").WriteString(label.c_str()).WriteString(" Switch {\n");
        // The marker for all children is tested first because it is no position in the list; it
        // selects choice 0, the Group written below. Any other value outside the list becomes -1,
        // VRML's "show nothing": with three children, 5 gives -1 and 2 stays 2.
        const std::int64_t which = active == SwitchNode::ACTIVE_CHILD_ALL ? 0
                                   : active < 0 || active >= std::int64_t(children.size()) ? -1
                                                                                          : active;
        out->WriteString(indent.c_str()).WriteString("\tchoice [\n");
        indent += "\t\t";
        if (active == SwitchNode::ACTIVE_CHILD_ALL) {
            // VRML97 shows at most one choice: all children shown is one Group that holds them all.
            out->WriteString(indent.c_str()).WriteString("Group {\n");
            out->WriteString(indent.c_str()).WriteString("\tchildren [\n");
            indent += "\t\t";
            for (const CountedPtr<SceneNode>& child : children) Node(*child, indent);
            indent.resize(indent.size() - 2);
            out->WriteString(indent.c_str()).WriteString("\t]\n");
            out->WriteString(indent.c_str()).WriteString("}\n");
        } else {
            for (const CountedPtr<SceneNode>& child : children) Node(*child, indent);
        }
        indent.resize(indent.size() - 2);
        out->WriteString(indent.c_str()).WriteString("\t]\n");
        // After the list: the reader sets the choice at once, so its children must exist by then.
        out->WriteString(indent.c_str()).WriteString("\twhichChoice ").WriteInt(static_cast<std::int32_t>(which)).WriteString("\n");
        out->WriteString(indent.c_str()).WriteString("}\n");
        break;
    }
    default: break;
    }

    if (transform) {
        // LOD and Switch have written their children in their own lists; writing them here as well
        // would double them.
        if (!listsChildren)
            for (const CountedPtr<SceneNode>& child : children) Node(*child, indent);
        indent.resize(indent.size() - 1);
        out->WriteString(indent.c_str()).WriteString("]\n");
        indent.resize(indent.size() - 1);
        out->WriteString(indent.c_str()).WriteString("}\n");
    }
}

// Writes just the fields that differ from VRML's defaults, so an identity matrix adds no line. The
// comparisons are exact, and a tiny rounding remainder is therefore written out.
void VRMLWriter::TransformFields(const SceneNode& node, const std::string& indent)
{
    Vector3 translation, scale;
    Vector4 rotation, scaleOrientation;
    const float sign = View(node).local.Decompose(translation, rotation, scale, scaleOrientation);
    // Turning all three factors round changes the sign of the determinant, which keeps a mirrored
    // matrix mirrored: factors of 2 2 2 with a negative sign are written as -2 -2 -2.
    if (sign <= 0) scale = scale * -1.0f;
    if (translation.x != 0 || translation.y != 0 || translation.z != 0) {
        out->WriteString(indent.c_str()).WriteString("translation ");
        Floats(&translation.x, 3);
        out->WriteString("\n");
    }
    if (rotation.w != 0) {
        out->WriteString(indent.c_str()).WriteString("rotation ");
        Floats(&rotation.x, 4);
        out->WriteString("\n");
    }
    if (scale.x != 1 || scale.y != 1 || scale.z != 1) {
        out->WriteString(indent.c_str()).WriteString("scale ");
        Floats(&scale.x, 3);
        out->WriteString("\n");
    }
    if (scaleOrientation.w != 0) {
        out->WriteString(indent.c_str()).WriteString("scaleOrientation ");
        Floats(&scaleOrientation.x, 4);
        out->WriteString("\n");
    }
}

// The caller sets placed when no Transform surrounds the light; place and direction then come from
// the node's matrix. Otherwise the Transform already carries the matrix, and using it here again
// would apply it twice.
void VRMLWriter::Light(const LightNode& node, const std::string& indent, bool placed)
{
    KELO::Light light;
    Matrix4 local;
    {
        ReadLockGuard guard(const_cast<LightNode&>(node));
        // Light data and matrix are copied under one lock so that they belong to the same state of
        // the node, and the lock is free again before the scene is asked and text is written.
        light = node.light;
        local = node.localMatrix;
    }
    const char* kind = light.type == KELO::Light::POINT         ? " PointLight {\n"
                       : light.type == KELO::Light::DIRECTIONAL ? " DirectionalLight {\n"
                       : light.type == KELO::Light::SPOT        ? " SpotLight {\n"
                                                                : nullptr;
    if (!kind) {
        LogHelper(light.type == KELO::Light::UNKNOWN ? "<VRMLWriter>Unknown light type" : "<VRMLWriter>Unexpected light type",
                  LOG_ERROR);
        return;
    }
    // A directional light has no place, radius or attenuation in VRML, and a point light has no
    // direction.
    const bool positioned = light.type != KELO::Light::DIRECTIONAL, aimed = light.type != KELO::Light::POINT;
    out->WriteString(indent.c_str()).WriteString("DEF ").WriteString(NodeName(node).c_str()).WriteString(kind);
    if (!scene.IsNodeActive(node.id.load())) out->WriteString(indent.c_str()).WriteString("\ton FALSE\n");
    if (light.diffuse.w != 1) out->WriteString(indent.c_str()).WriteString("\tintensity ").WriteFloat(light.diffuse.w).WriteString("\n");
    out->WriteString(indent.c_str()).WriteString("\tcolor ");
    Floats(&light.diffuse.x, 3);
    out->WriteString("\n");
    // A light shines along its node's -z from the node's origin: without a Transform of its own those
    // come from the node's matrix, inside one they are the VRML defaults.
    Vector3 location{0, 0, 0}, direction{0, 0, -1};
    if (placed) {
        // Elements 12 to 14 hold the translation and 8 to 10 the z axis.
        location = {local[12], local[13], local[14]};
        const Vector3 z{-local[8], -local[9], -local[10]};
        const float length = std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z);
        // Takes the node's scale out of the direction: a z axis of (0, 0, 2) gives (0, 0, -1). An
        // axis of length zero, or one that is not finite, leaves the default direction in place.
        if (length > 0 && std::isfinite(length)) direction = z * (1.0f / length);
    }
    if (positioned) {
        out->WriteString(indent.c_str()).WriteString("\tlocation ");
        Floats(&location.x, 3);
        out->WriteString("\n");
    }
    if (aimed) {
        out->WriteString(indent.c_str()).WriteString("\tdirection ");
        Floats(&direction.x, 3);
        out->WriteString("\n");
    }
    if (positioned) {
        // VRML's default radius is 100, beyond which a light has no effect; the diagonal of the
        // scene is used in its place.
        out->WriteString(indent.c_str()).WriteString("\tradius ").WriteFloat(maxBoundDistance).WriteString("\n");
        if (light.attenuation.x != 1 || light.attenuation.y != 0 || light.attenuation.z != 0) {
            out->WriteString(indent.c_str()).WriteString("\tattenuation ");
            Floats(&light.attenuation.x, 3);
            out->WriteString("\n");
        }
    }
    if (light.type == KELO::Light::SPOT) {
        // The cone's half angle; the fall-off (cosine to the exponent) is written as the angle at which
        // it reaches one half, VRML's beam width, never wider than the cone.
        const float cutOff = std::clamp(light.angle * RADIANS, 0.0f, std::numbers::pi_v<float> / 2);
        // The beam solves cos(angle)^exponent = 0.5. An exponent of 10 gives acos(0.933), about
        // 0.37 radians or 21 degrees. An exponent of 1 gives 60 degrees, which a cone of 45
        // degrees cuts to 45. With an exponent of 0 there is no fall-off, and the beam stays as
        // wide as the cone.
        float beam = cutOff;
        if (light.exponent > 0 && std::isfinite(light.exponent))
            beam = std::min(cutOff, static_cast<float>(std::acos(std::pow(0.5, 1.0 / light.exponent))));
        out->WriteString(indent.c_str()).WriteString("\tcutOffAngle ").WriteFloat(cutOff).WriteString("\n");
        out->WriteString(indent.c_str()).WriteString("\tbeamWidth ").WriteFloat(beam).WriteString("\n");
    }
    out->WriteString(indent.c_str()).WriteString("}\n");
}

// A mesh can mix faces, lines and points, which VRML keeps in different geometry nodes, so up to
// three Shapes are written for one node. A missing or unsupported geometry writes nothing.
void VRMLWriter::Geometry(const GeometryNode& node, const std::string& name, const std::string& indent)
{
    const CountedPtr<KELO::Geometry> geometry = scene.GetGeometry(node.geometryID.load());
    if (!geometry) return;
    if (const auto* text = dynamic_cast<const GeometryText*>(geometry.Get())) {
        Text(node, *text, name, indent);
        return;
    }
    const auto* mesh = dynamic_cast<const GeometryTriangles*>(geometry.Get());
    if (!mesh) {
        LogHelper(wxString::Format("<IOVrml>ExportGeometry: unsupported geometry type %i", int(geometry->type)), LOG_WARNING);
        return;
    }
    bool faces = false, lines = false, points = false;
    for (const GeometryTriangles::Primitive& p : mesh->primitives) {
        switch (p.type) {
        case GeometryTriangles::TRI_LIST:
        case GeometryTriangles::TRI_FAN:
        case GeometryTriangles::TRI_STRIP:
        case GeometryTriangles::POLYGON:
        case GeometryTriangles::QUADS: faces = true; break;
        case GeometryTriangles::LINES:
        case GeometryTriangles::LINE_STRIP: lines = true; break;
        case GeometryTriangles::POINTS: points = true; break;
        default: LogHelper("<VRMLWriter>Unknown primitive type", LOG_ERROR); break;
        }
    }
    // Each shape after the first of one node needs a name of its own.
    std::string shapeName = name;
    if (faces) {
        FaceSet(node, *mesh, shapeName, indent);
        // An empty name tells the parts below that the node's name is taken. A mesh "Part" with
        // faces and points gives "Part" and "Part_Points"; with points alone the one Shape is
        // called "Part".
        shapeName.clear();
    }
    if (lines) {
        LineSet(node, *mesh, shapeName.empty() ? Unique(name + "_Lines") : shapeName, indent);
        shapeName.clear();
    }
    if (points) PointSet(node, *mesh, shapeName.empty() ? Unique(name + "_Points") : shapeName, indent);
}

namespace {

// The vertices a shape uses, numbered in the order of first use.
struct Numbering {
    std::vector<std::uint32_t> newIndex;   // by vertex: its number, or NONE
    std::vector<std::uint32_t> used;       // by number: the vertex
    static constexpr std::uint32_t NONE = 0xFFFFFFFF;

    explicit Numbering(std::size_t vertices) : newIndex(vertices, NONE) {}
    // The vertex must be less than the size given to the constructor; callers check this before.
    std::uint32_t Of(std::uint32_t vertex)
    {
        std::uint32_t& n = newIndex[vertex];
        if (n == NONE) {
            n = static_cast<std::uint32_t>(used.size());
            used.push_back(vertex);
        }
        return n;
    }
};

// The numbering of the vertices that the corners name (each less than the numbering's size), given a
// way to run tasks side by side: where each vertex is first named, how many vertices are first named in
// each block of corners before it, and from that every vertex's number. The same as Of on every corner.
void NumberSideBySide(Numbering& numbering, std::span<const std::uint32_t> corners, const VRMLWriter::ParallelFor& parallelFor)
{
    // Rounded up: 150000 corners make three blocks, the last one from 131072 to 150000.
    const std::size_t blocks = (corners.size() + CORNER_BLOCK - 1) / CORNER_BLOCK;
    // Corner positions are kept in 32 bits and NONE stands for "not named", so a longer list takes
    // the plain way, as does one too short to share out.
    if (!parallelFor || blocks < 2 || corners.size() >= Numbering::NONE) {
        for (const std::uint32_t vertex : corners) numbering.Of(vertex);
        return;
    }
    const auto blockRange = [&](std::size_t block) {
        return std::pair(block * CORNER_BLOCK, std::min(corners.size(), (block + 1) * CORNER_BLOCK));
    };
    // By vertex: the first corner that names it.
    std::vector<std::uint32_t> first(numbering.newIndex.size(), Numbering::NONE);
    parallelFor(blocks, [&](std::size_t block) {
        const auto [begin, end] = blockRange(block);
        for (std::size_t p = begin; p < end; ++p) {
            // Several blocks may name the same vertex at once, and the smallest position has to
            // win whichever task comes first. A failed exchange loads the current value into seen,
            // so the loop ends as soon as a smaller position is stored. Relaxed order is enough
            // because nothing else is read on the strength of this value during the pass.
            std::atomic_ref<std::uint32_t> least(first[corners[p]]);
            const auto position = static_cast<std::uint32_t>(p);
            std::uint32_t seen = least.load(std::memory_order_relaxed);
            while (position < seen && !least.compare_exchange_weak(seen, position, std::memory_order_relaxed)) {
            }
        }
    });
    std::vector<std::uint32_t> firstNamed(blocks);
    parallelFor(blocks, [&](std::size_t block) {
        const auto [begin, end] = blockRange(block);
        std::uint32_t count = 0;
        // Counts the corners that are the first to name their vertex.
        for (std::size_t p = begin; p < end; ++p) count += first[corners[p]] == p;
        firstNamed[block] = count;
    });
    // A running sum: blocks that first name 5, 2 and 4 vertices start numbering at 0, 5 and 7,
    // with 11 in total.
    std::vector<std::uint32_t> numberBefore(blocks);
    std::uint32_t total = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        numberBefore[block] = total;
        total += firstNamed[block];
    }
    numbering.used.resize(total);
    // Each vertex has exactly one first corner, so no two tasks write the same entry and plain
    // writes will do. Within a block the corners are taken in order, which gives the same numbers
    // as the plain way.
    parallelFor(blocks, [&](std::size_t block) {
        const auto [begin, end] = blockRange(block);
        std::uint32_t number = numberBefore[block];
        for (std::size_t p = begin; p < end; ++p) {
            const std::uint32_t vertex = corners[p];
            if (first[vertex] != p) continue;
            numbering.newIndex[vertex] = number;
            numbering.used[number++] = vertex;
        }
    });
}

// The corners of the mesh's triangles, three a triangle, where they are a stretch of its index array as
// it is: every primitive a triangle list, each but the last of whole triangles, and every corner naming
// a vertex of the mesh (the usual mesh). False, and corners untouched, for any other.
bool ListCorners(const GeometryTriangles& mesh, const VRMLWriter::ParallelFor& parallelFor, std::span<const std::uint32_t>& corners)
{
    if (mesh.primitives.empty()) return false;
    const std::size_t size = mesh.indices.size(), last = mesh.primitives.size() - 1;
    for (std::size_t k = 0; k <= last; ++k) {
        const std::size_t start = std::min<std::size_t>(mesh.primitives[k].start, size), end = mesh.PrimitiveEnd(k);
        // A primitive with a remainder in the middle would shift the grouping by three for
        // everything after it: after one of 4 indices the next triangle would start at the wrong
        // corner. At the end a remainder does no harm, since it is cut off below.
        if (mesh.primitives[k].type != GeometryTriangles::TRI_LIST || end < start || (k < last && (end - start) % 3 != 0)) return false;
    }
    const std::size_t first = std::min<std::size_t>(mesh.primitives[0].start, size);
    // Dividing and multiplying by 3 drops an unfinished last triangle: 20 indices leave 18.
    const std::span<const std::uint32_t> all(mesh.indices.data() + first, (size - first) / 3 * 3);
    const std::size_t vertexCount = mesh.vertices.size();
    const auto below = [&](std::size_t begin, std::size_t end) {
        return std::all_of(all.begin() + begin, all.begin() + end, [&](std::uint32_t vertex) { return vertex < vertexCount; });
    };
    const std::size_t blocks = (all.size() + CORNER_BLOCK - 1) / CORNER_BLOCK;
    if (parallelFor && blocks > 1) {
        std::atomic<bool> valid = true;
        parallelFor(blocks, [&](std::size_t block) {
            // Once one block has found an index out of range, blocks not yet started skip their
            // search.
            if (valid.load(std::memory_order_relaxed) && !below(block * CORNER_BLOCK, std::min(all.size(), (block + 1) * CORNER_BLOCK)))
                valid = false;
        });
        if (!valid) return false;
    } else if (!below(0, all.size())) {
        return false;
    }
    corners = all;
    return true;
}

}  // namespace

// The head of a Shape with the node's appearance. A geometry written before is used again and closes the
// shape (false); otherwise it gets its DEF name, made from the node's and the suffix, in geometryName.
bool VRMLWriter::SharedShape(const GeometryNode& node, const std::string& name, const char* suffix, const std::string& indent,
                             std::string& geometryName)
{
    const std::string inner = indent + "\t";
    out->WriteString(indent.c_str()).WriteString("DEF ").WriteString(name.c_str()).WriteString(" Shape {\n");
    // Each node writes its own appearance even when the geometry is shared, so one geometry can be
    // shown with different materials.
    Appearance(node, inner);
    const std::uint32_t geometryID = node.geometryID.load();
    const auto shared = geometryNames.find(geometryID);
    if (shared != geometryNames.end()) {
        out->WriteString(inner.c_str()).WriteString("geometry USE ").WriteString(shared->second.c_str()).WriteString("\n");
        out->WriteString(indent.c_str()).WriteString("}\n");
        return false;
    }
    geometryName = Unique(name + suffix);
    // Entered before the geometry is written, which is why a caller that gets true has to write it
    // under this very name.
    geometryNames[geometryID] = geometryName;
    return true;
}

// Writes the mesh's triangles as an IndexedFaceSet with just the vertices they use. Points,
// normals and texture coordinates are all listed in the new numbering, so the one coordIndex
// serves them all, as VRML97 does when the other index lists are absent.
void VRMLWriter::FaceSet(const GeometryNode& node, const GeometryTriangles& mesh, const std::string& name,
                         const std::string& indent)
{
    const std::string inner = indent + "\t";
    std::string faceSetName;
    if (!SharedShape(node, name, "_IndexedFaceSet", indent, faceSetName)) return;

    std::span<const std::uint32_t> corners;
    std::vector<std::uint32_t> walked;   // the corners where they are not the index array as it is
    const std::size_t vertexCount = mesh.vertices.size();
    if (!ListCorners(mesh, parallelFor, corners)) {
        mesh.GetTriangleIndices(walked, false);
        // Cuts off an incomplete triangle, so that the loop below can read three corners at a
        // time.
        walked.resize(walked.size() / 3 * 3);
        if (std::any_of(walked.begin(), walked.end(), [&](std::uint32_t vertex) { return vertex >= vertexCount; })) {
            // A triangle naming a vertex the mesh lacks is left out.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < walked.size(); i += 3) {
                if (walked[i] >= vertexCount || walked[i + 1] >= vertexCount || walked[i + 2] >= vertexCount) continue;
                // Moves the kept triangles forward within the same array; kept never passes i, so
                // no corner is overwritten before it is read.
                for (int k = 0; k < 3; ++k) walked[kept++] = walked[i + k];
            }
            walked.resize(kept);
        }
        // Has to follow the last resize, because the span refers to the vector's memory as it is
        // at this point.
        corners = walked;
    }
    Numbering numbering(vertexCount);
    NumberSideBySide(numbering, corners, parallelFor);

    std::vector<Piece> pieces;
    const auto text = [&](std::string fixed) { pieces.emplace_back(std::move(fixed)); };
    // VRML's default for solid is TRUE, which lets a viewer leave out the back of each face; FALSE
    // shows both sides.
    text(inner + "geometry DEF " + faceSetName + " IndexedFaceSet {\n" + inner + "\tsolid FALSE\n");
    // One per-vertex list as its node ("coord Coordinate", "point"), the used vertices in their new order.
    const auto list = [&](const char* node, const char* field, Piece items) {
        text(inner + "\t" + node + " {\n" + inner + "\t\t" + field + " [");
        pieces.push_back(std::move(items));
        text("]\n" + inner + "\t}\n");
    };
    list("coord Coordinate", "point", VectorList(numbering.used, mesh.vertices));
    // Normals are written just when there is one per vertex, because the new numbering picks them
    // by vertex. The test for vertices keeps a mesh without any from getting an empty Normal node.
    // Texture coordinates follow the same rule.
    if (mesh.normals.size() == vertexCount && vertexCount) list("normal Normal", "vector", VectorList(numbering.used, mesh.normals));
    if (mesh.texCoords.size() == vertexCount && vertexCount)
        list("texCoord TextureCoordinate", "point",
             Piece(numbering.used.size(), 2 + 2 * FLOAT_TEXT_CAPACITY + 1, [&](std::size_t begin, std::size_t end, char* at) {
                  for (std::size_t n = begin; n < end; ++n) {
                      if (n) {
                          *at++ = ',';
                          *at++ = ' ';
                      }
                      at = PutFloats(at, &mesh.texCoords[numbering.used[n]].u, 2);
                  }
                  return at;
              }));
    text(inner + "\tcoordIndex [");
    // A triangle at a time: " a b c -1", each corner as WriteInt writes it.
    pieces.emplace_back(corners.size() / 3, 3 * 12 + 3, [&](std::size_t begin, std::size_t end, char* at) {
                          for (std::size_t t = begin; t < end; ++t) {
                              for (int k = 0; k < 3; ++k) {
                                  *at++ = ' ';
                                  at = PutInt(at, static_cast<std::int32_t>(numbering.newIndex[corners[3 * t + k]]));
                              }
                              std::memcpy(at, " -1", 3);
                              at += 3;
                          }
                          return at;
                      });
    text("]\n" + inner + "}\n" + indent + "}\n");
    // Writes everything gathered above at once, while numbering, corners and the mesh that the
    // lists refer to are still alive.
    Pieces(pieces);
}

// The indices are gathered before any text is written, because the point list comes first in the
// file and is known just when every line has been numbered. This geometry is not entered for
// sharing, so each node that uses it writes it in full.
void VRMLWriter::LineSet(const GeometryNode& node, const GeometryTriangles& mesh, const std::string& name,
                         const std::string& indent)
{
    const std::string inner = indent + "\t";
    const std::size_t vertexCount = mesh.vertices.size();
    Numbering numbering(vertexCount);
    std::vector<std::int64_t> coordIndex;   // -1 ends a polyline
    for (std::size_t k = 0; k < mesh.primitives.size(); ++k) {
        const std::size_t s = mesh.primitives[k].start, e = mesh.PrimitiveEnd(k);
        const auto valid = [&](std::size_t i) { return mesh.indices[i] < vertexCount; };
        if (mesh.primitives[k].type == GeometryTriangles::LINES) {
            // Indices go in pairs: 5, 6, 6, 8 give "0 1 -1 1 2 -1". An odd last index is ignored,
            // and a line with a bad end is left out whole.
            for (std::size_t i = s; i + 1 < e; i += 2) {
                if (!valid(i) || !valid(i + 1)) continue;
                coordIndex.push_back(numbering.Of(mesh.indices[i]));
                coordIndex.push_back(numbering.Of(mesh.indices[i + 1]));
                coordIndex.push_back(-1);
            }
        } else if (mesh.primitives[k].type == GeometryTriangles::LINE_STRIP && s < e) {
            // In a strip a bad index is passed over and its neighbours are joined.
            for (std::size_t i = s; i < e; ++i)
                if (valid(i)) coordIndex.push_back(numbering.Of(mesh.indices[i]));
            coordIndex.push_back(-1);
        }
    }
    out->WriteString(indent.c_str()).WriteString("DEF ").WriteString(name.c_str()).WriteString(" Shape {\n");
    Appearance(node, inner);
    out->WriteString(inner.c_str()).WriteString("geometry IndexedLineSet {\n");
    out->WriteString(inner.c_str()).WriteString("\tcoord Coordinate {\n");
    out->WriteString(inner.c_str()).WriteString("\t\tpoint [");
    std::vector<Piece> points;
    points.push_back(VectorList(numbering.used, mesh.vertices));
    Pieces(points);
    out->WriteString("]\n").WriteString(inner.c_str()).WriteString("\t}\n");
    out->WriteString(inner.c_str()).WriteString("\tcoordIndex [");
    for (const std::int64_t i : coordIndex) out->WriteString(" ").WriteInt(static_cast<std::int32_t>(i));
    out->WriteString("]\n");
    out->WriteString(inner.c_str()).WriteString("}\n");
    out->WriteString(indent.c_str()).WriteString("}\n");
}

// A VRML PointSet has no index list, so the vertices are written in the order of the indices, and
// one named twice appears twice.
void VRMLWriter::PointSet(const GeometryNode& node, const GeometryTriangles& mesh, const std::string& name,
                          const std::string& indent)
{
    const std::string inner = indent + "\t";
    out->WriteString(indent.c_str()).WriteString("DEF ").WriteString(name.c_str()).WriteString(" Shape {\n");
    Appearance(node, inner);
    out->WriteString(inner.c_str()).WriteString("geometry PointSet {\n");
    out->WriteString(inner.c_str()).WriteString("\tcoord Coordinate {\n");
    out->WriteString(inner.c_str()).WriteString("\t\tpoint [");
    // Kept across all primitives, so that the comma also stands between the points of two
    // primitives.
    bool first = true;
    for (std::size_t k = 0; k < mesh.primitives.size(); ++k) {
        if (mesh.primitives[k].type != GeometryTriangles::POINTS) continue;
        for (std::size_t i = mesh.primitives[k].start; i < mesh.PrimitiveEnd(k); ++i) {
            if (mesh.indices[i] >= mesh.vertices.size()) continue;
            if (!first) out->WriteString(", ");
            first = false;
            Floats(&mesh.vertices[mesh.indices[i]].x, 3);
        }
    }
    out->WriteString("]\n").WriteString(inner.c_str()).WriteString("\t}\n");
    out->WriteString(inner.c_str()).WriteString("}\n");
    out->WriteString(indent.c_str()).WriteString("}\n");
}

// Writes a material as an Appearance, or as a USE when a named one was written before. The table
// goes by material ID: two materials with the same name get different DEF names. One without a
// name is written out in full each time.
void VRMLWriter::Appearance(const GeometryNode& node, const std::string& indent)
{
    const std::uint32_t materialID = node.materialID.load();
    const CountedPtr<Material> material = scene.GetMaterial(materialID);
    // Without a material the field is left out altogether, so the check has to come before the
    // word "appearance".
    if (!material) return;
    out->WriteString(indent.c_str()).WriteString("appearance ");
    const std::string materialName = Utf8(material->name);
    if (!materialName.empty()) {
        const auto found = appearanceNames.find(materialID);
        if (found != appearanceNames.end()) {
            out->WriteString("USE ").WriteString(found->second.c_str()).WriteString("\n");
            return;
        }
        const std::string name = Unique(CleanIdentifier(materialName));
        appearanceNames[materialID] = name;
        out->WriteString("DEF ").WriteString(name.c_str()).WriteString(" ");
    }
    const std::string inner = indent + "\t";
    out->WriteString("Appearance {\n").WriteString(inner.c_str()).WriteString("material Material {\n");
    const Vector4& d = material->diffuse;
    const Vector4& a = material->ambient;
    out->WriteString(inner.c_str()).WriteString("\tdiffuseColor ");
    Floats(&d.x, 3);
    // VRML's ambient colour is the diffuse colour times the ambient intensity: the intensity that comes
    // closest to the material's ambient colour (exact for an ambient colour in line with the diffuse).
    const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
    // For a diffuse colour of (0.8, 0.4, 0) and an ambient colour of (0.2, 0.1, 0) this is 0.2 /
    // 0.8 = 0.25. A black diffuse colour gives 0 and avoids the division.
    float ambient = dd > 0 ? (a.x * d.x + a.y * d.y + a.z * d.z) / dd : 0.0f;
    // Must precede the clamp below, which would let a value that is not a number through.
    if (!std::isfinite(ambient)) ambient = 0;
    out->WriteString("\n").WriteString(inner.c_str()).WriteString("\tambientIntensity ").WriteFloat(std::clamp(ambient, 0.0f, 1.0f));
    out->WriteString("\n").WriteString(inner.c_str()).WriteString("\tspecularColor ");
    Floats(&material->specular.x, 3);
    out->WriteString("\n").WriteString(inner.c_str()).WriteString("\temissiveColor ");
    Floats(&material->emission.x, 3);
    // The material's scale ends at 128 and VRML's at 1: 64 is written as 0.5.
    out->WriteString("\n").WriteString(inner.c_str()).WriteString("\tshininess ").WriteFloat(material->shininess / 128);
    out->WriteString("\n");
    // Transparency is the opposite of alpha: 0.3 becomes 0.7. Without blending alpha is not used,
    // and the field is left at its default of 0.
    if (material->renderStateFlags & Material::RENDER_BLENDED)
        out->WriteString(inner.c_str()).WriteString("\ttransparency ").WriteFloat(1 - d.w).WriteString("\n");
    out->WriteString(inner.c_str()).WriteString("}\n");
    if (!material->imageName.empty()) {
        out->WriteString(inner.c_str()).WriteString("texture ImageTexture {\n");
        out->WriteString(inner.c_str()).WriteString("\turl ");
        Str(RelativePath(material->imageName));
        out->WriteString("\n");
        const std::uint32_t flags = material->textureFlags;
        // Repeating is VRML's default, so a line is needed just for clamping; when both flags are
        // set, repeating wins.
        if ((flags & Material::TEXTURE_WRAP_U_CLAMP) && !(flags & Material::TEXTURE_WRAP_U_REPEAT))
            out->WriteString(inner.c_str()).WriteString("\trepeatS FALSE\n");
        if ((flags & Material::TEXTURE_WRAP_V_CLAMP) && !(flags & Material::TEXTURE_WRAP_V_REPEAT))
            out->WriteString(inner.c_str()).WriteString("\trepeatT FALSE\n");
        out->WriteString(inner.c_str()).WriteString("}\n");
    }
    out->WriteString(indent.c_str()).WriteString("}\n");
}

// Writes a text as a Text node with its FontStyle. It shares geometries through SharedShape as
// FaceSet does, so a text used by several nodes is written once.
void VRMLWriter::Text(const GeometryNode& node, const GeometryText& text, const std::string& name, const std::string& indent)
{
    const std::string inner = indent + "\t";
    std::string textName;
    if (!SharedShape(node, name, "_Text", indent, textName)) return;
    out->WriteString(inner.c_str()).WriteString("geometry DEF ").WriteString(textName.c_str()).WriteString(" Text {\n");

    // One string per line; a text ending in a line feed has an empty last line.
    const std::string all = Utf8(text.text);
    if (all.find('\n') == std::string::npos) {
        out->WriteString(inner.c_str()).WriteString("\tstring ");
        Str(all);
        out->WriteString("\n");
    } else {
        out->WriteString(inner.c_str()).WriteString("\tstring [\n");
        std::size_t from = 0;
        // The text "a", line feed, "b", line feed gives the three strings "a", "b" and "". The
        // last piece is written before the loop ends, so a trailing empty line is kept.
        for (;;) {
            const std::size_t end = all.find('\n', from);
            out->WriteString(inner.c_str()).WriteString("\t\t");
            Str(all.substr(from, end == std::string::npos ? std::string::npos : end - from));
            out->WriteString("\n");
            if (end == std::string::npos) break;
            from = end + 1;
        }
        out->WriteString(inner.c_str()).WriteString("\t]\n");
    }

    const std::string style = inner + "\t\t";
    out->WriteString(inner.c_str()).WriteString("\tfontStyle FontStyle {\n");
    // An unsupported family is logged and no field is written, so the text falls back on VRML's
    // default. The font style below is handled alike.
    switch (text.fontFamily) {
    case 2: break;   // roman: VRML's default, SERIF
    case 4: out->WriteString(style.c_str()).WriteString("family \"SANS\"\n"); break;
    case 6: out->WriteString(style.c_str()).WriteString("family \"TYPEWRITER\"\n"); break;
    case 7:
        out->WriteString(style.c_str()).WriteString("family ");
        Str(Utf8(text.fontName));
        out->WriteString("\n");
        break;
    default:
        LogHelper(wxString::Format("<IOVrml>ExportGeometry Text: unsupported fontFamily (%i)", int(text.fontFamily)), LOG_ERROR);
        break;
    }
    // Indexed by the justification values 0 to 3, so the order must match them; known keeps other
    // values away from the array, and for those no justify field is written.
    static const char* const JUSTIFY[] = {"\"FIRST\"", "\"BEGIN\"", "\"MIDDLE\"", "\"END\""};
    const std::int32_t major = text.majorJustify, minor = text.minorJustify;
    const bool known = major >= 0 && major <= 3 && minor >= 0 && minor <= 3;
    if (known && !(major == GeometryText::BEGIN && minor == GeometryText::FIRST)) {
        out->WriteString(style.c_str()).WriteString("justify ");
        // FIRST is VRML's default for the minor direction, so one value is enough there. A major
        // value of 2 with a minor value of 3 is written as ["MIDDLE" "END"].
        if (minor == GeometryText::FIRST) {
            out->WriteString(JUSTIFY[major]);
        } else {
            out->WriteString("[").WriteString(JUSTIFY[major]).WriteString(" ").WriteString(JUSTIFY[minor]).WriteString("]");
        }
        out->WriteString("\n");
    }
    if (text.size != 1) out->WriteString(style.c_str()).WriteString("size ").WriteFloat(text.size).WriteString("\n");
    if (text.spacing != 1) out->WriteString(style.c_str()).WriteString("spacing ").WriteFloat(text.spacing).WriteString("\n");
    switch (text.fontStyle) {
    case 0: break;
    case 2: out->WriteString(style.c_str()).WriteString("style \"BOLD\"\n"); break;
    case 4: out->WriteString(style.c_str()).WriteString("style \"ITALIC\"\n"); break;
    case 6: out->WriteString(style.c_str()).WriteString("style \"BOLDITALIC\"\n"); break;
    default:
        LogHelper(wxString::Format("<IOVrml>ExportGeometry Text: unsupported fontStyle (%i)", int(text.fontStyle)), LOG_ERROR);
        break;
    }
    out->WriteString(inner.c_str()).WriteString("\t}\n");
    out->WriteString(inner.c_str()).WriteString("}\n");
    out->WriteString(indent.c_str()).WriteString("}\n");
}

}  // namespace KELO
