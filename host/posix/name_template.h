// The names a copy gets from a destination that holds wildcards.
#ifndef KESTRA_NAME_TEMPLATE_H
#define KESTRA_NAME_TEMPLATE_H

#include <string>

namespace dos {

// Whether a destination name is a template for the names of the copies,
// as DOS's copy takes one: it holds "*" or "?".
bool is_template(const std::string &name);

// Whether a template can be applied: each "*" ends the part of the
// template before its last dot or the part after it.
bool template_is_valid(const std::string &tmpl);

// The name a copy of source gets from a valid template.  Without a dot the
// template applies to the whole name; with one, its part before the last
// dot to the source's part before its last dot, and its part after to the
// source's extension.  Within a part, "?" keeps the source's character at
// that place (none past its end), "*" keeps the rest of the source's part,
// and any other character stands in place of the source's.  An empty
// extension drops the dot: "*.BAK" gives A.BAK for A.DBD, "*.*" keeps every
// name.  Returns false when the template gives no name before the dot, or
// "." or "..".
bool apply_template(const std::string &tmpl, const std::string &source, std::string *name);

} // namespace dos

#endif
