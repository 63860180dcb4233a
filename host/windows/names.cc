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
//
// The rules read the name as the system does, in UTF-16: a byte of a
// double-byte character is never a separator, and a character of the
// code page in use is a device's digit only when it is the system's
// superscript one, two or three.
#include "host.h"

#include "reason.h"
#include "wide.h"

#include <string.h>

#include <string>

namespace {

const wchar_t kDevicePrefix[] = L"\\\\.\\";
const wchar_t kWholePrefix[] = L"\\\\?\\";
const size_t kPrefixLength = 4;

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

wchar_t upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c;
}

bool same_text(const std::wstring &a, const wchar_t *b) {
    if (a.size() != wcslen(b))
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// The text in the code page, for a message; it came from there.
std::string shown(const std::wstring &wide) {
    return shown_ansi(wide);
}

// The device that a component names, or "" when it names none: the part
// before its first dot, blanks at its end dropped, is one of the system's
// reserved names (COM and LPT with a digit 1 to 9 or a superscript 1, 2
// or 3: U+00B9, U+00B2, U+00B3, whatever byte the code page gives them).
std::wstring device_named(const std::wstring &component) {
    static const wchar_t *const fixed[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    std::wstring base = component.substr(0, component.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (const wchar_t *name : fixed)
        if (same_text(base, name))
            return name;
    if (base.size() == 4) {
        std::wstring stem = base.substr(0, 3);
        wchar_t digit = base[3];
        bool numbered = (digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 ||
                        digit == 0x00B3;
        if (numbered && (same_text(stem, L"COM") || same_text(stem, L"LPT")))
            return base;
    }
    return std::wstring();
}

// What the system would do with one component; true when it keeps it.
bool component_kept(const std::wstring &component) {
    if (component == L"." || component == L"..")
        return true; // the directory itself, its parent: read as such
    wchar_t last = component.empty() ? L'\0' : component.back();
    if (last == L' ' || last == L'.') {
        std::wstring kept = component;
        while (!kept.empty() && (kept.back() == L' ' || kept.back() == L'.'))
            kept.pop_back();
        set_reason(
            "Windows drops the blanks and dots at the end of a name: \"",
            (shown(component) + "\" would be \"" + shown(kept) + "\", another directory").c_str());
        return false;
    }
    std::wstring device = device_named(component);
    if (!device.empty()) {
        set_reason("Windows reads \"", (shown(component) + "\" as its device " + shown(device) +
                                        ", wherever it stands in a path, not as a directory")
                                           .c_str());
        return false;
    }
    if (component.find(L':') != std::wstring::npos) {
        set_reason("Windows reads \"",
                   (shown(component) + "\" as a stream of a file, not a directory: "
                                       "a colon stands only after a drive letter")
                       .c_str());
        return false;
    }
    return true;
}

bool is_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

} // namespace

int host_keeps_name(const char *path) {
    try {
        std::wstring p;
        if (!to_wide(path, &p)) {
            set_reason(path, ": it is no text of the ANSI code page");
            return 0;
        }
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
        if (p.size() >= start + 2 && is_letter(p[start]) && p[start + 1] == L':')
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
