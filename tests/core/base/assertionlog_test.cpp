#include "base/assertionlog.h"

#include "base/loghelper.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>

namespace KELO {
namespace {

// The toolkit's own assertion (its UTF-8 encoder meeting a character beyond Unicode) is logged with
// where it failed and why, and the caller goes on with the toolkit's failure value.
TEST(AssertionLog, AFailedToolkitAssertionIsLoggedAndTheCallerGoesOn)
{
    Testing::LogCapture log;
    const wxAssertHandler_t previous = wxSetAssertHandler(nullptr);
    InstallAssertionLog();
    wxString beyond("a");
    beyond += wxUniChar(0x110000);
    const wxScopedCharBuffer bytes = beyond.utf8_str();
    wxSetAssertHandler(previous);

    EXPECT_EQ(bytes.length(), 0u);
    const auto records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LOG_ERROR);
    EXPECT_EQ(records[0].text.rfind("<wxWidgets>Assertion failed at ", 0), 0u) << records[0].text;
    EXPECT_NE(records[0].text.find("strconv.cpp:"), std::string::npos) << records[0].text;
    EXPECT_NE(records[0].text.find("trying to encode undefined Unicode character"), std::string::npos) << records[0].text;
}

}  // namespace
}  // namespace KELO
