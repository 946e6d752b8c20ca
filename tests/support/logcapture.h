#pragma once
// Installs a log sink for one test and keeps every record written, so tests can check exact messages.

#include "kernel/log/flexilog.h"
#include "support/tempdir.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KELO::Testing {

struct LogRecord {
    int level;
    std::string text;
};

class LogCapture : public LogPane {
public:
    LogCapture();
    ~LogCapture() override;

    void AppendRecord(const wxString& head, const wxString& text, int level) override;
    void ShowFatal(const wxString& text) override;

    std::vector<LogRecord> Records() const;
    // Whether some record has exactly this text (and this level, when given).
    bool Has(const std::string& text, int level = -1) const;
    // Whether some record contains this text.
    bool Contains(const std::string& part) const;
    std::size_t Count() const;
    void Clear();
    std::string FileContents() const;
    FlexiLog& Log() { return *log; }

private:
    TempDir dir;
    std::unique_ptr<FlexiLog> log;
    FlexiLog* previous = nullptr;
    unsigned long previousLevel = 0;
    mutable std::mutex lock;
    std::vector<LogRecord> records;
};

}  // namespace KELO::Testing
