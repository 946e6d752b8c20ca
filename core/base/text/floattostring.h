#pragma once
// The short decimal text in which the program prints floats: node and camera dumps, parameter default
// texts and exported text files.
//
// The fewest significant digits that read back as the same float (TextParser::ReadFloat, or any correctly
// rounding reader), so an export read in again gives every coordinate bit for bit. Whole numbers in the
// fixed range print their exact digits. The fixed form serves decimal exponents -3 to 7 (0.001 to
// 99999999), the exponent form "d.ddde<exponent>" (no '+', no leading zeros) the others. Zero is "0", and
// negative zero "-0". NaN prints as "1.#IND000" and the infinities as "1.#INF000" and "-1.#INF000", the
// texts our files have always carried, so they are spelled here rather than left to the C library.

#include <wx/string.h>

#include <cstddef>

namespace KELO {

// Room for the longest text FloatToChars writes; no terminating zero is written.
constexpr std::size_t FLOAT_TEXT_CAPACITY = 32;

// Writes the text of x to out (at least FLOAT_TEXT_CAPACITY chars) and returns its length. For writers
// of 8-bit text that print many numbers and want no string per number.
std::size_t FloatToChars(float x, char* out);

wxString FloatToString(float x);

// The texts of count values joined by separator: nothing before the first or after the last, and ""
// for count 0.
wxString FloatsToString(const float* values, std::size_t count, const wxString& separator);

}  // namespace KELO
