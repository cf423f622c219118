#pragma once

#include "tests/support/TestSupport.h"

#include <memory>
#include <string>

namespace twinlantern::testing {

// The process in de_DE.UTF-8, as a German desktop session starts it: its decimal
// separator is a comma. The system's locale when it has one, else one compiled by
// localedef into a private folder that LOCPATH names. The "C" locale is back when the
// object goes.
class GermanLocale {
public:
    static constexpr char name[] = "de_DE.UTF-8";

    GermanLocale();
    ~GermanLocale();
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    bool active() const { return problem_.empty(); }
    // Why it could not be set; for the skip message.
    const std::string& problem() const { return problem_; }
    // The LOCPATH a child needs for it; empty when the system has it.
    const std::string& localePath() const { return localePath_; }

private:
    std::unique_ptr<TempDir> folder_;
    std::string localePath_;
    std::string problem_;
};

} // namespace twinlantern::testing
