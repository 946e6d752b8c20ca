#pragma once
// Parameter texts read by value kind. Every module parses its parameters this way when it registers
// them and on every change; a text that does not parse leaves the field as it was and logs the kind's
// "<Param>Invalid parameter type" message with the parameter's full name.

#include "kernel/params/parameterid.h"

#include <cstddef>
#include <cstdint>

namespace KELO {

// Optional sign and decimal digits (anything after them is ignored); refused when out of range.
bool ParseIntParam(const wxString& text, const ParameterID& id, std::int32_t& field);
// Optional '+' and decimal digits; refused when out of range.
// The same reading without a message: false when the text holds no such number.
bool ReadULongText(const wxString& text, std::uint32_t& value);
bool ParseULongParam(const wxString& text, const ParameterID& id, std::uint32_t& field);
// An ID of 16 or 32 bits: digits, or "-1" for the all-ones "none"; refused when out of range.
bool ParseIDParam(const wxString& text, const ParameterID& id, std::uint32_t& field);
// The same reading of an ID up to maxValue ("-1" gives maxValue) without a message.
bool ReadIDText(const wxString& text, std::uint32_t maxValue, std::uint32_t& value);
bool ParseIDParam(const wxString& text, const ParameterID& id, std::uint16_t& field);
// One float.
bool ParseFloatParam(const wxString& text, const ParameterID& id, float& field);
// Exactly count floats (3 or 4) into fields.
bool ParseVectorParam(const wxString& text, const ParameterID& id, float* fields, std::size_t count);

}  // namespace KELO
