#include "kernel/params/numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace KELO {

namespace {

constexpr int MIN_EXPONENT = -307;
constexpr int MAX_EXPONENT = 308;

double PowerOfTen(double exponent)
{
    const double p = std::clamp(std::trunc(exponent), double(MIN_EXPONENT), double(MAX_EXPONENT));
    // pow with an integral exponent is exact for the powers a double can hold exactly, and the nearest
    // double for the others; 1e-307..1e308 are all normal numbers.
    return std::pow(10.0, p);
}

}  // namespace

wxString FormatNumberShort(double value)
{
    // to_chars with six digits in general form is printf's "%g" in the C locale, whatever locale the
    // program runs in.
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return wxString::FromAscii(buffer, std::size_t(result.ptr - buffer));
}

wxString FormatNumberExact(double value)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return wxString::FromAscii(buffer, std::size_t(result.ptr - buffer));
}

std::optional<double> ParseNumberText(const wxString& text)
{
    const std::string bytes = text.ToStdString(wxConvUTF8);
    std::size_t begin = bytes.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::nullopt;
    std::size_t end = bytes.find_last_not_of(" \t\r\n") + 1;
    const char* first = bytes.data() + begin;
    const char* last = bytes.data() + end;
    // from_chars takes no leading '+'; a sign before "nan" or "inf" is read by it too.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-' || *first == '+') return std::nullopt;
    }
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        // strtod's reading of a number too large or too small for a double: infinity or zero, which
        // the control then clamps.
        value = std::strtod(std::string(first, last).c_str(), nullptr);
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    if (result.ptr != last) return std::nullopt;
    return value;
}

double PowerOfTenStep(double step)
{
    if (!(step > 0.0)) return 1.0;
    return PowerOfTen(std::log10(step));
}

double ScaleStep(double step, int direction)
{
    if (!(step > 0.0)) return 1.0;
    return PowerOfTen(std::log10(step) + direction);
}

}  // namespace KELO
