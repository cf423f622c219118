/*
 * Formats each log line as the program tag with its category, an error marker for error-level
 * messages, and the message itself, then writes it to standard error through the SystemLog that
 * makeStandardErrorLog returns.
 */
#include "core/base/FileUtil.h"
#include "platform/SystemLog.h"

#include <unistd.h>

namespace twinlantern::platform {

namespace {

class StandardErrorLog final : public SystemLog {
public:
    void write(std::string_view category, LogLevel level, std::string_view message) override {
        (void)writeAll(STDERR_FILENO, logLine(category, level, message));
    }
};

} // namespace

std::string logLine(std::string_view category, LogLevel level, std::string_view message) {
    std::string line = "twinlantern[" + std::string(category) + "]: ";
    if (level == LogLevel::error) {
        line += "error: ";
    }
    for (const char c : message) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL become spaces, so a message always stays on one line, while
        // bytes from 0x80 up pass through and UTF-8 text is kept; for example "a\nb" is written as
        // "a b".
        line += u < 0x20 || u == 0x7F ? ' ' : c;
    }
    line += '\n';
    return line;
}

std::unique_ptr<SystemLog> makeStandardErrorLog() {
    return std::make_unique<StandardErrorLog>();
}

} // namespace twinlantern::platform
