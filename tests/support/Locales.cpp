/*
 * Puts the whole process in the German UTF-8 locale for an object's lifetime. The constructor
 * tries the system's locale first. Failing that, it compiles one with localedef into a temporary
 * folder and points LOCPATH at it. If that also fails, it records a problem text.
 */
#include "tests/support/Locales.h"

#include "tests/support/Programs.h"

#include <clocale>
#include <cstdlib>

namespace twinlantern::testing {

GermanLocale::GermanLocale() {
    if (std::setlocale(LC_ALL, name) != nullptr) {
        return;
    }
    // localedef needs the `locales` package's sources; it writes only into our folder.
    folder_ = std::make_unique<TempDir>();
    const std::string target = folder_->path() + "/" + name;
    const RunResult made = runProgram({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", target},
                                      {{"PATH", "/usr/bin:/bin"}});
    ::setenv("LOCPATH", folder_->path().c_str(), 1);
    if (std::setlocale(LC_ALL, name) == nullptr) {
        ::unsetenv("LOCPATH");
        problem_ = "no " + std::string(name) + " locale, and localedef made none (exit " +
                   std::to_string(made.exitCode) + "): " + made.err;
        return;
    }
    localePath_ = folder_->path();
}

GermanLocale::~GermanLocale() {
    // The destructor always returns to "C", but unsets LOCPATH only when the compiled locale was
    // used.
    std::setlocale(LC_ALL, "C");
    if (!localePath_.empty()) {
        ::unsetenv("LOCPATH");
    }
}

} // namespace twinlantern::testing
