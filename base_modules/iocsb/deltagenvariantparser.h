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

#include "base/countedptr.h"
#include "kernel/events/event.h"
#include "scene/scene.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class wxInputStream;
class wxXmlDocument;
class wxXmlNode;

namespace KELO {

class DeltaGenVariantParser {
public:
    // Takes each request over.
    using Post = std::function<void(EventPtr)>;

    // Reads the whole stream as a UTF-8 XML document; one that is not well-formed leaves no root. The
    // scene is held for the parser's life.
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

    // A "variant" engine: per condition state, the value its actions give.
    struct VariantSetLink {
        wxString name;
        std::vector<wxString> states;
        std::vector<wxString> values;
    };

    void ParseVariant(const wxXmlNode& engine, Kind kind);

    std::unique_ptr<wxXmlDocument> document;
    std::uint16_t sceneID;
    CountedPtr<Scene> scene;
    Post post;
    std::vector<VariantSetLink> links;
};

}  // namespace KELO
