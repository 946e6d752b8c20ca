#pragma once
// Bounds an XML reader checks on a file's bytes before the XML parser builds its tree: how deep elements
// nest (the tree is built and freed recursively, so a deep file would exhaust the stack) and how long one
// tag, text, comment or declaration may be. The bytes are checked as they arrive, so that a file is
// refused at its first token beyond a bound without being read further.

#include <wx/string.h>

#include <cstddef>
#include <string_view>

namespace KELO {

class XmlBoundsCheck {
public:
    XmlBoundsCheck(std::size_t maxDepth, std::size_t maxTokenBytes) : maxDepth(maxDepth), maxTokenBytes(maxTokenBytes) {}

    // Checks the tokens the bytes complete since the last call (bytes grow between calls, from the same
    // start), and with 'final' the unfinished rest. Returns why the bytes are beyond a bound ("its
    // elements nest deeper than 256 levels."), or empty while they are within them.
    wxString Check(std::string_view bytes, bool final);

private:
    wxString TooLong() const;

    const std::size_t maxDepth;
    const std::size_t maxTokenBytes;
    std::size_t at = 0;      // where the first token not yet checked starts
    std::size_t depth = 0;   // the elements open before it
};

}  // namespace KELO
