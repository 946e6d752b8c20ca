#pragma once
// Reads the DeltaGen variant file that may lie beside a CSB file: a state machine of state engines,
// each a state object with named states, conditions that pair states with action lists, and the action
// lists themselves. Geometry, component, material and camera engines become variants of the scene;
// snapshot and batch engines become variant sets, read after all others so that every engine they name
// is known; "variant" engines become no variant of their own but translate the values of the sets that
// name them.
//
// Every variant and every state detail is posted as a request (SCENE_VARIANT_ADD,
// SCENE_VARIANT_DETAIL_STATE_SET) in document order, behind the CSB file's own requests. Element and
// attribute names compare exactly, case included.
//
// The file is hostile until read: before the XML tree is built, the bytes are checked against bounds far
// beyond what the format needs (it nests a handful of levels and holds names), and before anything is
// posted, the details the file would make are counted. A file beyond a bound is refused whole, with an
// error naming the bound.

#include "base/countedptr.h"
#include "kernel/events/event.h"
#include "scene/scene.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class wxInputStream;
class wxXmlDocument;
class wxXmlNode;

namespace KELO {

class DeltaGenVariantParser {
public:
    // Elements nested deeper than this: the XML library frees its tree recursively.
    static constexpr std::size_t MAX_DEPTH = 256;
    // The longest tag (with its attributes), text, comment or declaration: the XML library re-reads an
    // unfinished token for every piece of the file it is handed, which is quadratic in the token's size.
    static constexpr std::size_t MAX_TOKEN_BYTES = 65536;
    // The most state details one file makes: each condition repeats every action of the list it names.
    static constexpr std::uint64_t MAX_DETAILS = 250000;

    // Takes each request over.
    using Post = std::function<void(EventPtr)>;

    // Reads the whole stream as a UTF-8 XML document; one that is not well-formed or beyond a bound
    // (logged) leaves no root. The scene is held for the parser's life.
    DeltaGenVariantParser(wxInputStream& stream, std::uint16_t sceneID, CountedPtr<Scene> scene, Post post);
    ~DeltaGenVariantParser();
    DeltaGenVariantParser(const DeltaGenVariantParser&) = delete;
    DeltaGenVariantParser& operator=(const DeltaGenVariantParser&) = delete;

    // Posts the file's variants and details. False (logged) when the file is no DeltaGen variant file;
    // true otherwise, also when parts of it were skipped (each logged).
    bool Parse();

    // The first child element of that name, or null.
    static const wxXmlNode* FindChild(const wxXmlNode& node, const wxString& name);
    // The text of the first child element of that name: the content of its first child node; empty when
    // either is missing.
    static wxString GetChildText(const wxXmlNode& node, const wxString& name);
    // The attribute's value, or empty.
    static wxString GetAttribute(const wxXmlNode& node, const wxString& name);

private:
    enum class Kind { GEOMETRY, MATERIAL, CAMERA, SET, LINK };

    // A "variant" engine: per condition state, the value its first action for that state gives.
    struct VariantSetLink {
        wxString name;
        std::map<wxString, wxString> values;
    };

    void ParseVariant(const wxXmlNode& engine, Kind kind);
    // The details ParseVariant would post for this engine, unknown actions counted too (each is warned).
    static std::uint64_t CountDetails(const wxXmlNode& engine);

    std::unique_ptr<wxXmlDocument> document;
    std::uint16_t sceneID;
    CountedPtr<Scene> scene;
    Post post;
    std::vector<VariantSetLink> links;
    std::map<wxString, std::size_t> linkByName;   // the first link of each name
    bool refused = false;                         // the bytes were beyond a bound (logged)
};

}  // namespace KELO
