/*
 * Turns a text table of numbers into three text files: evenly spaced times, positions, and
 * rotations as axis and angle. AdamsToDeltaGen reads the whole input into rows before it opens an
 * output, then gives WriteTable one callback per file. Columns 0 to 2 of a row become the
 * position; columns 3 to 5 go through AdamsRotation into a matrix and through RotationAxisAngle
 * into axis and angle. The times come from a row's place in the table, not from a column.
 */
#include "kernel/interpreter/tools/adamstodeltagen.h"

#include "base/loghelper.h"
#include "base/text/streamwriter.h"
#include "base/text/textparser.h"
#include "kernel/io/filereplacer.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace KELO {

namespace {

constexpr std::size_t VALUES_PER_LINE = 10;
constexpr float PI_AS_WRITTEN = 3.14159f;

using Rows = std::vector<std::vector<float>>;

// The first section's lines make the rows; every later section (announced by a line without a number)
// appends its columns to the rows of the same line number.
Rows ReadRows(wxInputStream& stream)
{
    TextParser parser(&stream, 10000, 1000);
    Rows rows;
    std::size_t row = 0;
    bool newSection = false;
    for (;;) {
        parser.SkipSpace();
        if (parser.Cursor() >= parser.End()) break;
        const wxString line = parser.ReadLine();
        // lineParser is given only a pointer, so this named buffer has to live as long as it does.
        const wxScopedCharBuffer bytes = line.mb_str(wxConvISO8859_1);
        TextParser lineParser(bytes.data());
        float values[VALUES_PER_LINE];
        const std::size_t count = lineParser.ReadFloats(values, VALUES_PER_LINE, nullptr, " \t");
        // The row index goes back to 0 only when the next line with numbers arrives, so several
        // heading lines in succession count as one change.
        if (count == 0) {
            newSection = true;
            continue;
        }
        if (newSection) {
            LogHelper("Start new section", LOG_MESSAGE_LEVEL);
            row = 0;
            newSection = false;
        }
        if (row >= rows.size()) rows.emplace_back();
        // With 3 values on the first line of each of two sections, rows[0] ends up with 6, the
        // second section's at indexes 3 to 5.
        rows[row].insert(rows[row].end(), values, values + count);
        ++row;
    }
    return rows;
}

// A row's value, 0 where the row is shorter.
float ValueAt(const std::vector<float>& row, std::size_t i) { return i < row.size() ? row[i] : 0.0f; }

Matrix4 RotationX(float t)
{
    // Only the elements that differ from the identity are set, so this relies on a default Matrix4
    // being the identity.
    Matrix4 m;
    m[5] = std::cos(t);
    m[6] = std::sin(t);
    m[9] = -std::sin(t);
    m[10] = std::cos(t);
    return m;
}

Matrix4 RotationZ(float t)
{
    Matrix4 m;
    m[0] = std::cos(t);
    m[1] = std::sin(t);
    m[4] = -std::sin(t);
    m[5] = std::cos(t);
    return m;
}

float Radians(float degrees) { return (degrees / -180.0f) * PI_AS_WRITTEN; }

bool WriteTable(const wxString& path, const std::function<void(StreamWriter&)>& write)
{
    FileReplacer file(path);
    if (file.IsOk()) {
        {
            // The writer is destroyed before Commit, so whatever it still does to the stream at
            // its end happens first.
            StreamWriter writer(file.Stream());
            write(writer);
        }
        if (file.Commit()) return true;
    }
    LogHelper("<AdamsToDeltaGen>Cannot write file '" + path + "'", LOG_ERROR);
    return false;
}

}  // namespace

// For a = 90 and b = c = 0, element (0, 1) is about -1 and (1, 0) about 1, from which
// RotationAxisAngle gets the axis (0, 0, 1) and the angle -1.5708.
Matrix4 AdamsRotation(float a, float b, float c) { return RotationZ(Radians(a)) * RotationX(Radians(b)) * RotationZ(Radians(c)); }

AxisAngle RotationAxisAngle(const Matrix4& m)
{
    auto e = [&](int row, int column) { return m[4 * row + column]; };
    const float m00 = e(0, 0), m01 = e(0, 1), m02 = e(0, 2);
    const float m10 = e(1, 0), m11 = e(1, 1), m12 = e(1, 2);
    const float m20 = e(2, 0), m21 = e(2, 1), m22 = e(2, 2);
    AxisAngle result;
    constexpr float SYMMETRY = 0.00001f, IDENTITY = 0.1f, SMALL = 0.01f, HALF_ROOT_TWO = 0.7071f;
    // A rotation matrix is symmetric only for no turn or a half turn, where the differences used
    // further down vanish and give no axis. The tolerance also catches 180 degrees made with the
    // shortened pi: its sine is about 0.0000025, so the elements differ by about 0.000005.
    if (std::fabs(m01 - m10) < SYMMETRY && std::fabs(m02 - m20) < SYMMETRY && std::fabs(m12 - m21) < SYMMETRY) {
        if (std::fabs(m01 + m10) < IDENTITY && std::fabs(m02 + m20) < IDENTITY && std::fabs(m12 + m21) < IDENTITY &&
            std::fabs(m00 + m11 + m22 - 3.0f) < IDENTITY)
            return result;   // no rotation: angle 0 about (0, 1, 0)
        // A half turn.
        result.angle = -PI_AS_WRITTEN;
        // A half turn about the unit axis n is 2nnᵀ - 1, so the diagonal yields the squares of the
        // axis components and the other elements their products. Dividing by the largest component
        // keeps the quotients accurate; in a true half turn the squares sum to 1, so the largest
        // is at least 1/3.
        const float xx = (m00 + 1.0f) / 2.0f, yy = (m11 + 1.0f) / 2.0f, zz = (m22 + 1.0f) / 2.0f;
        const float xy = (m01 + m10) / 4.0f, xz = (m02 + m20) / 4.0f, yz = (m12 + m21) / 4.0f;
        if (xx > yy && xx > zz) {
            if (xx < SMALL) {
                result.x = 0.0f, result.y = HALF_ROOT_TWO, result.z = HALF_ROOT_TWO;
            } else {
                const float x = std::sqrt(xx);
                result.x = x, result.y = xy / x, result.z = xz / x;
            }
        } else if (yy > zz) {
            if (yy < SMALL) {
                result.x = HALF_ROOT_TWO, result.y = 0.0f, result.z = HALF_ROOT_TWO;
            } else {
                const float y = std::sqrt(yy);
                result.x = xy / y, result.y = y, result.z = yz / y;
            }
        } else if (zz < SMALL) {
            result.x = HALF_ROOT_TWO, result.y = HALF_ROOT_TWO, result.z = 0.0f;
        } else {
            const float z = std::sqrt(zz);
            result.x = xz / z, result.y = yz / z, result.z = z;
        }
        return result;
    }
    const float c = (m00 + m11 + m22 - 1.0f) / 2.0f;
    // Rounding can push c just past 1 or -1, where acos would give not-a-number. The angle is
    // never positive; the direction of the turn lies in the sign of the axis.
    result.angle = -(c >= 1.0f ? 0.0f : c <= -1.0f ? std::acos(-1.0f) : std::acos(c));
    // This is twice the sine of the angle, and it is not 0 here because the symmetric matrices
    // have already returned.
    const float s = std::sqrt((m02 - m20) * (m02 - m20) + (m21 - m12) * (m21 - m12) + (m10 - m01) * (m10 - m01));
    result.x = (m21 - m12) / s;
    result.y = (m02 - m20) / s;
    result.z = (m10 - m01) / s;
    return result;
}

void AdamsToDeltaGen(const wxString& fileName)
{
    if (!wxFileName::FileExists(fileName)) {
        LogHelper("<AdamsToDeltaGen>File '" + fileName + "' not found", LOG_ERROR);
        return;
    }
    std::unique_ptr<wxFileInputStream> stream;
    {
        wxLogNull quiet;   // reported below in our own words
        stream = std::make_unique<wxFileInputStream>(fileName);
    }
    if (!stream->IsOk()) {
        LogHelper("<AdamsToDeltaGen>File '" + fileName + "' cannot be read", LOG_ERROR);
        return;
    }
    const Rows rows = ReadRows(*stream);
    const std::size_t n = rows.size();

    // Time runs from 0 to 1 over the rows; a single row gives 0 / 0, written as the not-a-number text.
    WriteTable(fileName + "_time.txt", [&](StreamWriter& out) {
        for (std::size_t k = 0; k < n; ++k) {
            // Three rows give 0, 0.5 and 1.
            const float time = n > 1 ? float(k) / float(n - 1) : std::numeric_limits<float>::quiet_NaN();
            out.WriteString("\t\t").WriteFloat(time).WriteString("\r\n");
        }
    });
    // The result of WriteTable is not used: a table that fails is logged and the next one is still
    // tried.
    WriteTable(fileName + "_tran.txt", [&](StreamWriter& out) {
        for (const auto& row : rows)
            out.WriteString("\t\t").WriteFloat(ValueAt(row, 0)).WriteString(" ").WriteFloat(ValueAt(row, 1))
                .WriteString(" ").WriteFloat(ValueAt(row, 2)).WriteString(" \r\n");
    });
    WriteTable(fileName + "_rot.txt", [&](StreamWriter& out) {
        for (const auto& row : rows) {
            const AxisAngle r = RotationAxisAngle(AdamsRotation(ValueAt(row, 3), ValueAt(row, 4), ValueAt(row, 5)));
            out.WriteString("\t\t").WriteFloat(r.x).WriteString(" ").WriteFloat(r.y).WriteString(" ").WriteFloat(r.z)
                .WriteString(" ").WriteFloat(r.angle).WriteString(" \r\n");
        }
    });
}

}  // namespace KELO
