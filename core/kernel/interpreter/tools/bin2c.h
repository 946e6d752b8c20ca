#pragma once
// A file's bytes as a C array declaration, for embedding data in sources:
//     static const unsigned char a_bin[3]={
//     0x01, 0x02, 0xff};
// 25 values a line, the array named after the file with every '.' replaced by '_'.

#include <wx/string.h>

namespace KELO {

// Writes the declaration of fileName's bytes into fileName + ".h". False, with one logged line, when
// the input is missing or cannot be read or the output cannot be written; an existing output file is
// then left as it was.
bool WriteBin2C(const wxString& fileName);

}  // namespace KELO
