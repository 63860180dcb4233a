// Line editing at a terminal through libedit, as Debian ships it.
#include "terminal_line.h"

#include "console.h"

#include <histedit.h>
#include <locale.h>
#include <stdio.h>

namespace terminal {

namespace {

EditLine *editor = nullptr;

// The question before the cursor, which the editor draws as its prompt.
char prompt_text[256];

extern "C" const char *prompt(EditLine *) {
    return prompt_text;
}

// The user's character set, for the editor alone: an answer in UTF-8 is
// edited by characters and taken byte for byte as typed.
locale_t user_ctype() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    return loc;
}

bool start_editor() {
    if (editor != nullptr)
        return true;
    editor = el_init("kestra", stdin, stdout, stderr);
    if (editor == nullptr)
        return false;
    el_set(editor, EL_EDITOR, "emacs");
    el_set(editor, EL_PROMPT, prompt);
    // The keys that terminals send in more than one way, each bound in
    // every form, so that none of their bytes lands in the answer.
    static const char *const bindings[][2] = {
        {"\033[3~", "ed-delete-next-char"}, {"\033[H", "ed-move-to-beg"},
        {"\033OH", "ed-move-to-beg"},       {"\033[1~", "ed-move-to-beg"},
        {"\033[7~", "ed-move-to-beg"},      {"\033[F", "ed-move-to-end"},
        {"\033OF", "ed-move-to-end"},       {"\033[4~", "ed-move-to-end"},
        {"\033[8~", "ed-move-to-end"},      {"\033[D", "ed-prev-char"},
        {"\033OD", "ed-prev-char"},         {"\033[C", "ed-next-char"},
        {"\033OC", "ed-next-char"},
    };
    for (const auto &b : bindings)
        el_set(editor, EL_BIND, b[0], b[1], nullptr);
    // The terminal is put back as it was when a signal ends the process.
    el_set(editor, EL_SIGNAL, 1);
    return true;
}

} // namespace

bool read_line(std::string *line) {
    locale_t loc = user_ctype();
    locale_t old = loc != static_cast<locale_t>(0) ? uselocale(loc) : static_cast<locale_t>(0);
    bool read = false;
    if (start_editor()) {
        // The question is on the screen already: the editor draws it again
        // over itself, from the start of the line, and knows where it ends.
        snprintf(prompt_text, sizeof prompt_text, "%s", console_line_tail());
        fputs("\r", stdout);
        int count = 0;
        const char *text = el_gets(editor, &count);
        console_new_line();
        if (text != nullptr && count > 0) {
            line->assign(text, size_t(count));
            read = true;
        }
    }
    if (old != static_cast<locale_t>(0))
        uselocale(old);
    return read;
}

} // namespace terminal
