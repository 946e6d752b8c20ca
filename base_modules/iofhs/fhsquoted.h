#pragma once
// Quoted texts of FHS files (names, file names, the texts after DESCX, MATX, LIGHTX and ENVX): ISO 8859-1
// bytes between double quotes. The writer escapes what the bytes cannot carry: \" for a quote, \\ for a
// backslash, \u{<hex>} for a character beyond ISO 8859-1. Files from elsewhere carry no escapes, and a
// backslash there followed by anything else stays as it is.

#include "base/text/textparser.h"

#include <wx/string.h>

#include <string>
#include <string_view>

namespace KELO {

// The text written between the quotes.
std::string FhsQuote(const wxString& text);

// The text the quoted bytes stand for (the escapes above undone; every other byte one ISO 8859-1
// character).
wxString FhsUnquote(std::string_view bytes);

// Where the quoted text that starts at bytes[0] (just after its opening quote) ends: the index of its
// closing quote, skipping escaped quotes; npos when there is none.
std::size_t FhsClosingQuote(std::string_view bytes);

// The next name or file name of a file: a quoted text with its escapes undone, or a plain word.
wxString ReadName(TextParser& parser);

// The next quoted text that carries keywords of its own (after DESCX, MATX, LIGHTX, ENVX), as bytes
// for a parser of its own, with its escapes: the names and file names read from it are turned into text
// with FhsUnquote, as names outside it are.
std::string ReadQuotedText(TextParser& parser);

}  // namespace KELO
