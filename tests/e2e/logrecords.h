#pragma once
// The program's log as the end-to-end tests read it: records from its standard error (KELO_LOG_STDERR)
// or its log file, each "hh:mm:ss stamp [prefix]text"; a record from another thread carries the stamp
// of its origin before the text and " [async thread=N]" after it.

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace KELO::Testing {

struct Record {
    std::string text;            // prefix ("Error: ", "Warning: ") and text
    unsigned long long stamp;    // microseconds, when the record was made
};

inline std::vector<Record> Records(const std::string& log)
{
    static const std::regex head(R"(^\d\d:\d\d:\d\d (\d+) ((?:Error: |Warning: |Debug: )?)(?:(\d+) )?(.*)$)");
    std::vector<Record> records;
    std::istringstream lines(log);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, head))
            records.push_back({match[2].str() + match[4].str(), std::stoull(match[3].matched ? match[3].str() : match[1].str())});
        else if (!records.empty())
            records.back().text += "\n" + line;   // a record of several lines
    }
    for (Record& record : records) {
        const std::size_t tag = record.text.rfind(" [async thread=");
        if (tag != std::string::npos) record.text.erase(tag);
    }
    return records;
}

inline std::vector<std::string> LogTexts(const std::string& log)
{
    std::vector<std::string> texts;
    for (const Record& record : Records(log)) texts.push_back(record.text);
    return texts;
}

inline bool HasRecord(const std::vector<std::string>& texts, const std::string& want)
{
    return std::find(texts.begin(), texts.end(), want) != texts.end();
}

inline std::size_t CountStarting(const std::vector<std::string>& texts, const std::string& prefix)
{
    return std::size_t(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
}

}  // namespace KELO::Testing
