#include "base/text/xmlbounds.h"

namespace KELO {

namespace {

// Where the markup that starts at 'from' ends (one past its last byte): after 'close' for comments,
// CDATA sections and processing instructions, else after the first '>' outside quotes. npos while the
// bytes hold no end.
std::size_t MarkupEnd(std::string_view bytes, std::size_t from)
{
    const auto past = [&](std::string_view close) {
        const std::size_t at = bytes.find(close, from + 2);
        return at == std::string_view::npos ? at : at + close.size();
    };
    const std::string_view rest = bytes.substr(from);
    if (rest.starts_with("<!--")) return past("-->");
    if (rest.starts_with("<![CDATA[")) return past("]]>");
    if (rest.starts_with("<?")) return past("?>");
    char quote = 0;
    for (std::size_t at = from + 1; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

// Nesting is counted as the XML parser builds it for every well-formed start of a document: comments,
// CDATA sections, processing instructions, declarations and quoted attribute values hide the tags they
// hold. Where this scan hid more than the parser would (a declaration the parser takes apart
// differently), it hid at most one token's bytes, which cannot nest anywhere near the depth that
// exhausts the stack.
wxString XmlBoundsCheck::Check(std::string_view bytes, bool final)
{
    while (at < bytes.size()) {
        const bool markup = bytes[at] == '<';
        std::size_t end = markup ? MarkupEnd(bytes, at) : bytes.find('<', at);
        if (end == std::string_view::npos) {
            if (bytes.size() - at > maxTokenBytes) return TooLong();
            if (!final) return wxString();
            end = bytes.size();
        }
        if (end - at > maxTokenBytes) return TooLong();
        const std::string_view token = bytes.substr(at, end - at);
        at = end;
        if (!markup || token.size() < 2) continue;
        if (token[1] == '/') {
            if (depth > 0) --depth;
        } else if (token[1] != '!' && token[1] != '?' && !token.ends_with("/>")) {
            if (++depth > maxDepth) return wxString::Format("its elements nest deeper than %zu levels.", maxDepth);
        }
    }
    return wxString();
}

wxString XmlBoundsCheck::TooLong() const
{
    return wxString::Format("it holds a tag, text, comment or declaration longer than %zu bytes.", maxTokenBytes);
}

}  // namespace KELO
