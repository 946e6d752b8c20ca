/*
 * Turns an XML file of material templates into MaterialType entries, each a material plus one flag
 * per page control. ReadMaterialTypes puts the built-in first entry in place, checks the file's
 * size, reads its bytes, checks their bounds and only then parses them. Each named material
 * element becomes one entry, and its child elements go one by one through ReadProperty, which sets
 * a field and the matching flag. The checks that can fail come before the first file entry is
 * appended, so a failed read leaves just the built-in entry.
 */
#include "materialeditor/materialtypes.h"

#include "base/text/textparser.h"
#include "base/text/xmlbounds.h"
#include "materialeditor/materialtables.h"

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <array>
#include <span>

namespace KELO {

namespace {

// A types file holds a few dozen short entries; anything far larger is no types file.
constexpr wxFileOffset MAX_TYPES_FILE_BYTES = 4 * 1024 * 1024;
constexpr std::size_t MAX_TYPES_NESTING = 64;
constexpr std::size_t MAX_TYPES_TOKEN_BYTES = 65536;

// The position in TYPE_CONTROLS is also the position in MaterialType::editable: "ambient" gives 0,
// "textureMix" 6 and "VSName" 23. A name outside the table gives TYPE_CONTROL_COUNT, one past the
// last flag, and the callers index without a check, so a new control must be in the table before
// it is used here.
std::size_t ControlIndex(const wxString& name)
{
    return std::size_t(std::find_if(std::begin(TYPE_CONTROLS), std::end(TYPE_CONTROLS),
                                    [&](const char* c) { return name == c; }) -
                       std::begin(TYPE_CONTROLS));
}

// The numbers go to a local array first, so text with fewer than three of them leaves the colour
// as it was. Alpha is not read from the text; it becomes 1.
bool ReadColour(const wxString& text, Vector4& colour)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    // The parser gets a bare pointer, so the UTF-8 buffer has a name that keeps it alive as long
    // as the parser.
    TextParser parser(bytes.data());
    std::array<float, 3> rgb{};
    if (parser.ReadFloats(rgb, 3) != 3) return false;
    colour = {rgb[0], rgb[1], rgb[2], 1};
    return true;
}

// Leaves the number as it was when the text does not start with one after optional white space.
bool ReadNumber(const wxString& text, float& number)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    TextParser parser(bytes.data());
    parser.SkipSpace(" \t\r\n");
    float value = 0;
    if (!parser.ReadFloat(value)) return false;
    number = value;
    return true;
}

// "1" or "0" exactly; anything else leaves the flag as it was.
void ReadFlag(const wxString& text, std::uint32_t& flags, std::uint32_t bit)
{
    if (text == "1") flags |= bit;
    else if (text == "0") flags &= ~bit;
}

// Sets the field an element names and whether the user may edit it. The two are independent: a
// malformed number or colour keeps the material's earlier value, yet the control's flag is still
// taken from the element. When an element is repeated, the later one wins, and an unknown element
// changes nothing.
void ReadProperty(MaterialType& type, const wxString& element, const wxString& text, bool editable)
{
    Material& m = type.material;
    const auto setEditable = [&](const wxString& control) { type.editable[ControlIndex(control)] = editable; };
    // Names of the value tables go through the page's own edit, which maps an unknown name to 0.
    const auto byName = [&](const char* control) {
        // Empty text does not reach the edit, so an empty element keeps the material's default
        // instead of falling to the 0 of an unknown name.
        if (!text.empty()) ApplyMaterialEdit(m, control, text, wxString());
        setEditable(control);
    };
    if (element == "ambient" || element == "diffuse" || element == "specular" || element == "emission") {
        Vector4& colour = element == "ambient" ? m.ambient : element == "diffuse" ? m.diffuse : element == "specular" ? m.specular : m.emission;
        ReadColour(text, colour);
        setEditable(element);
    } else if (element == "shininess") {
        ReadNumber(text, m.shininess);
        setEditable("shininess");
    } else if (element == "reflectivity") {
        ReadNumber(text, m.reflectivity);
        setEditable("reflectivity");
    } else if (element == "texturemix") {
        ReadNumber(text, m.textureMix);
        setEditable("textureMix");
    } else if (element == "imagename") {
        m.imageName = text;
        setEditable("imageName");
    } else if (element == "doublesided") {
        ReadFlag(text, m.renderStateFlags, Material::RENDER_DOUBLE_SIDED);
        setEditable("doubleSided");
    } else if (element == "unlit") {
        ReadFlag(text, m.renderStateFlags, Material::RENDER_UNLIT);
        setEditable("unlit");
    } else if (element == "flatreflectivity") {
        ReadFlag(text, m.renderStateFlags, Material::RENDER_FLAT_REFLECTION);
        setEditable("flat reflectivity");
    } else if (element == "blended") {
        ReadFlag(text, m.renderStateFlags, Material::RENDER_BLENDED);
        setEditable("blended");
    } else if (element == "alphamask") {
        ReadFlag(text, m.textureFlags, Material::TEXTURE_ALPHA_MASK);
        setEditable("alphaMask");
    } else if (element == "teturewrapu" || element == "texturewrapv") {
        const bool u = element == "teturewrapu";
        if (text == "1" || text == "0") ApplyMaterialEdit(m, u ? "texUWrap" : "texVWrap", text, wxString());
        setEditable(u ? "texUWrap" : "texVWrap");
    } else if (element == "textureminfilter") {
        byName("texMinFilter");
    } else if (element == "texturemagfilter") {
        byName("texMagFilter");
    } else if (element == "blendfuncsrc") {
        byName("blendSrc");
    } else if (element == "blendfuncdst") {
        byName("blendDst");
    } else if (element == "texturegenmodeu") {
        byName("texGenUMode");
    } else if (element == "texturegenmodev") {
        byName("texGenVMode");
    } else if (element == "textureenvmode") {
        byName("texEnvMode");
        // The mix is offered exactly when the mode mixes.
        type.editable[ControlIndex("textureMix")] = text == "INTERPOLATE";
    }
}

}  // namespace

bool ReadMaterialTypes(const wxString& path, std::vector<MaterialType>& types)
{
    types.clear();
    // The entry is added before the first check, so the caller has a usable type even when the
    // file cannot be read.
    types.emplace_back("Free");
    types.back().editable.fill(true);

    const wxFileName name(path);
    if (!name.IsOk() || !name.FileExists()) return false;
    const wxULongLong size = name.GetSize();
    // The size is tested before the buffer is allocated, so an oversized file costs no memory.
    // Exactly 4 MiB, 4194304 bytes, still passes.
    if (size == wxInvalidSize || size > wxULongLong(MAX_TYPES_FILE_BYTES)) return false;
    // The bytes are checked before the XML parser builds its tree, which it builds and frees
    // recursively: a deeply nested file would exhaust the stack.
    std::string bytes(static_cast<std::size_t>(size.GetValue()), '\0');
    {
        wxFFile file(path, "rb");
        // A short read counts as a failure, for instance when the file shrank after its size was
        // taken.
        if (!file.IsOpened() || file.Read(bytes.data(), bytes.size()) != bytes.size()) return false;
    }
    // An empty result means that the check has no objection. The parser below gets these same
    // bytes from memory, not the file again, so what was checked is what is parsed.
    if (!XmlBoundsCheck(MAX_TYPES_NESTING, MAX_TYPES_TOKEN_BYTES).Check(bytes, true).empty()) return false;
    wxXmlDocument document;
    {
        wxLogNull quiet;   // a malformed file is reported by the caller, not by a toolkit dialog
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        if (!document.Load(stream, "UTF-8")) return false;
    }
    const wxXmlNode* root = document.GetRoot();
    if (!root || root->GetName() != "materials") return false;
    for (const wxXmlNode* entry = root->GetChildren(); entry; entry = entry->GetNext()) {
        // Comments and white space between the elements are nodes too and are passed over, as are
        // elements of other names.
        if (entry->GetType() != wxXML_ELEMENT_NODE || entry->GetName() != "material") continue;
        const wxString typeName = entry->GetAttribute("name");
        if (typeName.empty()) continue;
        // A new type starts with every flag false, so a control that the file does not mention
        // stays hidden.
        MaterialType type(typeName);
        for (const wxXmlNode* property = entry->GetChildren(); property; property = property->GetNext()) {
            if (property->GetType() != wxXML_ELEMENT_NODE) continue;
            ReadProperty(type, property->GetName(), property->GetNodeContent(), property->GetAttribute("editable") == "1");
        }
        // No element in ReadProperty controls the two shader names, so they are opened here for
        // each type; otherwise they would stay hidden in every type but the first.
        type.editable[ControlIndex("FSName")] = true;
        type.editable[ControlIndex("VSName")] = true;
        types.push_back(std::move(type));
    }
    return true;
}

}  // namespace KELO
