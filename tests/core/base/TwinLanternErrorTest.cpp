/*
 * Fixes the message that what() returns for each TwinLanternError factory. This includes how
 * names, paths, format numbers and errno values are worked into the text.
 */
#include "core/base/TwinLanternError.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace twinlantern;

TEST(TwinLanternError, Descriptions) {
    struct Case {
        TwinLanternError error;
        std::string text;
    };
    // The three-million-character name appears as 64 characters between the quotes: 32 from the
    // start, an ellipsis and 31 from the end. The errno case builds its expected text from
    // std::strerror, so it holds on any platform's wording.
    const Case cases[] = {
        {TwinLanternError::invalidProfile("Bad."), "Bad."},
        {TwinLanternError::profileNotFound("Wörk"),
         "There's no profile called \u201CWörk\u201D. Run `twinlantern profile list` to see them."},
        // A name as typed, of any length (`twinlantern login NAME`), is quoted by its ends.
        {TwinLanternError::profileNotFound(std::string(3'000'000, 'a')),
         "There's no profile called \u201C" + std::string(32, 'a') + "\u2026" +
             std::string(31, 'a') + "\u201D. Run `twinlantern profile list` to see them."},
        {TwinLanternError::storeCorrupt("/p/profiles.json", "broken"),
         "Couldn't read /p/profiles.json: broken"},
        {TwinLanternError::storeTooNew(2),
         "Your profiles were saved by a newer version of TwinLantern (format 2). Update "
         "TwinLantern to change them."},
        {TwinLanternError::unsafeDeletion("/etc"),
         "Refused to delete /etc because it isn't inside TwinLantern's own data folder."},
        {TwinLanternError::ioErrno("read /x", ENOENT),
         std::string("Couldn't read /x: ") + std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.what(), c.text);
    }
}
