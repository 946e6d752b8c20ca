// Parametric curves, surfaces and scalar functions. Only their tessellated shape is kept: a curve or
// surface starts with a shape record, which becomes a geometry node with its geometry sets; everything
// after it is read and dropped, and must be stepped over exactly, since the next element follows it.
#include "base/loghelper.h"
#include "iocsb/csbformat.h"
#include "iocsb/csbparser.h"

#include <cstring>
#include <limits>

namespace KELO {

using namespace CSB;

// Takes the name from currentType, which must be a valid index into the registry. The operations
// that log do so first, before they load any nested object.
void CSBParser::LogOp() { LogHelper(wxString("<IOCSB>") + registry[std::size_t(currentType)].name + "_load", LOG_WARNING); }

// A count of zero or below means an empty list, not an error. The size is checked before the
// multiplication, so the product is formed only for a count that Fits has accepted: 3 points of 12
// bytes step over 36.
bool CSBParser::SkipCounted(std::int64_t count, std::uint64_t elementBytes, const char* what)
{
    if (count <= 0) return !failed;
    return Fits(std::uint64_t(count), elementBytes, what) && Skip(std::uint64_t(count) * elementBytes);
}

// Callers may pass a computed count that came out negative; nothing is stepped over then.
bool CSBParser::SkipDoubles(std::int64_t count) { return SkipCounted(count, 8, "list of numbers"); }

// ---- the parts every curve and surface starts with ---------------------------------------------------

void CSBParser::LoadCurve(std::int64_t& cell, std::size_t headerBytes)
{
    // The shape record makes the node and fills the cell; the header is only stepped over. Its
    // length is a parameter because the OpDisCurve loaders use the old length at every version.
    LoadShape(cell);
    Skip(headerBytes);
}

std::size_t CSBParser::CurveHeaderBytes() const
{
    return version >= VERSION_CURVE_HEADER_120 ? CURVE_HEADER_BYTES : CURVE_OLD_HEADER_BYTES;
}

// True means that the input stands at the first byte of the surface's own data. Callers must stop
// on false, since their fixed skips would start from the wrong place.
bool CSBParser::LoadSurface(std::int64_t& cell)
{
    LoadShape(cell);
    std::uint8_t header[SURFACE_HEADER_BYTES];
    if (!Read(header, sizeof header)) return false;
    const std::int32_t loops = I32(header, 156);
    if (loops > 0) {
        // Each loop takes at least the 4 bytes of its curve count, so the loop count can be
        // checked against that before the loop starts.
        if (!Fits(std::uint64_t(loops), 4, "trim loop list")) return false;
        for (std::int32_t loop = 0; loop < loops && !failed; ++loop) {
            std::int32_t curves = 0;
            if (!Read(&curves, sizeof curves)) return false;
            if (curves > 0 && !Fits(std::uint64_t(curves), TRIM_RECORD_BYTES, "trim curve list")) return false;
            for (std::int32_t c = 0; c < curves && !failed; ++c) {
                std::uint8_t trim[TRIM_RECORD_BYTES];
                if (!Read(trim, sizeof trim)) return false;
                // A trim record describes up to two objects, with kind and name length at 0 and 4
                // and again at 24 and 28. Their data follows the record in this order, so the
                // first must be read completely before the second.
                if (!LoadTrimObject(cell, I32(trim, 0), I32(trim, 4))) return false;
                if (!LoadTrimObject(cell, I32(trim, 24), I32(trim, 28))) return false;
            }
        }
        if (!SkipCounted(loops, 4, "trim loop list")) return false;
    }
    // The point block is there only if both header fields say so. Its field at 8 gives the number
    // of lists, each with a 64-bit count of its own before its 12-byte points.
    if (I32(header, 104) >= 0 && I32(header, 112) == 0) {
        std::uint8_t block[SURFACE_POINT_BLOCK_BYTES];
        if (!Read(block, sizeof block)) return false;
        const std::int32_t blocks = I32(block, 8);
        for (std::int32_t b = 0; b < blocks && !failed; ++b) {
            std::int64_t points = 0;
            if (!Read(&points, sizeof points)) return false;
            if (!SkipCounted(points, 12, "surface point list")) return false;
        }
    }
    return !failed;
}

bool CSBParser::LoadTrimObject(std::int64_t surfaceCell, std::int32_t kind, std::int32_t nameLength)
{
    // Any other kind, or an empty name, means that no object follows; the surface simply reads on.
    if (kind != 1 || nameLength <= 0) return !failed;
    const int type = ReadCountedTypeName(nameLength);
    if (failed) return false;
    if (type < 0) return true;   // nothing of an unknown type is stepped over
    // A nested object can be a surface with trim objects of its own, so the file decides how deep
    // these calls go. The limit keeps it from exhausting the stack.
    if (++objectNesting > MAX_OBJECT_NESTING) {
        Fail("<IOCSB>Objects are nested too deeply");
        return false;
    }
    // The trim curve's shape hangs on the surface's node: with one, it makes no node of its own.
    std::int64_t cell = surfaceCell;
    RunType(type, cell);
    --objectNesting;
    return !failed;
}

// The length must be above 0, which both callers check first: a negative one would become a huge
// number in the conversion. The result is -1 for an unreadable or overlong name.
int CSBParser::ReadCountedTypeName(std::int32_t length)
{
    // No type name is longer than the 32-byte field; a longer one names no type and is only stepped over.
    char name[TYPE_NAME_BYTES];
    if (std::uint64_t(length) > sizeof name) {
        Skip(std::uint64_t(length));
        return -1;
    }
    if (!Read(name, std::uint64_t(length))) return -1;
    // The name may fill its bytes completely or end early with a zero, and strnlen handles both: 8
    // bytes holding "ab" and six zeros give "ab".
    return FindType(std::string(name, ::strnlen(name, std::size_t(length))));
}

void CSBParser::LoadSubObject()
{
    LogHelper("<IOCSB>pointer_load", LOG_WARNING);
    std::int32_t nameLength = 0;
    // A name length of 0 or below stands for an absent object, and nothing more is read for it.
    if (!Read(&nameLength, sizeof nameLength) || nameLength <= 0) return;
    const int type = ReadCountedTypeName(nameLength);
    if (type < 0) return;
    if (++objectNesting > MAX_OBJECT_NESTING) {
        Fail("<IOCSB>Objects are nested too deeply");
        return;
    }
    // Starts without a node, unlike a trim object, which is handed its surface's cell. The result
    // is dropped at the end, so it gets no entry in nodes and no group can name it as a child.
    std::int64_t cell = -1;
    PrepareElement(cell);
    RunType(type, cell);
    --objectNesting;
}

// ---- curves ------------------------------------------------------------------------------------------

void CSBParser::OpCircle(std::int64_t& cell)
{
    LogOp();
    LoadCurve(cell, CurveHeaderBytes());
    Skip(8);
}

void CSBParser::OpLine2d(std::int64_t& cell)
{
    LogOp();
    LoadCurve(cell, CurveHeaderBytes());
    Skip(48);
}

void CSBParser::OpLine3d(std::int64_t& cell)
{
    LogOp();
    LoadCurve(cell, CurveHeaderBytes());
    Skip(64);
}

void CSBParser::OpOrientedLine3d(std::int64_t& cell)
{
    LogOp();
    LoadCurve(cell, CurveHeaderBytes());
    // The 64 bytes of OpLine3d and 24 more.
    Skip(64 + 24);
}

void CSBParser::OpSuperQuadCurve(std::int64_t& cell)
{
    LogOp();
    LoadCurve(cell, CurveHeaderBytes());
    Skip(16);
}

void CSBParser::OpCompositeCurve3d(std::int64_t& cell)
{
    LogOp();
    LoadCurve(cell, CurveHeaderBytes());
    // The two parts stand one after the other, each with its own name length, so the second can be
    // found only by reading the first to its end.
    for (int i = 0; i < 2 && !failed; ++i) LoadSubObject();
}

void CSBParser::OpNurbCurve2d(std::int64_t& cell)
{
    LoadCurve(cell, CurveHeaderBytes());
    std::int32_t counts[2];
    if (!Read(counts, sizeof counts)) return;
    // 4a - 3b equals a + 3(a - b): a single numbers and a - b groups of three, the layout of knots
    // and weighted 2D points for a curve of order b. With 8 and 4 that is 20 doubles, or 160
    // bytes. Widening before the multiplication avoids a 32-bit overflow.
    SkipDoubles(4 * std::int64_t(counts[0]) - 3 * std::int64_t(counts[1]));
}

void CSBParser::OpNurbCurve3d(std::int64_t& cell)
{
    LogOp();
    LoadCurve(cell, CurveHeaderBytes());
    std::int32_t counts[2];
    if (!Read(counts, sizeof counts)) return;
    // As in 2D but with four numbers to a point: a + 4(a - b), so 8 and 4 give 24 doubles.
    SkipDoubles(5 * std::int64_t(counts[0]) - 4 * std::int64_t(counts[1]));
}

void CSBParser::OpHsplineCurve2d(std::int64_t& cell)
{
    LogOp();
    LoadCurve(cell, CurveHeaderBytes());
    std::int32_t count = 0;
    if (!Read(&count, sizeof count)) return;
    // Two pairs of doubles and one single double for each point, 40 bytes in all; the 3D form
    // below has triples and 56 bytes.
    SkipCounted(count, 16 + 16 + 8, "spline point list");
}

void CSBParser::OpHsplineCurve3d(std::int64_t& cell)
{
    LogOp();
    LoadCurve(cell, CurveHeaderBytes());
    std::int32_t count = 0;
    if (!Read(&count, sizeof count)) return;
    SkipCounted(count, 24 + 24 + 8, "spline point list");
}

void CSBParser::OpPieceWisePolyCurve2d(std::int64_t& cell) { OpPieceWisePolyCurve(cell, 16); }
void CSBParser::OpPieceWisePolyCurve3d(std::int64_t& cell) { OpPieceWisePolyCurve(cell, 24); }

void CSBParser::OpPieceWisePolyCurve(std::int64_t& cell, std::uint64_t pointBytes)
{
    LogOp();
    LoadCurve(cell, CurveHeaderBytes());
    std::int32_t pieces = 0;
    if (!Read(&pieces, sizeof pieces) || pieces < 1) return;
    // The piece lengths stay in scratch, which is shared with other readers, so they are summed
    // before anything else is read.
    if (!ReadScratchInts(pieces)) return;
    std::int64_t points = 0;
    for (const std::int32_t length : scratch) {
        if (length < 0) return Fail("<IOCSB>A curve piece has a negative length");
        points += length;   // at most 2^31 values below 2^31: no wrap
    }
    if (!Skip(4)) return;
    // Points of all pieces come first, then 16 bytes per piece. Pieces of 3 and 4 points in 3D
    // step over 7 * 24 = 168 and then 2 * 16 = 32 bytes.
    if (!SkipCounted(points, pointBytes, "curve point list")) return;
    SkipCounted(pieces, 16, "curve piece list");
}

void CSBParser::OpDisCurve2d(std::int64_t& cell)
{
    // Always the old header length, whatever the version, and so CurveHeaderBytes is not asked.
    LoadCurve(cell, CURVE_OLD_HEADER_BYTES);
    std::int32_t count = 0;
    if (!Read(&count, sizeof count)) return;
    SkipCounted(count, 16, "curve point list");
}

void CSBParser::OpDisCurve3d(std::int64_t& cell)
{
    LogOp();
    LoadCurve(cell, CURVE_OLD_HEADER_BYTES);
    std::int32_t count = 0;
    if (!Read(&count, sizeof count)) return;
    SkipCounted(count, 24, "curve point list");
}

// ---- surfaces ----------------------------------------------------------------------------------------

void CSBParser::OpPlane(std::int64_t& cell)
{
    LogOp();
    if (LoadSurface(cell)) Skip(104);
}

void CSBParser::OpSphere(std::int64_t& cell)
{
    LogOp();
    if (LoadSurface(cell)) Skip(8);
}

void CSBParser::OpConeCylinderTorus(std::int64_t& cell)
{
    LogOp();
    if (LoadSurface(cell)) Skip(16);
}

void CSBParser::OpNurbSurface(std::int64_t& cell)
{
    if (!LoadSurface(cell)) return;
    std::uint8_t record[24];
    if (!Read(record, sizeof record)) return;
    // Each difference can reach about 2^32, so four times their product can pass 2^64; 128 bits
    // hold it without wrapping.
    const __int128 a = I32(record, 0), b = I32(record, 4), c = I32(record, 8), d = I32(record, 12);
    // Four numbers for each of the (a - c)(b - d) points, plus a and b single numbers. With a = b
    // = 8 and c = d = 4 that is 64 + 16 = 80 doubles, or 640 bytes.
    const __int128 count = 4 * (a - c) * (b - d) + a + b;
    if (count <= 0) return;
    if (count > std::numeric_limits<std::int64_t>::max()) return Fail("<IOCSB>A surface is larger than the file");
    SkipDoubles(std::int64_t(count));
}

void CSBParser::OpHsplineSurface(std::int64_t& cell)
{
    LogOp();
    if (!LoadSurface(cell)) return;
    std::int32_t size[2];   // columns, then rows
    if (!Read(size, sizeof size) || !Skip(8)) return;
    const std::int64_t columns = size[0], rows = size[1];
    if (columns <= 0 || rows <= 0) return;
    // Positions, two tangents and twists per point, then the knots in both directions.
    SkipDoubles(4 * 3 * rows * columns + columns + rows);
}

void CSBParser::OpPieceWisePolySurface(std::int64_t& cell)
{
    LogOp();
    if (!LoadSurface(cell)) return;
    std::int32_t size[2];
    if (!Read(size, sizeof size)) return;
    const std::int64_t patches = std::int64_t(size[0]) * size[1];
    if (patches <= 0) return;
    // Each patch has two 32-bit sizes, hence 8 bytes. Fits goes first so that 2 * patches is
    // formed, and the list read, only for a count it has accepted.
    if (!Fits(std::uint64_t(patches), 8, "surface patch list") || !ReadScratchInts(2 * patches)) return;
    std::uint64_t points = 0;
    for (std::size_t i = 0; i + 1 < scratch.size(); i += 2) {
        if (scratch[i] < 0 || scratch[i + 1] < 0) return Fail("<IOCSB>A surface patch has a negative size");
        // Patches of 4 by 4 and 4 by 3 add up to 28 points, or 672 bytes. The total is at most
        // 2^63 - 1 before each addition and the product is below 2^62, so the unsigned sum cannot
        // wrap before the test that follows.
        points += std::uint64_t(scratch[i]) * std::uint64_t(scratch[i + 1]);   // < 2^31 patches of < 2^62 each
        if (points > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return Fail("<IOCSB>A surface is larger than the file");
    }
    SkipCounted(std::int64_t(points), 24, "surface point list");
}

void CSBParser::OpCoons(std::int64_t& cell)
{
    LogOp();
    if (!LoadSurface(cell)) return;
    // Exactly four objects follow, and an absent one still takes up its name length, which
    // LoadSubObject reads.
    for (int i = 0; i < 4 && !failed; ++i) LoadSubObject();
}

void CSBParser::OpRuled(std::int64_t& cell)
{
    LogOp();
    if (!LoadSurface(cell)) return;
    for (int i = 0; i < 2 && !failed; ++i) LoadSubObject();
}

void CSBParser::OpSweptSurface(std::int64_t& cell)
{
    LogOp();
    if (!LoadSurface(cell)) return;
    std::int32_t flags[5];
    if (!Read(flags, sizeof flags)) return;
    // All five flags come before the first object, and only a flag other than 0 has an object: 1,
    // 0, 1, 0, 0 is followed by two, in the order of their flags.
    for (const std::int32_t flag : flags) {
        if (failed) return;
        if (flag != 0) LoadSubObject();
    }
}

// ---- scalar functions and information nodes: no shape record, no node --------------------------------

void CSBParser::OpCompositeScalar(std::int64_t&)
{
    LogOp();
    for (int i = 0; i < 2 && !failed; ++i) LoadSubObject();
}

void CSBParser::OpPolyScalar(std::int64_t&)
{
    LogOp();
    std::int32_t degree = 0;
    if (!Read(&degree, sizeof degree)) return;
    // A polynomial of degree n has n + 1 coefficients, so degree 3 steps over 4 doubles. Widening
    // first keeps the addition from overflowing at the largest degree.
    SkipDoubles(std::int64_t(degree) + 1);
}

// Nothing is read, as this type has no data of its own to step over.
void CSBParser::OpTrigScalar(std::int64_t&) { LogOp(); }

void CSBParser::OpInfoNode(std::int64_t&) { Skip(256 + 8); }

}  // namespace KELO
