/*
 * Builds and parses Windows command lines. quote escapes one argument and build joins a program
 * name with quoted arguments. split reads a line back, using the program-name rule for the first
 * element and the run time's backslash and quote rules for the rest, so arguments made by quote
 * come back unchanged.
 */
#include "plat/cmdline.h"

namespace ft::cmdline {

std::string quote(std::string_view arg) {
    // Only blanks and quotes force quoting, since backslashes are special only before a quote:
    // C:\dir stays as it is, and an empty argument becomes "".
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        // Backslashes are counted, not written, until the next character shows whether they
        // precede a quote.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Backslashes before a quote are doubled, and the quote itself escaped.
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so they stay literal.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string build(const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        if (i == 0) {
            // The program name is read without escapes: quote it whole when it has a blank.
            const bool needs = args[0].empty() || args[0].find_first_of(" \t") != std::string::npos;
            out += needs ? "\"" + args[0] + "\"" : args[0];
        } else {
            out += quote(args[i]);
        }
    }
    return out;
}

std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = line.size();
    if (n == 0) return args;
    // The program name: up to the first blank or tab outside quotes; quotes toggle and are dropped.
    {
        std::string name;
        bool quoted = false;
        while (i < n) {
            char c = line[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && (c == ' ' || c == '\t')) {
                break;
            } else {
                name += c;
            }
            ++i;
        }
        args.push_back(std::move(name));
    }
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        bool started = false;
        while (i < n) {
            char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            // 2n backslashes before a quote give n backslashes and leave the quote to toggle
            // quoting on the next pass; 2n+1 give n backslashes and a literal quote, so \\\" reads
            // as \". Backslashes anywhere else are copied as they are.
            if (c == '\\') {
                std::size_t count = 0;
                while (i < n && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
                started = true;
                continue;
            }
            if (c == '"') {
                // Inside quotes, a doubled quote yields one literal quote and quoting stays on.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                started = true;
                ++i;
                continue;
            }
            arg += c;
            started = true;
            ++i;
        }
        // `started` keeps an argument written as "" as an empty string, while trailing blanks add
        // nothing.
        if (started || quoted) args.push_back(std::move(arg));
    }
    return args;
}

std::vector<std::string> split_arguments(std::string_view line) {
    auto all = split(line);
    // Drops the program name; an empty line stays empty.
    if (!all.empty()) all.erase(all.begin());
    return all;
}

}  // namespace ft::cmdline
