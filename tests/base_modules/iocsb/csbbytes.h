/*
 * Builds CSB input in memory as a string of bytes: small appenders write words, floats and text,
 * and the record functions stack these into node, material, appearance and geometry elements.
 * CsbFile wraps finished elements in list headers and closes them with the end record. Nothing
 * here checks what it writes, so counts, name lengths and sizes may contradict the bytes that
 * follow, which is how broken files are made. Numbers are copied in the byte order of the machine,
 * so the result is little-endian only on a little-endian host.
 */
#pragma once
// CSB files built byte by byte in tests: the format's little-endian words, records and lists. Plain
// bytes only, so that tests of the whole program can build their files too.

#include "base/math/vector3.h"
#include "base/math/vector4.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace KELO::Testing {

// Little-endian bytes, appended field by field.
struct Bytes {
    // Left public because some records are patched after they are built, by copying a count or a
    // mask over bytes already written.
    std::string data;

    // Takes 64 bits so that sizes, negative codes and unsigned constants mix in one braced list
    // without a narrowing error. Only the low 32 bits are stored: 0xdb0c3d00 goes in as a positive
    // number and comes out as the bytes 00 3d 0c db.
    Bytes& I32(std::int64_t value)
    {
        const auto v = std::int32_t(value);
        data.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    Bytes& I32s(std::initializer_list<std::int64_t> values)
    {
        for (const std::int64_t v : values) I32(v);
        return *this;
    }
    Bytes& U64(std::uint64_t value)
    {
        data.append(reinterpret_cast<const char*>(&value), 8);
        return *this;
    }
    Bytes& F32(float value)
    {
        data.append(reinterpret_cast<const char*>(&value), 4);
        return *this;
    }
    Bytes& F32s(std::initializer_list<float> values)
    {
        for (const float v : values) F32(v);
        return *this;
    }
    Bytes& Byte(std::uint8_t value)
    {
        data.push_back(char(value));
        return *this;
    }
    // Writes neither a length nor a terminator. The length belongs in the record that precedes the
    // text, so the caller has to write it there first.
    Bytes& Text(const std::string& text)
    {
        data += text;
        return *this;
    }
    Bytes& Zeros(std::size_t n)
    {
        data.append(n, '\0');
        return *this;
    }
    Bytes& Append(const Bytes& more)
    {
        data += more.data;
        return *this;
    }
    // A 32-byte type name field.
    Bytes& TypeName(const std::string& name)
    {
        std::string field = name;
        // Pads a short name with zero bytes and cuts a longer one at 32, so the field keeps its
        // width.
        field.resize(32, '\0');
        data += field;
        return *this;
    }
    std::size_t Size() const { return data.size(); }
};

// A CSB file: the header, then lists, then the end record.
class CsbFile {
public:
    // The header is four words, 16 bytes, with the version second. Versions are negative and a
    // newer file has the larger number: -868 is newer than -893.
    explicit CsbFile(std::int32_t version = -868) { bytes.I32s({std::int64_t(0xdb0c3d00u), version, 1, 16}); }
    // A list of count elements whose bytes follow its header; extra is their size unless given.
    CsbFile& List(std::int32_t type, std::int32_t count, const Bytes& elements, std::int64_t extra = -1)
    {
        // A negative extra stands for the real size of the elements. One group without children
        // named "after" gives 24 + 5 = 29. Count is written as passed and never compared with the
        // elements.
        bytes.I32s({type, count, extra < 0 ? std::int64_t(elements.Size()) : extra}).Append(elements);
        return *this;
    }
    CsbFile& End(std::int32_t root = 0)
    {
        // Type -1 marks the end record. The 17 names the node list as the one that root indexes; a
        // test that writes another list there expects the read to fail.
        bytes.I32s({-1, 17, root});
        return *this;
    }
    // Adds bytes without a list header, for lists whose header itself is to be wrong or unusual.
    CsbFile& Raw(const Bytes& more)
    {
        bytes.Append(more);
        return *this;
    }
    const std::string& Data() const { return bytes.data; }

private:
    Bytes bytes;
};

// Node elements (list 17).
inline Bytes GroupElement(std::initializer_list<std::int32_t> children, const std::string& name = "")
{
    Bytes b;
    // Six words come first, then one word per child, then the name, whose length is the second
    // word. GroupElement({0}, "group") is therefore 24 + 4 + 5 = 33 bytes.
    b.I32s({0, std::int64_t(name.size()), -1, 2, -1, std::int64_t(children.size())});
    for (const std::int32_t c : children) b.I32(c);
    return b.Text(name);
}
// The georefs are indices into list 16, whose entries in turn name a list type and an element of
// that list. An appearance of -1 means none.
inline Bytes ShapeElement(std::int32_t appearance, std::initializer_list<std::int32_t> georefs, const std::string& name = "")
{
    Bytes b;
    b.I32s({1, std::int64_t(name.size()), -1, 2, -1, appearance, std::int64_t(georefs.size())});
    for (const std::int32_t g : georefs) b.I32(g);
    return b.Text(name);
}
inline Bytes SwitchElement(std::int32_t active, std::initializer_list<std::int32_t> children, const std::string& name = "")
{
    Bytes b;
    // The active child follows the child count, so the fixed part is one word longer than that of
    // a group: 28 bytes against 24.
    b.I32s({2, std::int64_t(name.size()), -1, 2, -1, std::int64_t(children.size()), active});
    for (const std::int32_t c : children) b.I32(c);
    return b.Text(name);
}
// A transform record after its kind code and before its children (version -893 and newer).
inline Bytes TransformRecord(std::int32_t childCount, const Vector3& translation, const Vector4& rotation,
                             const Vector3& scale, const Vector4& orientation, const Vector3& centre,
                             std::int32_t nameLength = 0)
{
    Bytes b;
    // Five words and 17 floats make 88 bytes. The caller must append childCount child indices and
    // then nameLength bytes of name, or the next element is read from the wrong place.
    b.I32s({nameLength, -1, 2, -1, childCount});
    b.F32s({translation.x, translation.y, translation.z, rotation.x, rotation.y, rotation.z, rotation.w, scale.x, scale.y,
            scale.z, orientation.x, orientation.y, orientation.z, orientation.w, centre.x, centre.y, centre.z});
    return b;
}
inline Bytes TranslationElement(const Vector3& t, std::initializer_list<std::int32_t> children)
{
    Bytes b;
    // Both angles are zero and the scale is one, so the record moves its children by t and does
    // nothing else.
    b.I32(3).Append(TransformRecord(std::int32_t(children.size()), t, {0, 0, 1, 0}, {1, 1, 1}, {0, 0, 1, 0}, {}));
    for (const std::int32_t c : children) b.I32(c);
    return b;
}

// Data records.
inline Bytes MaterialRecord(const std::string& name, const Vector3& diffuse, float shininess = 0, float transparency = 0)
{
    Bytes b;
    b.I32s({std::int64_t(name.size()), -1});
    // Fourteen floats, of which only diffuse, shininess and transparency can be chosen. With the
    // two words before and the 12 zero bytes after them the record is 76 bytes, followed by the
    // name.
    b.F32s({0.1f, 0.2f, 0.3f, diffuse.x, diffuse.y, diffuse.z, 0.5f, 0.5f, 0.5f, 0, 0, 0, shininess, transparency});
    return b.Zeros(12).Text(name);
}
inline Bytes TextureRecord(const std::string& file, std::int32_t wrapS = 2, std::int32_t wrapT = 2, std::int32_t minify = 3,
                           std::int32_t magnify = 2, const std::string& name = "")
{
    Bytes b;
    // Two strings share this record. The length of name comes first among the words, yet its text
    // comes last, after that of file.
    b.I32s({std::int64_t(name.size()), -1, std::int64_t(file.size()), 2, wrapS, wrapT, minify, magnify});
    return b.Text(file).Text(name);
}
// An appearance of the 224-byte form; fields not given are inherited (their mask bits set).
struct AppearanceFields {
    // Here -1 means inherited, because 0 is a valid index. The blend codes below use 0 for that
    // instead. textureMode has no mask bit in AppearanceRecord; its word is simply written.
    std::int32_t material = -1, texture = -1, texgen = -1;
    std::int32_t blendSource = 0, blendDestination = 0, textureMode = 0;
    // Sixteen floats owned by the caller. They are read while AppearanceRecord runs, so they need
    // to live only that long.
    const float* textureMatrix = nullptr;
    std::string name;
};
// The field offsets stay the same whatever recordBytes is. The size must be at least 108, or 212
// with a texture matrix, since put does not check the end of the record.
inline Bytes AppearanceRecord(const AppearanceFields& f, std::size_t recordBytes = 224)
{
    std::string record(recordBytes, '\0');
    const auto put = [&record](std::size_t offset, const void* value, std::size_t size) {
        std::memcpy(record.data() + offset, value, size);
    };
    // A set bit means inherited, so the mask starts full and each given field clears its own bit.
    // With only material = 0, bit 24 alone is cleared.
    std::uint64_t mask = ~std::uint64_t(0);
    if (f.material >= 0) mask &= ~(std::uint64_t(1) << 24);
    if (f.texture >= 0) mask &= ~std::uint64_t(1);
    if (f.texgen >= 0) mask &= ~(std::uint64_t(1) << 5);
    if (f.blendSource != 0) mask &= ~(std::uint64_t(1) << 14);
    if (f.blendDestination != 0) mask &= ~(std::uint64_t(1) << 15);
    if (f.textureMatrix) mask &= ~(std::uint64_t(1) << 23);
    const auto length = std::int32_t(f.name.size());
    put(0, &length, 4);
    put(8, &mask, 8);
    put(16, &f.texture, 4);
    put(44, &f.textureMode, 4);
    put(48, &f.texgen, 4);
    put(56, &f.material, 4);
    put(100, &f.blendSource, 4);
    put(104, &f.blendDestination, 4);
    if (f.textureMatrix) put(148, f.textureMatrix, 64);
    Bytes b;
    // The name lies behind the whole record, so a reader with the wrong record size for a version
    // also reads the wrong name.
    b.data = record + f.name;
    return b;
}
inline Bytes FloatArray(std::int32_t kind, std::int32_t count, std::initializer_list<float> values, const std::string& name = "")
{
    Bytes b;
    // The values must match kind and count: kind 1 takes two floats per element, kind 2 three and
    // kind 3 four. FloatArray(2, 3, ...) needs nine floats.
    b.I32s({std::int64_t(name.size()), -1, kind, count, count}).F32s(values);
    return b.Text(name);
}
inline Bytes IndexArray(std::initializer_list<std::int32_t> indices)
{
    Bytes b;
    // Kind 4 marks integers. The first word, where FloatArray puts its name length, is -1 here for
    // no name.
    b.I32s({-1, -1, 4, std::int64_t(indices.size()), std::int64_t(indices.size())});
    for (const std::int32_t i : indices) b.I32(i);
    return b;
}
// A geometry-set record of the given size with its array references (-1: none), then its lengths, the
// trailer of newer files and no name.
struct GeosetRefs {
    std::int32_t coords = -1, normals = -1, texcoords = -1;
    std::int32_t coordIndices = -1, normalIndices = -1, texcoordIndices = -1;
};
inline Bytes GeosetElement(std::size_t recordBytes, const GeosetRefs& r, std::vector<std::int32_t> lengths = {},
                           std::size_t lengthOffset = 0, std::int32_t setCount = 1, bool trailer = true)
{
    Bytes b;
    // Sixteen words, 64 bytes. The four array references come first and the index sets follow in
    // the same order; the third of each group stays -1.
    b.I32s({-1, -1, 2, 0, setCount, 4, 1, 2, r.coords, r.normals, -1, r.texcoords, r.coordIndices, r.normalIndices, -1,
            r.texcoordIndices});
    // recordBytes must be 64 or more, as the unsigned difference would wrap below that.
    b.Zeros(recordBytes - 64);
    // Offset 0 lies inside the words already written, so it can stand for a record that has no
    // length count.
    if (lengthOffset != 0) {
        const auto count = std::int32_t(lengths.size());
        // Overwrites zeros of the record with the count, while the lengths go behind it. With 72
        // bytes, lengths {4, 5, 3} and offset 68, the last word of the record becomes 3, 12 bytes
        // of lengths follow, and the trailer makes it 90 bytes.
        std::memcpy(b.data.data() + lengthOffset, &count, 4);
        for (const std::int32_t l : lengths) b.I32(l);
    }
    if (trailer) b.I32(-1).Byte(1).Byte(1);
    return b;
}

}  // namespace KELO::Testing
