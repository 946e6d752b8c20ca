#pragma once
// Reads DOF files into scene requests: one assembly node per file (named with the file's name), one
// geometry node named "Geometry" with one triangle geometry per geometry record, one double-sided
// material per material record, and a texture load per texture file. With "tryToLoadWholeTrack" the
// files that the track list "geometry.ini" beside the chosen file names are read instead, one after
// the other under the same parent.
//
// The requests go out in file order, so that the scene applies them as the file builds them: the
// file's node; each material at its "MEND"; each geometry's node at "GOB1", its material at "GHDR",
// and its geometry with the node's link to it at "GEND". Node and geometry IDs are taken as the records
// are read, so later requests can name objects the scene has not applied yet.
//
// Material names are made unique within one import (all the files of a track): a name handed out
// before gets "_0", "_1", ... appended. Each file numbers its own materials from 0 for its geometry
// records; a number outside them leaves the geometry without material.
//
// Every file is hostile: counts are checked against the data left before anything is allocated for
// them, indices against the vertices of their record, and data that ends inside a record stops the
// file with a message. Requests posted before a failure stay posted.

#include "kernel/events/event.h"
#include "scene/nodeid.h"

#include <wx/string.h>

#include <array>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class wxInputStream;

namespace KELO {

struct Event;
class TextParser;

// Where the reader's requests go: the import module posts them into the kernel's second queue and loads
// textures on the thread pool; tests and the fuzz target keep them.
class DofSceneSink {
public:
    virtual ~DofSceneSink() = default;
    // The scene's next free node (geometry) ID; NODE_ID_NONE when none is left.
    virtual std::uint32_t TakeNodeID() = 0;
    virtual std::uint32_t TakeGeometryID() = 0;
    // Takes the record over. Null (an allocation that failed) is allowed.
    virtual void Post(EventPtr request) = 0;
    // Loads a texture file into the scene manager's image cache; asked once per path and import.
    virtual void LoadTexture(const wxString& path) = 0;
};

class DOFParser {
public:
    // The sink outlives the parser.
    DOFParser(std::uint16_t sceneID, DofSceneSink& sink);
    ~DOFParser();
    DOFParser(const DOFParser&) = delete;
    DOFParser& operator=(const DOFParser&) = delete;

    // Imports under the parent node: the track list "geometry.ini" in the file's folder when wholeTrack
    // is set and there is one; otherwise the file itself (a file named "geometry.ini" is always read as
    // a track list). opened: the file's stream when the caller has opened it already, else null. False,
    // logged with "<DOFParser>Scene not loaded properly" last, when the file or the list could not be read
    // or some record was refused.
    bool Load(const wxString& fileName, std::uint32_t parentNodeID, bool wholeTrack, wxInputStream* opened = nullptr);

    // Reads every file the list names, each under its own assembly node below the parent, up to
    // MAX_TRACK_FILES files (a list naming one model again and again would otherwise build the scene
    // from it without end). False when the list cannot be opened or names more files (logged); files
    // that fail are passed over (logged).
    bool ParseTrack(const wxString& path, std::uint32_t parentNodeID);
    // Reads one DOF file from the stream, which starts at the file's first byte. path names the file for
    // its node and for messages; texture names are looked for below the folder set by Load (none when
    // only this is called).
    bool ParseFile(wxInputStream& stream, const wxString& path, std::uint32_t parentNodeID);

    // The base, or the base with "_<i>" for the first i that makes a name this import has not handed
    // out yet; the result counts as handed out.
    wxString MakeUniqueName(const wxString& base);

    // Files one track list may have read, counting each repetition of a name.
    static constexpr std::size_t MAX_TRACK_FILES = 256;

    // The window through which files are read, and the unread bytes below which it is refilled.
    static constexpr std::uint64_t WINDOW_BYTES = 100'000;
    static constexpr std::uint64_t MARGIN_BYTES = 100;

private:
    // What reading one record came to.
    enum class Record {
        READ,      // read and posted
        ABSENT,    // the next bytes are no record of the kind; nothing consumed
        REFUSED,   // read to its end but not posted (logged); the file goes on
        BROKEN,    // the data ended or lies about its size (logged); the file stops
    };

    class Reader;
    Record ParseMaterial(Reader& in);
    Record ParseGeometry(Reader& in, std::uint32_t fileNodeID);
    // Makes the texture's path the material's texture and asks for the texture once per import; a name
    // that leaves the base folder is passed over (logged).
    void ScheduleTexture(const wxString& name, const wxString& filePath, wxString& materialTexture);
    // Reports that the data ended inside the tag's chunk (unless a read said why already).
    static Record Broken(Reader& in, const std::array<char, 4>& tag);
    void Post(EventPtr request);

    std::uint16_t sceneID;
    DofSceneSink& sink;
    wxString baseFolder;
    std::unordered_set<wxString> materialNames;     // every material name this import handed out
    std::unordered_map<wxString, std::uint64_t> nextSuffix;   // per base: the suffix its search goes on from
    std::vector<wxString> fileMaterials;             // the final names of the current file's records
    std::set<wxString> texturePaths;                 // textures this import has asked for
    std::uint64_t geometryRecord = 0;                // the current file's geometry records so far
};

}  // namespace KELO
