/*
 * Walks a material library statement by statement, gathering finished materials and texture paths.
 * Parse sets up a TextParser and a Reader for the one call; the Reader's Run loop skips white
 * space and lets Step act on the next keyword until the text ends or a needed number cannot be
 * read. Values go into one open material, which moves to the result at the next "newmtl" or at the
 * end of the text. Statements before the first "newmtl" are therefore parsed but change no
 * material.
 */
#include "ioobj/mtlparser.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"

#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/stream.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

namespace KELO {

namespace {

constexpr std::uint64_t WINDOW_BYTES = 100'000;
constexpr std::uint64_t WINDOW_MARGIN = 100;
const char* const TERMINATORS = " \t\r\n";
// Bytes of an unexpected line quoted in the log.
constexpr std::size_t MAX_QUOTED_BYTES = 4096;

// Step switches on the keyword's place in KEYWORDS, so the two lists must keep the same order and
// change together.
enum Statement { NEWMTL, KA, KD, KS, D, TR, NS, ILLUM, MAP_KD, TF, NI, KE, MAP_KA };
const char* const KEYWORDS[] = {"newmtl", "Ka", "Kd", "Ks", "d", "Tr", "Ns", "illum", "map_Kd", "Tf", "Ni", "Ke",
                                "map_Ka"};

// The arguments a texture-map option takes before the file name.
enum class Arguments { NUMBERS, ON_OFF, WORD };
struct MapOption {
    const char* name;
    Arguments arguments;
    // An upper limit, not a required count: "-o 1 wood.jpg" takes one number of three and stops at
    // the name.
    int most;
};
const MapOption MAP_OPTIONS[] = {
    {"-blendu", Arguments::ON_OFF, 1}, {"-blendv", Arguments::ON_OFF, 1}, {"-cc", Arguments::ON_OFF, 1},
    {"-clamp", Arguments::ON_OFF, 1},  {"-bm", Arguments::NUMBERS, 1},    {"-boost", Arguments::NUMBERS, 1},
    {"-texres", Arguments::NUMBERS, 1}, {"-mm", Arguments::NUMBERS, 2},   {"-o", Arguments::NUMBERS, 3},
    {"-s", Arguments::NUMBERS, 3},     {"-t", Arguments::NUMBERS, 3},     {"-imfchan", Arguments::WORD, 1},
    {"-type", Arguments::WORD, 1},     {"-colorspace", Arguments::WORD, 1},
};

bool IsBlank(wxUniChar c) { return c == ' ' || c == '\t'; }

// Tells an option's argument from the start of the file name. The whole token must convert, with a
// decimal point in any locale, so "0.5" is a number and "2wood.jpg" is not.
bool Takes(Arguments kind, const wxString& token)
{
    double number;
    switch (kind) {
    case Arguments::NUMBERS: return token.ToCDouble(&number);
    case Arguments::ON_OFF: return token.IsSameAs("on", false) || token.IsSameAs("off", false);
    case Arguments::WORD: return true;
    }
    return false;
}

}  // namespace

class MTLParser::Reader {
public:
    Reader(const MTLParser& owner, TextParser& text, MtlLibrary& result) : library(owner), parser(text), out(result) {}

    bool Run()
    {
        for (;;) {
            parser.SkipSpace();
            if (parser.Cursor() == parser.End()) {
                if (current) out.materials.push_back(std::move(*current));
                return true;
            }
            if (!Step()) return false;
        }
    }

private:
    // Returns false so that a caller can log and give up in one statement; Run then ends without
    // storing the open material.
    bool Fail(const char* message)
    {
        LogHelper(message, LOG_ERROR);
        return false;
    }

    // Three numbers, or one: the format lets green and blue take the red value then ("Ks 0").
    bool ReadColour(Vector4 MtlMaterial::*field, const char* error)
    {
        float rgb[3];
        const std::size_t read = parser.ReadFloats(rgb, 3);
        // No number, or two as in "Kd 0.5 0.2", fails the library.
        if (read == 1) rgb[1] = rgb[2] = rgb[0];
        else if (read < 3) return Fail(error);
        if (current) (*current).*field = Vector4{rgb[0], rgb[1], rgb[2], 1.0f};
        return true;
    }

    // The rest of the line, up to a length no real statement reaches: a file that is no material library
    // (a texture, say) may have no line end for megabytes.
    wxString RestOfLine()
    {
        std::string text;
        for (;;) {
            const char* from = parser.Cursor();
            const char* to = parser.End();
            const char* at = from;
            while (at < to && *at != '\r' && *at != '\n') ++at;
            // Bytes beyond the quota are still skipped below, only not kept, so the parser reaches
            // the line end however long the line is.
            if (text.size() < MAX_QUOTED_BYTES)
                text.append(from, std::min<std::size_t>(static_cast<std::size_t>(at - from), MAX_QUOTED_BYTES - text.size()));
            parser.Skip(static_cast<std::uint64_t>(at - from));
            if (at < to || !parser.FillBuffer(true)) break;
        }
        // Latin-1 gives every byte a character, so the conversion cannot fail on binary data.
        return wxString(text.data(), wxConvISO8859_1, text.size());
    }

    // Text that no statement starts: the first few of a library are named, the others only counted, so
    // that a file that is no library at all cannot flood the log.
    void Unexpected()
    {
        // Read even when the log no longer admits the line, because this is what moves the parser
        // past it.
        const wxString line = RestOfLine();
        if (unexpected.Admit())
            LogHelper("<MTLParser>Unexpected token: '" + LogToken(line) + "'", LOG_ERROR);
    }

    // Both opacity statements set the same diffuse alpha, so the later one wins. "Tr 0.3" gives 1
    // - 0.3 = 0.7 and turns blending on; "Tr 0" gives 1 and turns it off.
    bool ReadAlpha(bool transmission, const char* error)
    {
        float value = 0;
        if (!parser.ReadFloat(value, nullptr)) return Fail(error);
        if (!current) return true;
        const float alpha = transmission ? 1.0f - value : value;
        current->diffuse.w = alpha;
        if (alpha < 1.0f) {
            current->renderStateFlags |= Material::RENDER_BLENDED;
            current->blendSource = Material::BLEND_SRC_ALPHA;
            current->blendDestination = Material::BLEND_ONE_MINUS_SRC_ALPHA;
        } else {
            current->renderStateFlags &= ~Material::RENDER_BLENDED;   // the factors stay as they are
        }
        return true;
    }

    bool Step()
    {
        switch (parser.ReadKeyword(KEYWORDS, nullptr, TERMINATORS)) {
        case NEWMTL:
            if (current) out.materials.push_back(std::move(*current));
            // Blanks only, not line ends: a "newmtl" without a name must not take the next line as
            // its name.
            parser.SkipChars(" \t");
            current.emplace();
            current->name = parser.ReadLine();
            return true;
        case KA: return ReadColour(&MtlMaterial::ambient, "<MTLParser>Error parsing 'Ka'.");
        case KD: return ReadColour(&MtlMaterial::diffuse, "<MTLParser>Error parsing 'Kd'.");
        case KS: return ReadColour(&MtlMaterial::specular, "<MTLParser>Error parsing 'Ks'.");
        case D: return ReadAlpha(false, "<MTLParser>Error parsing 'd'.");
        case TR: return ReadAlpha(true, "<MTLParser>Error parsing 'Tr'.");
        case NS: {
            float shininess = 0;
            if (!parser.ReadFloat(shininess, nullptr)) return Fail("<MTLParser>Error parsing 'Ns'.");
            if (current) current->shininess = shininess;
            return true;
        }
        case ILLUM: {
            // The illumination model is not used; a number must be there all the same.
            std::int32_t model = 0;
            parser.SkipSpace();
            if (!parser.ReadInt(model, nullptr, false)) return Fail("<MTLParser>Error parsing 'illum'.");
            return true;
        }
        case MAP_KD: {
            parser.SkipChars(" \t");
            const wxString name = TextureFileName(parser.ReadLine());
            // Options without a file name queue nothing and leave an earlier map of the material
            // in place.
            if (name.empty()) return true;
            const wxString path = library.TexturePath(name);
            // The set finds repeats and the vector keeps the order. Resolved paths are compared,
            // so "maps\a.jpg" and "maps/a.jpg" are queued once.
            if (queued.insert(path).second) out.textures.push_back(path);
            if (current) current->imageName = path;
            return true;
        }
        case TF:
        case NI:
        case KE: parser.ReadLine(); return true;
        case MAP_KA:
            parser.ReadLine();
            LogHelper("<MTLParser>Error map_Ka - skipped", LOG_WARNING);
            return true;
        default:
            Unexpected();
            return true;
        }
    }

public:
    RepeatedLog& UnexpectedTokens() { return unexpected; }

private:

    const MTLParser& library;
    TextParser& parser;
    MtlLibrary& out;
    // Empty until the first "newmtl"; every statement that stores a value tests it first.
    std::optional<MtlMaterial> current;
    std::set<wxString> queued;
    RepeatedLog unexpected;   // the first few of a library are named, the others counted
};

MTLParser::MTLParser(const wxString& libraryPath_)
    : libraryPath(libraryPath_), baseFolder(wxFileName(libraryPath_).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR))
{
}

// The memory stream reads the caller's bytes in place, without a copy.
bool MTLParser::Parse(std::span<const std::byte> bytes, MtlLibrary& out)
{
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    return Parse(stream, out);
}

bool MTLParser::Parse(wxInputStream& stream, MtlLibrary& out)
{
    out = MtlLibrary();
    TextParser parser(&stream, WINDOW_BYTES, WINDOW_MARGIN);
    Reader reader(*this, parser, out);
    const bool read = reader.Run();
    // Runs after a failed read too, so the count of unshown lines is logged before the closing
    // error.
    reader.UnexpectedTokens().Summarise("<MTLParser>", "more unexpected tokens in '" + libraryPath + "' not shown", LOG_ERROR);
    if (read) return true;
    LogHelper("<OBJParser>Scene not loaded properly", LOG_ERROR);
    return false;
}

// Steps over options and their arguments until a token is no known option, then returns everything
// from there. "-bm 0.5 -clamp on my wood.jpg" passes four tokens and gives "my wood.jpg"; text
// that ends after its options gives an empty name.
wxString MTLParser::TextureFileName(const wxString& text)
{
    std::size_t pos = 0;
    const auto skipBlanks = [&] {
        while (pos < text.length() && IsBlank(text[pos])) ++pos;
    };
    // Only looks ahead: pos moves once the caller accepts the token, so a refused argument is read
    // again as an option or the file name.
    const auto nextToken = [&] {
        std::size_t end = pos;
        while (end < text.length() && !IsBlank(text[end])) ++end;
        return text.substr(pos, end - pos);
    };
    for (;;) {
        skipBlanks();
        const wxString token = nextToken();
        const MapOption* option = nullptr;
        for (const MapOption& candidate : MAP_OPTIONS)
            if (token.IsSameAs(candidate.name, false)) option = &candidate;
        // Anything else starts the file name, even a name that starts with '-'.
        if (!option) return text.substr(pos);
        pos += token.length();
        for (int taken = 0; taken < option->most; ++taken) {
            skipBlanks();
            const wxString argument = nextToken();
            if (argument.empty() || !Takes(option->arguments, argument)) break;
            pos += argument.length();
        }
    }
}

wxString MTLParser::TexturePath(const wxString& name) const
{
    // Libraries written on Windows separate folders with backslashes (".\\maps\\wood.jpg").
    wxString path = name;
    // Done before the test for an absolute path, so both spellings are judged alike. With the
    // library in "/models/", ".\maps\wood.jpg" becomes "/models/./maps/wood.jpg"; dot segments are
    // not resolved.
    path.Replace("\\", "/");
    return wxIsAbsolutePath(path) ? path : baseFolder + path;
}

}  // namespace KELO
