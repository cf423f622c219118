#include "core/base/Text.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace twinlantern::text {

namespace {

// A grapheme-cluster iterator over s, which ICU reads in place; `breaks` is null when ICU
// can't make one (not reached: the root rules are built in).
struct CharacterBreaks {
    std::unique_ptr<UText, decltype(&utext_close)> text{nullptr, &utext_close};
    std::unique_ptr<icu::BreakIterator> breaks; // goes before the text it reads
};

CharacterBreaks characterBreaks(std::string_view s) {
    CharacterBreaks out;
    UErrorCode status = U_ZERO_ERROR;
    out.text.reset(utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status));
    out.breaks.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (out.breaks) {
        out.breaks->setText(out.text.get(), status);
    }
    if (U_FAILURE(status)) {
        out.breaks.reset();
    }
    return out;
}

// Calls f(begin, end) for each grapheme cluster's byte range; stops when f returns false.
template <typename F> void forEachCharacter(std::string_view s, F f) {
    if (isAscii(s)) {
        // CR LF is the only multi-byte cluster in ASCII.
        for (std::size_t i = 0; i < s.size();) {
            std::size_t len = (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
            if (!f(i, i + len)) {
                return;
            }
            i += len;
        }
        return;
    }
    const CharacterBreaks characters = characterBreaks(s);
    icu::BreakIterator* it = characters.breaks.get();
    if (it == nullptr) {
        return;
    }
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        if (!f(static_cast<std::size_t>(start), static_cast<std::size_t>(end))) {
            return;
        }
    }
}

} // namespace

std::size_t characterCount(std::string_view s) {
    std::size_t count = 0;
    forEachCharacter(s, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string firstCharacter(std::string_view s) {
    std::string out;
    forEachCharacter(s, [&](std::size_t b, std::size_t e) {
        out.assign(s.substr(b, e - b));
        return false;
    });
    return out;
}

std::string firstCharacters(std::string_view s, std::size_t n) {
    std::size_t end = 0;
    std::size_t taken = 0;
    if (n > 0) {
        forEachCharacter(s, [&](std::size_t, std::size_t e) {
            end = e;
            return ++taken < n;
        });
    }
    return std::string(s.substr(0, end));
}

std::string shortened(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) {
        return std::string(s); // no more characters than bytes
    }
    if (limit == 0) {
        return {};
    }
    const std::size_t tail = (limit - 1) / 2;
    const std::size_t head = limit - 1 - tail;
    // The whole text is handed to ICU without a copy; only the characters near each end
    // are walked.
    const CharacterBreaks characters = characterBreaks(s);
    icu::BreakIterator* it = characters.breaks.get();
    if (it == nullptr) {
        return std::string(s.substr(0, limit));
    }
    int32_t headEnd = it->first();
    for (std::size_t n = 0; n <= limit; ++n) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) {
            return std::string(s); // `limit` characters or fewer
        }
        if (n < head) {
            headEnd = next;
        }
    }
    int32_t tailStart = it->last();
    for (std::size_t n = 0; n < tail; ++n) {
        tailStart = it->previous();
    }
    std::string out(s.substr(0, static_cast<std::size_t>(headEnd)));
    out += "\u2026";
    out += s.substr(static_cast<std::size_t>(tailStart));
    return out;
}

} // namespace twinlantern::text
