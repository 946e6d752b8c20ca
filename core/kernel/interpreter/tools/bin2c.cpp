/*
 * Writes a file's bytes out as the text of a C array. The input is opened and measured before the
 * output is created, because the length goes into the declaration ahead of the data. The bytes are
 * then converted block by block and counted, and the output is committed only if the count matches
 * that length.
 */
#include "kernel/interpreter/tools/bin2c.h"

#include "base/loghelper.h"
#include "kernel/io/filereplacer.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include <cstdint>
#include <memory>
#include <string>

namespace KELO {

namespace {
constexpr std::size_t BYTES_PER_LINE = 25;
constexpr std::size_t BLOCK = 1 << 16;
}  // namespace

bool WriteBin2C(const wxString& fileName)
{
    if (!wxFileName::FileExists(fileName)) {
        LogHelper("<Interpreter>bin2c '" + fileName + "' not found", LOG_ERROR);
        return false;
    }
    std::unique_ptr<wxFileInputStream> input;
    {
        wxLogNull quiet;   // reported below in our own words
        input = std::make_unique<wxFileInputStream>(fileName);
    }
    const wxFileOffset length = input->IsOk() ? input->GetLength() : wxInvalidOffset;
    if (length == wxInvalidOffset || length < 0) {
        LogHelper("<Interpreter>bin2c cannot read '" + fileName + "'", LOG_ERROR);
        return false;
    }

    const wxFileName name(fileName);
    const wxString outputName = name.GetFullPath() + ".h";
    FileReplacer output(outputName);
    if (!output.IsOk()) {
        LogHelper("<Interpreter>bin2c cannot write '" + outputName + "'", LOG_ERROR);
        return false;
    }
    wxString arrayName = name.GetFullName();
    arrayName.Replace(".", "_");
    // The name in the system's 8-bit encoding, UTF-8 here.
    const std::string head = "static const unsigned char " + arrayName.utf8_string() + "[" +
                             std::to_string(static_cast<unsigned long>(length)) + "]={";
    wxOutputStream& out = output.Stream();
    out.Write(head.data(), head.size());

    // The length is written first, so the bytes that follow must be exactly that many: a file that
    // changes while it is read gives an error, not a declaration that contradicts itself.
    static const char HEX[] = "0123456789abcdef";
    std::uint64_t index = 0;
    std::string text;
    unsigned char block[BLOCK];
    bool readError = false;
    // The "<=" asks for one more read after the last expected byte, so a file that has grown is
    // noticed. With a length of 3, the first read brings index to 3 and the second normally gets
    // nothing; if it gets a byte, index becomes 4 and the check below fails.
    while (index <= std::uint64_t(length)) {
        input->Read(block, sizeof(block));
        const std::size_t got = input->LastRead();
        if (got == 0) {
            readError = input->GetLastError() != wxSTREAM_EOF && input->GetLastError() != wxSTREAM_NO_ERROR;
            break;
        }
        text.clear();
        for (std::size_t i = 0; i < got; ++i, ++index) {
            // The separator goes before each value but the first, so none trails the last. Since
            // index runs on across blocks, commas and line breaks do not depend on where a block
            // ends: value 25 starts the second line.
            if (index > 0) text += ", ";
            if (index % BYTES_PER_LINE == 0) text += '\n';
            text += "0x";
            // High four bits first: 47 gives "2" and "f".
            text += HEX[block[i] >> 4];
            text += HEX[block[i] & 15];
        }
        out.Write(text.data(), text.size());
    }
    if (readError || index != std::uint64_t(length)) {
        LogHelper("<Interpreter>bin2c cannot read '" + fileName + "'", LOG_ERROR);
        return false;
    }
    out.Write("};\n", 3);
    // The returns above leave without this call, so an incomplete array never replaces an existing
    // output.
    if (!output.Commit()) {
        LogHelper("<Interpreter>bin2c cannot write '" + outputName + "'", LOG_ERROR);
        return false;
    }
    return true;
}

}  // namespace KELO
