/*
 * Turns a list row's text into its ID, name, icon path and enabled flag, and writes the selection
 * text. ParseListItemText calls NextField three times with one shared position, so the order of
 * the calls decides which field each one gets. The first field then goes through ParseIDAndName.
 */
#include "kernel/params/listitemtext.h"

#include "base/text/unsignedtostring.h"

namespace KELO {

namespace {

// The field from start up to the next comma (or the end); start moves past that comma.
wxString NextField(const wxString& text, std::size_t& start)
{
    if (start >= text.length()) {
        // Kept past the end, so each further call also returns an empty field.
        start = text.length() + 1;
        return wxString();
    }
    const std::size_t comma = text.find(',', start);
    const std::size_t stop = comma == wxString::npos ? text.length() : comma;
    wxString field = text.substr(start, stop - start);
    start = stop + 1;
    return field;
}

void ParseIDAndName(const wxString& field, ListItemText& item)
{
    std::size_t i = 0;
    while (i < field.length() && (field[i] == ' ' || field[i] == '\t')) ++i;
    const std::size_t fieldStart = i;
    if (i < field.length() && field[i] == '+') ++i;
    const std::size_t digitsFrom = i;
    std::uint64_t value = 0;
    bool tooLarge = false;
    for (; i < field.length() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + std::uint64_t(field[i].GetValue() - '0');
        if (value > MAX_LIST_ITEM_ID) tooLarge = true;   // keep scanning: the digits still end the ID part
        // Capped at 2^32, so the next multiplication cannot overflow 64 bits on a long run of
        // digits.
        if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull + 1;
    }
    const bool hasDigits = i > digitsFrom;
    if (hasDigits && !tooLarge && i == field.length()) {
        item.id = static_cast<std::uint32_t>(value);
        return;
    }
    // Digits up to the end returned above, so field[i] exists here.
    if (hasDigits && !tooLarge && field[i] == ' ') {
        item.id = static_cast<std::uint32_t>(value);
        item.name = field.substr(i + 1);
        return;
    }
    // The name keeps its sign and digits: "12mm" is all name, with no ID.
    item.name = field.substr(fieldStart);
}

}  // namespace

ListItemText ParseListItemText(const wxString& text)
{
    ListItemText item;
    std::size_t start = 0;
    ParseIDAndName(NextField(text, start), item);
    item.imagePath = NextField(text, start);
    item.enabled = NextField(text, start) != "0";
    return item;
}

wxString FormatListSelection(std::uint32_t id, const wxString& name) { return UnsignedToString(id) + " " + name; }

}  // namespace KELO
