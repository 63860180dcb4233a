// Text between the ANSI code page of the front end's fields and the
// system's UTF-16 (wide.h).
#include "wide.h"

#include "host.h"
#include "reason.h"

#include <windows.h>

bool exact_ansi(const std::wstring &wide, std::string *out) {
    if (wide.empty()) {
        out->clear();
        return true;
    }
    UINT page = GetACP();
    // The UTF-8 code page names everything; it takes neither flag nor default.
    DWORD flags = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL *used = page == CP_UTF8 ? nullptr : &used_default;
    int n = WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                used);
    if (n <= 0 || used_default)
        return false;
    std::string ansi(size_t(n), '\0');
    if (WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), &ansi[0], n, nullptr,
                            used) != n ||
        used_default)
        return false;
    int back_len = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), n, nullptr, 0);
    if (back_len <= 0)
        return false;
    std::wstring back(size_t(back_len), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), n, &back[0], back_len);
    if (back != wide)
        return false;
    *out = ansi;
    return true;
}

std::string shown_ansi(const std::wstring &wide) {
    bool utf8 = GetACP() == CP_UTF8;
    int n = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(),
                                int(wide.size()), nullptr, 0, utf8 ? nullptr : "?", nullptr);
    std::string shown(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()),
                            &shown[0], n, utf8 ? nullptr : "?", nullptr);
    return shown;
}

namespace {

// The first character (a surrogate pair counts as one) that the ANSI code
// page cannot hold by itself, as U+XXXX; empty when there is none.
std::string first_unheld(const std::wstring &wide) {
    for (size_t i = 0; i < wide.size(); i++) {
        size_t len = (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size()) ? 2 : 1;
        std::string ignored;
        if (!exact_ansi(wide.substr(i, len), &ignored)) {
            unsigned long code = wide[i];
            if (len == 2)
                code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            static const char digits[] = "0123456789ABCDEF";
            std::string text;
            for (int shift = code > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4)
                text.push_back(digits[(code >> shift) & 0xF]);
            return "U+" + text;
        }
        i += len - 1;
    }
    return std::string();
}

} // namespace

void inexact_reason(const char *what, const std::wstring &wide) {
    std::string code = first_unheld(wide);
    std::string why = " holds " + (code.empty() ? std::string("a character") : code) +
                      ", which the ANSI code page " + std::to_string(GetACP()) +
                      " cannot hold (shown as ?): a look-alike in its place would name another "
                      "file or directory";
    set_reason(what, shown_ansi(wide).c_str(), why.c_str());
}

bool to_wide(const char *text, std::wstring *out) {
    out->clear();
    if (text[0] == '\0')
        return true;
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0)
        return false;
    out->assign(size_t(n), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, &(*out)[0], n) != n)
        return false;
    out->resize(size_t(n - 1));
    return true;
}

std::wstring wide_or_empty(const char *text) {
    std::wstring wide;
    if (!to_wide(text, &wide))
        wide.clear();
    return wide;
}

// A lead byte of a double-byte code page (932, 936, 949, 950) takes the
// byte after it, whatever that is: 0x5C there is no backslash.  In the
// UTF-8 code page every byte of a character past the first is 0x80 or
// over, so no such byte is ever read as an ASCII one.
size_t host_char_bytes(const char *text) {
    if (text[0] == '\0')
        return 0;
    return IsDBCSLeadByteEx(CP_ACP, BYTE(text[0])) && text[1] != '\0' ? 2 : 1;
}

int compare_nocase(const std::string &a, const std::string &b) {
    std::wstring wa = wide_or_empty(a.c_str()), wb = wide_or_empty(b.c_str());
    if ((wa.empty() && !a.empty()) || (wb.empty() && !b.empty()))
        return a.compare(b); // no text of the code page: byte order
    int order = CompareStringOrdinal(wa.c_str(), int(wa.size()), wb.c_str(), int(wb.size()), TRUE);
    return order == CSTR_LESS_THAN ? -1 : order == CSTR_EQUAL ? 0 : 1;
}

size_t past_last_separator(const std::string &path) {
    size_t past = std::string::npos;
    for (size_t i = 0, n; (n = host_char_bytes(path.c_str() + i)) != 0; i += n)
        if (n == 1 && (path[i] == '\\' || path[i] == '/'))
            past = i + 1;
    return past;
}

bool ends_bare(const std::string &path) {
    if (path.empty())
        return true;
    size_t last = 0;
    for (size_t i = 0, n; (n = host_char_bytes(path.c_str() + i)) != 0; i += n)
        last = i;
    return path.size() - last == 1 &&
           (path[last] == '\\' || path[last] == '/' || path[last] == ':');
}
