#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zvl {

// A parsed resource URL: scheme, user info, host, port, Windows drive and
// path. Every text parses; only a bad port is refused. "?", "#" and ";" are
// not split off and stay in the path. Two URLs are the same resource when
// their text forms are equal.
class Url {
public:
    class UrlParseException : public std::logic_error {
    public:
        using std::logic_error::logic_error;
    };

    Url() = default;
    // Throws UrlParseException for a port that is not a number, is negative,
    // is above 65535 or does not fit an int.
    explicit Url(std::string_view text);

    // The text form; a Url parsed from a text of the usual shapes writes that
    // text back (with the scheme and host lower-cased).
    std::string to_string() const;

    // Removes "." and empty segments and resolves ".." against the segments
    // before it, in place. An empty result becomes "/"; ".." never climbs
    // above the start (an absolute path keeps its root).
    Url& normalize_path();

    std::string scheme;
    std::string host;
    std::string drive;
    std::int32_t port = 0;
    std::string path;
    std::string params;
    std::string query;
    std::string fragment;
    std::string user_info;
    bool has_params = false;
    bool has_query = false;
};

// Joins two path or URL texts with exactly one "/" between them; an empty
// part yields the other unchanged.
std::string join_path(std::string_view first, std::string_view second);

// The Url parsed from join_path of the two text forms.
Url url_join(const Url& base, const Url& relative);

} // namespace zvl
