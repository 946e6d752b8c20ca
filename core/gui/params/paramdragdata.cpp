/*
 * Turns drag data into wxWidgets data objects and back, and packs IDs into byte strings that the
 * drop targets can read. The MaterialDragData and SceneNodesDragData builders write through
 * PutWord and the two Read functions decode through Word, so both sides must keep the same word
 * order. CopyDataObject makes its copy by going through ParamDragData.
 */
#include "gui/params/paramdragdata.h"

#include <wx/dataobj.h>
#include <wx/image.h>

namespace KELO {

namespace {
std::uint32_t Word(const std::uint8_t* p)
{
    // Needs four readable bytes. Each is widened before its shift, since a promoted int would
    // overflow for a top byte of 0x80 or more. Bytes 01 02 00 00 give 513.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}
}  // namespace

std::unique_ptr<wxDataObjectSimple> NewDataObject(const ParamDragData& data)
{
    auto object = std::make_unique<wxCustomDataObject>(wxDataFormat(data.format));
    object->SetData(data.bytes.size(), data.bytes.data());
    return object;
}

ParamDragData DragDataOf(const wxDataObjectSimple& object)
{
    ParamDragData data;
    data.format = object.GetFormat().GetId();
    data.bytes.resize(object.GetDataSize());
    // A failed read yields no bytes rather than a buffer of zeros, which would decode as ID 0.
    if (!data.bytes.empty() && !object.GetDataHere(data.bytes.data())) data.bytes.clear();
    return data;
}

std::unique_ptr<wxDataObjectSimple> CopyDataObject(const wxDataObjectSimple& object)
{
    return NewDataObject(DragDataOf(object));
}

MaterialDrop ReadMaterialDrop(const void* bytes, std::size_t length)
{
    MaterialDrop drop;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    if (p && length >= 4) drop.materialID = Word(p);
    // The scene is the second word, so 6 bytes give a material and leave the scene at 0xFFFF.
    if (p && length >= 8) drop.sceneID = std::uint16_t(Word(p + 4));
    return drop;
}

SceneNodesDrop ReadSceneNodesDrop(const void* bytes, std::size_t length)
{
    SceneNodesDrop drop;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    // With 14 bytes there are 3 words: the scene and two nodes. A null pointer counts as no words.
    const std::size_t words = p ? length / 4 : 0;
    if (words >= 1) drop.sceneID = std::uint16_t(Word(p));
    for (std::size_t i = 1; i < words; ++i) drop.nodeIDs.push_back(Word(p + 4 * i));
    return drop;
}

ParamDragData MaterialDragData(std::uint32_t materialID, std::uint16_t sceneID)
{
    ParamDragData data{MATERIAL_FORMAT, {}};
    PutWord(data.bytes, materialID);
    // The 16-bit scene ID is widened to a full word, making the data 8 bytes long.
    PutWord(data.bytes, sceneID);
    return data;
}

ParamDragData SceneNodesDragData(std::uint16_t sceneID, const std::vector<std::uint32_t>& nodeIDs)
{
    ParamDragData data{SCENE_NODES_FORMAT, {}};
    PutWord(data.bytes, sceneID);
    for (std::uint32_t id : nodeIDs) PutWord(data.bytes, id);
    return data;
}

wxBitmap ParamDragIcon()
{
    // A small hand-drawn box with an arrow out of it, so it reads as "drag me" at 16 x 15.
    static const char* const ROWS[15] = {
        "                ", " ..........     ", " .xxxxxxxx.     ", " .xxxxxxxx.     ", " .xxxxxxxx.  .  ",
        " .xxxxxxxx.  .. ", " .xxxxxxxx......", " .xxxxxxxx......", " .xxxxxxxx.  .. ", " .xxxxxxxx.  .  ",
        " .xxxxxxxx.     ", " .xxxxxxxx.     ", " ..........     ", "                ", "                "};
    wxImage image(16, 15);
    // SetAlpha below needs this channel to exist.
    image.InitAlpha();
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 16; ++x) {
            const char c = ROWS[y][x];
            const unsigned char grey = c == '.' ? 40 : 200;
            image.SetRGB(x, y, grey, grey, c == 'x' ? 255 : grey);
            image.SetAlpha(x, y, c == ' ' ? 0 : 255);
        }
    }
    return wxBitmap(image);
}

}  // namespace KELO
