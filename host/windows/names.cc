// Names as Windows keeps them.  The system's path rules change some names
// before they reach the file system: it drops the blanks and dots at the
// end of a component, reads a reserved device name (AUX, CON, NUL.txt,
// COM1) as that device wherever it stands, and takes a colon after the
// first component as the start of a stream's name.  A run given such a
// name would make or read another place than the one the user named, so
// the check refuses it and says what the system would do.  \\.\ names the
// system's device namespace.  The \\?\ form would keep every name as
// given, but the interpreter's copy reads its "?" as a wildcard: a copy of
// one file there joins it in text mode and adds an end-of-file mark.  So
// neither form is taken; the drive path names the same place.
#include "host.h"

#include "reason.h"

#include <ctype.h>
#include <string.h>

#include <string>

namespace {

const char kDevicePrefix[] = "\\\\.\\";
const char kWholePrefix[] = "\\\\?\\";
const size_t kPrefixLength = 4;

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool same_text(const std::string &a, const char *b) {
    if (a.size() != strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (toupper((unsigned char)a[i]) != toupper((unsigned char)b[i]))
            return false;
    return true;
}

// The device that a component names, or "" when it names none: the part
// before its first dot, blanks at its end dropped, is one of the system's
// reserved names (COM and LPT with a digit, the superscripts 1 to 3 of the
// ANSI code page included).
std::string device_named(const std::string &component) {
    static const char *const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (const char *name : fixed)
        if (same_text(base, name))
            return name;
    if (base.size() == 4) {
        std::string stem = base.substr(0, 3);
        unsigned char digit = (unsigned char)base[3];
        bool numbered =
            (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
        if (numbered && (same_text(stem, "COM") || same_text(stem, "LPT")))
            return base;
    }
    return std::string();
}

// What the system would do with one component; true when it keeps it.
bool component_kept(const std::string &component) {
    if (component == "." || component == "..")
        return true; // the directory itself, its parent: read as such
    char last = component.empty() ? '\0' : component.back();
    if (last == ' ' || last == '.') {
        std::string kept = component;
        while (!kept.empty() && (kept.back() == ' ' || kept.back() == '.'))
            kept.pop_back();
        set_reason("Windows drops the blanks and dots at the end of a name: \"",
                   (component + "\" would be \"" + kept + "\", another directory").c_str());
        return false;
    }
    std::string device = device_named(component);
    if (!device.empty()) {
        set_reason("Windows reads \"", (component + "\" as its device " + device +
                                        ", wherever it stands in a path, not as a directory")
                                           .c_str());
        return false;
    }
    if (component.find(':') != std::string::npos) {
        set_reason("Windows reads \"", (component + "\" as a stream of a file, not a directory: "
                                                    "a colon stands only after a drive letter")
                                           .c_str());
        return false;
    }
    return true;
}

} // namespace

int host_keeps_name(const char *path) {
    try {
        std::string p(path);
        size_t start = 0;
        if (p.compare(0, kPrefixLength, kDevicePrefix) == 0) {
            set_reason(path, ": the \\\\.\\ form names the system's devices, not a directory; "
                             "give it as a drive path (T:\\QQ)");
            return 0;
        }
        if (p.compare(0, kPrefixLength, kWholePrefix) == 0) {
            set_reason(path, ": the command interpreter's copy reads the \"?\" of the \\\\?\\ "
                             "form as a wildcard, and would join the files it copies there and "
                             "add an end-of-file mark; give it as a drive path (T:\\QQ)");
            return 0;
        }
        if (p.size() >= start + 2 && isalpha((unsigned char)p[start]) && p[start + 1] == ':')
            start += 2; // the drive
        else if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1]))
            start = 2; // \\server\share: the server's and the share's names are components too
        while (start < p.size()) {
            size_t end = start;
            while (end < p.size() && !is_separator(p[end]))
                end++;
            if (end > start && !component_kept(p.substr(start, end - start)))
                return 0;
            start = end + 1;
        }
        return 1;
    } catch (...) {
        set_reason("no memory to look at the name");
        return 0;
    }
}

// The system hands the command line over as it was given, backslashes and
// all, and a leading backslash or slash names a directory of the current
// drive: every value means here what it says.
int host_check_value(const char *value, int from) {
    (void)value;
    (void)from;
    return 1;
}
