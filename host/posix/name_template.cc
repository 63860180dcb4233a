// Destination templates: the DOS rule for the names of copies.
#include "name_template.h"

namespace dos {

namespace {

// A name split at its last dot; has_dot false when it holds none.
struct Parts {
    std::string base, ext;
    bool has_dot = false;
};

Parts split_name(const std::string &name) {
    Parts p;
    size_t dot = name.rfind('.');
    p.has_dot = dot != std::string::npos;
    p.base = p.has_dot ? name.substr(0, dot) : name;
    p.ext = p.has_dot ? name.substr(dot + 1) : std::string();
    return p;
}

// Applies one part of a template to the same part of a source name.
std::string apply_part(const std::string &tmpl, const std::string &source) {
    std::string out;
    size_t at = 0;
    for (char c : tmpl) {
        if (c == '*') {
            if (at < source.size())
                out += source.substr(at);
            break;
        }
        if (c != '?')
            out += c;
        else if (at < source.size())
            out += source[at];
        ++at;
    }
    return out;
}

// Whether a "*" in the part stands anywhere but at its end.
bool star_inside(const std::string &part) {
    size_t star = part.find('*');
    return star != std::string::npos && star + 1 != part.size();
}

} // namespace

bool is_template(const std::string &name) {
    return name.find_first_of("*?") != std::string::npos;
}

bool template_is_valid(const std::string &tmpl) {
    Parts t = split_name(tmpl);
    return !star_inside(t.base) && !star_inside(t.ext);
}

bool apply_template(const std::string &tmpl, const std::string &source, std::string *name) {
    Parts t = split_name(tmpl);
    if (!t.has_dot) {
        *name = apply_part(tmpl, source);
    } else {
        Parts s = split_name(source);
        std::string base = apply_part(t.base, s.base);
        std::string ext = apply_part(t.ext, s.ext);
        if (base.empty())
            return false;
        *name = ext.empty() ? base : base + "." + ext;
    }
    return !name->empty() && *name != "." && *name != "..";
}

} // namespace dos
