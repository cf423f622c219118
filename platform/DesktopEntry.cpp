/*
 * Writes and reads the Exec value of Desktop Entry files and finds a key's value. Writing works
 * argument by argument: execArgument quotes, backslash-escapes and doubles '%', and escaped then
 * applies the string escapes. exec joins the arguments with spaces and puts the /bin/sh wrapper in
 * front when the program path holds '%'. Reading runs the other way: execArguments undoes the
 * string escapes, splits on spaces, unquotes and undoubles '%', and command takes the wrapper off.
 * value reads only lines in the [Desktop Entry] group.
 */
#include "platform/DesktopEntry.h"

#include "core/base/Text.h"

namespace twinlantern::DesktopEntry {

namespace {

// Any of these characters makes execArgument quote the whole argument.
constexpr std::string_view reserved = " \t\n\r\"'\\><~|&;$*?#()`";
constexpr std::string_view shell = "/bin/sh";
// $0 is the program and "$@" the rest, so the shell runs the path as one word and never reads a
// '%' in it.
constexpr std::string_view shellScript = "exec \"$0\" \"$@\"";

// The string-level escapes of a Desktop Entry value.
std::optional<std::string> unescapeString(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        // A lone backslash at the end is refused.
        if (++i == value.size()) {
            return std::nullopt;
        }
        switch (value[i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        // Any other escape is refused; for example, "\;" gives nothing.
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::string undoublePercent(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        // "%%" becomes "%", while a single '%', as in a field code like "%u", stays as it is.
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') {
            ++i;
        }
    }
    return out;
}

} // namespace

std::string escaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (const char c = value[i]) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Only a leading space becomes "\s"; " a b" gives "\sa b".
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<std::string> execArgument(std::string_view argument) {
    std::string quoted;
    // An empty argument is quoted, so it is written as "" and still reads back as one empty
    // argument.
    const bool quote = argument.empty() || argument.find_first_of(reserved) != argument.npos;
    for (const char c : argument) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters other than line feed, tab and carriage return, and DEL, can't be
        // carried, so the argument is refused.
        if ((u < 0x20 && c != '\n' && c != '\t' && c != '\r') || u == 0x7F) {
            return std::nullopt;
        }
        // Unquoted arguments never hold these four characters, since each is reserved and forces
        // quoting.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            quoted += '\\';
        }
        quoted += c;
        // Doubled whether quoted or not; execArguments undoes this after unquoting.
        if (c == '%') {
            quoted += '%';
        }
    }
    if (quote) {
        quoted = '"' + quoted + '"';
    }
    // Escaping comes after quoting, so a quote-level backslash is doubled in the file: a"b becomes
    // "a\"b", then "a\\"b".
    return escaped(quoted);
}

std::optional<std::string> exec(std::string_view program, const std::vector<std::string>& arguments,
                                std::string_view fieldCode) {
    std::vector<std::string_view> pieces;
    if (program.find('%') != std::string_view::npos) {
        // When the program path holds '%', the pieces become /bin/sh, -c, the script, then the
        // program and its arguments.
        pieces = {shell, "-c", shellScript};
    }
    pieces.push_back(program);
    // The views point into arguments, program and the constants, all of which outlive the loop.
    pieces.insert(pieces.end(), arguments.begin(), arguments.end());
    std::string out;
    for (const std::string_view piece : pieces) {
        const auto argument = execArgument(piece);
        if (!argument) {
            return std::nullopt;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += *argument;
    }
    // The field code is added as given, neither quoted nor escaped.
    if (!fieldCode.empty()) {
        out += ' ';
        out += fieldCode;
    }
    return out;
}

std::optional<std::vector<std::string>> execArguments(std::string_view value) {
    const auto text = unescapeString(value);
    if (!text) {
        return std::nullopt;
    }
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::string& s = *text;
    while (true) {
        // Runs of spaces separate arguments; an all-space or empty value gives an empty list.
        while (i < s.size() && s[i] == ' ') {
            ++i;
        }
        if (i == s.size()) {
            return arguments;
        }
        std::string argument;
        if (s[i] == '"') {
            for (++i;; ++i) {
                if (i == s.size()) {
                    // A quote still open at the end is refused.
                    return std::nullopt;
                }
                if (s[i] == '"') {
                    ++i;
                    break;
                }
                if (s[i] == '\\') {
                    if (++i == s.size() ||
                        std::string_view("\"`$\\").find(s[i]) == std::string_view::npos) {
                        return std::nullopt;
                    }
                }
                argument += s[i];
            }
            // A closing quote must be followed by a space or the end; "a"b is refused.
            if (i < s.size() && s[i] != ' ') {
                return std::nullopt;
            }
        } else {
            while (i < s.size() && s[i] != ' ') {
                // A quote inside an unquoted argument is refused.
                if (s[i] == '"') {
                    return std::nullopt;
                }
                argument += s[i++];
            }
        }
        // '%' is undoubled only after unquoting, the reverse of the order execArgument writes in.
        arguments.push_back(undoublePercent(argument));
    }
}

std::optional<std::vector<std::string>> command(std::string_view value) {
    auto arguments = execArguments(value);
    // Needs more than three arguments, so the wrapper is taken off only when a program follows it;
    // a value with just the wrapper stays whole.
    if (arguments && arguments->size() > 3 && (*arguments)[0] == shell && (*arguments)[1] == "-c" &&
        (*arguments)[2] == shellScript) {
        arguments->erase(arguments->begin(), arguments->begin() + 3);
    }
    return arguments;
}

std::optional<std::string> value(std::string_view text, std::string_view key) {
    bool inEntry = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text::trimLine(text.substr(0, end));
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with('[')) {
            // Each group header switches reading on or off, so keys in other groups are never
            // matched.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        // Lines are trimmed first, so an indented "#" line is also taken as a comment.
        if (!inEntry || line.starts_with('#')) {
            continue;
        }
        const std::size_t equals = line.find('=');
        // The first matching key wins. The value comes back trimmed but not unescaped, and a
        // localized key such as "Name[de]" doesn't match "Name".
        if (equals != line.npos && text::trimLine(line.substr(0, equals)) == key) {
            return std::string(text::trimLine(line.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

} // namespace twinlantern::DesktopEntry
