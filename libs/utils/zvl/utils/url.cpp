/*
 * Splits a resource address into the public fields of Url, writes those fields back as text, and
 * normalizes and joins paths. The constructor moves one position through the text from left to
 * right: scheme, then local path or authority, then a drive, and whatever remains becomes the
 * path. It does not fill params, query or fragment; to_string writes them only when a caller has
 * set them. url_join goes through both text forms and parses the joined result, so to_string and
 * the constructor have to agree on how drives and slashes are written.
 */
#include "zvl/utils/url.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

namespace zvl {

namespace {

using namespace std::string_view_literals;

// Bit flags, so that one table byte can hold several classes: a letter is 1 | 4 = 5, a digit 1 | 2
// = 3.
enum char_class : unsigned char { scheme_char = 1, digit_char = 2, letter_char = 4, windows_forbidden = 8 };

constexpr std::array<unsigned char, 256> make_char_classes()
{
    std::array<unsigned char, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] |= scheme_char | letter_char;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] |= scheme_char | letter_char;
    for (int c = '0'; c <= '9'; ++c)
        table[c] |= scheme_char | digit_char;
    // The sv suffix keeps the literal's terminating NUL out of the loop.
    for (unsigned char c : "+-."sv)
        table[c] |= scheme_char;
    for (unsigned char c : "<>:\"/|?*"sv)
        table[c] |= windows_forbidden;
    return table;
}

constexpr std::array<unsigned char, 256> char_classes = make_char_classes();

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
bool is(char c, char_class cls) { return (char_classes[static_cast<unsigned char>(c)] & cls) != 0; }

// Schemes written with "//" before the authority.
constexpr std::array netloc_schemes = {
    ""sv,     "file"sv,  "ftp"sv,   "git"sv,  "git+ssh"sv,  "gopher"sv, "http"sv, "https"sv,
    "imap"sv, "mms"sv,   "nfs"sv,   "nntp"sv, "prospero"sv, "rsync"sv,  "rtsp"sv, "rtspu"sv,
    "sftp"sv, "shttp"sv, "snews"sv, "svn"sv,  "svn+ssh"sv,  "telnet"sv, "wais"sv,
};

// Schemes that may be followed by digits only (a port-like text) and still
// count as a scheme.
constexpr std::array other_known_schemes = {"hdl"sv, "sip"sv, "sips"sv, "sms"sv, "tel"sv};

bool is_netloc_scheme(std::string_view scheme)
{
    return std::find(netloc_schemes.begin(), netloc_schemes.end(), scheme) != netloc_schemes.end();
}

bool is_known_scheme(std::string_view scheme)
{
    return is_netloc_scheme(scheme) ||
           std::find(other_known_schemes.begin(), other_known_schemes.end(), scheme) != other_known_schemes.end();
}

std::string lower(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Turns what std::stol throws into UrlParseException, so that a bad port reaches the caller as one
// exception type.
std::int32_t parse_port(const std::string& text)
{
    long value = 0;
    try {
        value = std::stol(text);
    } catch (const std::invalid_argument&) {
        throw Url::UrlParseException("Port not a number: " + text);
    } catch (const std::out_of_range&) {
        throw Url::UrlParseException("Port out of integer range: " + text);
    }
    // Tested before the port range because long may have 64 bits: 3000000000 is reported as out of
    // range, 70000 as too high.
    if (value > INT32_MAX || value < INT32_MIN)
        throw Url::UrlParseException("Port out of integer range: " + text);
    if (value > 65535)
        throw Url::UrlParseException("Port too high: " + text);
    if (value < 0)
        throw Url::UrlParseException("Port negative: " + text);
    return static_cast<std::int32_t>(value);
}

} // namespace

Url::Url(std::string_view text)
{
    size_t pos = 0;

    size_t colon = text.find(':');
    if (colon != std::string_view::npos &&
        std::all_of(text.begin(), text.begin() + colon, [](char c) { return is(c, scheme_char); })) {
        std::string_view rest = text.substr(colon + 1);
        std::string candidate = lower(text.substr(0, colon));
        // An empty rest does not count as digits, so "abc:" still has a scheme. "tel:123" keeps
        // its scheme because "tel" is listed.
        bool digits_only =
            !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return is(c, digit_char); });
        // "localhost:8080" is a host and a port, not a scheme and a path.
        if (!digits_only || is_known_scheme(candidate)) {
            scheme = std::move(candidate);
            pos = colon + 1;
        }
    }

    // A local path, with or without a drive ("c:/dir", "/abs").
    if (text.size() - pos >= 2 && text[pos] == '/' && !is(text[pos + 1], windows_forbidden)) {
        // "//host" does not get here, since "/" is itself in windows_forbidden. What was read as a
        // scheme is the drive: "c:/dir" gives drive "c", while path keeps the whole text, so
        // to_string can write it from path alone.
        drive = std::move(scheme);
        scheme.clear();
        path = std::string(text);
        return;
    }

    if (text.substr(pos, 2) == "//") {
        size_t start = pos + 2;
        size_t end = text.find_first_of("/?#", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view authority = text.substr(start, end - start);
        pos = end;
        if (!authority.empty()) {
            size_t at = authority.find('@');
            if (at != std::string_view::npos) {
                user_info = std::string(authority.substr(0, at));
                authority = authority.substr(at + 1);
            }
            // The user info is already cut off here and keeps its case; only host and port are
            // lowered.
            std::string lowered = lower(authority);
            size_t port_colon = lowered.find(':');
            if (port_colon != std::string::npos) {
                host = lowered.substr(0, port_colon);
                std::string port_text = lowered.substr(port_colon + 1);
                // A colon with nothing after it means port 0, which to_string leaves out.
                port = port_text.empty() ? 0 : parse_port(port_text);
            } else {
                host = std::move(lowered);
            }
        }
    }

    if (scheme.compare(0, 4, "file") == 0 && scheme.size() >= 4 && text.size() - std::min(pos, text.size()) >= 3 &&
        text[pos] == '/' && is(text[pos + 1], letter_char) && text[pos + 2] == ':') {
        ++pos;
        drive = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos]))));
    }

    if (pos < text.size())
        path = std::string(text.substr(pos));
}

std::string Url::to_string() const
{
    std::string text;
    if (!scheme.empty()) {
        text += scheme;
        if (is_netloc_scheme(scheme))
            text += drive.empty() ? "://" : ":///";
        else
            text += ':';
    } else if (!host.empty()) {
        text += "//";
    }
    if (!user_info.empty())
        text.append(user_info).append("@");
    text += host;
    if (port != 0)
        text.append(":").append(std::to_string(port));
    if (!path.empty()) {
        if (!host.empty() && path.front() != '/')
            text += '/';
        text += path;
    } else if (!text.empty()) {
        text += '/';
    }
    if (has_params)
        text.append(";").append(params);
    if (has_query)
        text.append("?").append(query);
    if (!fragment.empty())
        text.append("#").append(fragment);
    return text;
}

// For "/a/b/../c" the output grows to "/a/b/" with the stack 1, 1, 3; ".." cuts it back to 3
// characters, "/a/", and the last segment makes it "/a/c".
Url& Url::normalize_path()
{
    std::string output;
    // Output lengths to cut back to on "..". An absolute path's root entry
    // keeps the leading "/", so ".." cannot climb above it.
    std::vector<size_t> stack;
    if (!path.empty() && path.front() == '/') {
        output = "/";
        stack.push_back(1);
    }

    // This view points into path, so path must not change until the loop and the last segment are
    // done.
    std::string_view rest = path;
    size_t slash;
    while ((slash = rest.find('/')) != std::string_view::npos) {
        std::string_view segment = rest.substr(0, slash);
        rest.remove_prefix(slash + 1);
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            // With nothing left to cut, ".." is dropped: "../a" becomes "a".
            if (!stack.empty()) {
                output.resize(stack.back());
                stack.pop_back();
            }
            continue;
        }
        stack.push_back(output.size());
        output.append(segment).append("/");
    }
    // The last segment has no slash after it, so the loop leaves it here; "/a/b/.." ends as "/a/".
    if (rest == "..") {
        if (!stack.empty())
            output.resize(stack.back());
    } else if (!rest.empty() && rest != ".") {
        output += rest;
    }

    path = output.empty() ? "/" : std::move(output);
    return *this;
}

std::string join_path(std::string_view first, std::string_view second)
{
    if (first.empty())
        return std::string(second);
    if (second.empty())
        return std::string(first);
    // The early returns above guarantee that back() and front() have a character to read.
    if (first.back() == '/')
        first.remove_suffix(1);
    if (second.front() == '/')
        second.remove_prefix(1);
    std::string result;
    result.reserve(first.size() + second.size() + 1);
    result.append(first).append("/").append(second);
    return result;
}

Url url_join(const Url& base, const Url& relative) { return Url(join_path(base.to_string(), relative.to_string())); }

} // namespace zvl
