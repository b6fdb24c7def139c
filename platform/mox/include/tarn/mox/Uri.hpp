#pragma once
// The middleware URI: "<scheme>://<authority>/<path>[?<query>]". A small parser
// of our own; only what the entities read of a URI is offered.

#include <ostream>
#include <string>

namespace tarn {
namespace mox {

class Uri {
public:
    // Throws tarn::mox::MoxException when the text is not "<scheme>://...".
    explicit Uri(const std::string& text);

    const std::string& string() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& authority() const { return authority_; }
    // Without the leading '/'.
    const std::string& path() const { return path_; }
    const std::string& query() const { return query_; }

    bool operator==(const Uri& other) const { return text_ == other.text_; }
    bool operator!=(const Uri& other) const { return text_ != other.text_; }

private:
    std::string text_;
    std::string scheme_;
    std::string authority_;
    std::string path_;
    std::string query_;
};

inline std::string operator+(const std::string& text, const Uri& uri)
{
    return text + uri.string();
}
inline std::string operator+(const char* text, const Uri& uri)
{
    return text + uri.string();
}
inline std::string operator+(const Uri& uri, const std::string& text)
{
    return uri.string() + text;
}
inline std::string operator+(const Uri& uri, const char* text)
{
    return uri.string() + text;
}
inline std::ostream& operator<<(std::ostream& out, const Uri& uri)
{
    return out << uri.string();
}

}  // namespace mox
}  // namespace tarn
