// Line editing at a terminal through libedit, as Debian ships it.
#include "terminal_line.h"

#include "console.h"

#include <histedit.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace terminal {

namespace {

EditLine *editor = nullptr;

// Where the editor draws: standard output when it is the terminal, else
// the terminal standard input reads from, opened for it (standard output
// then goes to a pipe or a file, and the answer is still edited on the
// screen where it is typed).
FILE *screen = nullptr;

FILE *open_screen() {
    if (isatty(STDOUT_FILENO) == 1)
        return stdout;
    const char *name = ttyname(STDIN_FILENO);
    FILE *tty = name != nullptr ? fopen(name, "we") : nullptr;
    if (tty != nullptr)
        setvbuf(tty, nullptr, _IONBF, 0);
    return tty;
}

// The question before the cursor, which the editor draws as its prompt.
char prompt_text[256];

extern "C" const char *prompt(EditLine *) {
    return prompt_text;
}

// The character set the editor reads by, for the editor alone: the
// user's, so that an answer in it is edited by characters and taken byte
// for byte as typed; under a locale of plain ASCII (C, or none set), which
// would drop every other byte, UTF-8, as terminals send it.  0 when none
// can be had.
locale_t editor_ctype() {
    static locale_t loc = [] {
        locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (user != static_cast<locale_t>(0) &&
            strcmp(nl_langinfo_l(CODESET, user), "ANSI_X3.4-1968") != 0)
            return user;
        if (user != static_cast<locale_t>(0))
            freelocale(user);
        return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    }();
    return loc;
}

bool start_editor() {
    if (editor != nullptr)
        return true;
    if (screen == nullptr)
        return false;
    editor = el_init("kestra", stdin, screen, stderr);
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

bool usable() {
    if (editor_ctype() == static_cast<locale_t>(0))
        return false;
    if (screen == nullptr)
        screen = open_screen();
    return screen != nullptr;
}

bool read_line(std::string *line) {
    locale_t old = uselocale(editor_ctype());
    bool read = false;
    if (start_editor()) {
        // The question is on the screen already: the editor draws it again
        // over itself, from the start of the line, and knows where it ends.
        snprintf(prompt_text, sizeof prompt_text, "%s", console_line_tail());
        fputs("\r", screen);
        int count = 0;
        const char *text = el_gets(editor, &count);
        if (text != nullptr && count > 0) {
            line->assign(text, size_t(count));
            read = true;
        } else {
            // The end of input (Ctrl-D) leaves the cursor after the question:
            // the line is ended, so that what follows starts a line of its own.
            fputs("\n", screen);
        }
        console_new_line();
    }
    uselocale(old);
    return read;
}

} // namespace terminal
