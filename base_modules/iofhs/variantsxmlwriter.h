#pragma once
// Writes a scene's variants as the variants XML file that goes beside an exported FHS file: a
// VariantGroup per variant with a VariantSet per state, a MaterialVariant per material variant and a
// NodeVariant per node that a geometry variant shows or hides, with their states, hot-key places and
// state references. The program only writes this file; nothing reads it back.

#include "kernel/io/uniquenames.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

class wxOutputStream;
class wxXmlNode;

namespace KELO {

class Scene;
class VariantGeometry;

class VariantsXmlWriter {
public:
    // The stream and the scene outlive the writer.
    VariantsXmlWriter(wxOutputStream& stream, const Scene& scene) : stream(stream), scene(scene) {}

    // Builds and saves the document; false, with nothing written, when the scene has no variants, and
    // false when the document could not be saved whole.
    bool Write();

private:
    wxXmlNode* AddVariantSet(wxXmlNode* parent, const wxString& stateName);
    void AddNodeVariants(wxXmlNode* root, wxXmlNode* set, const VariantGeometry& variant, const wxString& stateName);

    wxOutputStream& stream;
    const Scene& scene;
    UniqueNames uniqueNames;                 // VariantSet names, unique within the document
    std::vector<std::uint32_t> nodeIDs;      // nodes that have their NodeVariant, in order
    std::vector<wxString> nodeNames;         // the name written for each
};

}  // namespace KELO
