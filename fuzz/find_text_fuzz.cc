// find_text_nocase against a plain reference: the input is a haystack and
// a needle separated by the first zero byte, each in a heap block of
// exactly its size, so that a read past either terminating zero is caught.
#include "environment.h"
#include "run_state.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

namespace {

// Letters a to z fold to A to Z; every other byte stands for itself.
unsigned char fold(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

// The first start index of haystack where needle stands, or -1.
long reference_find(const char *haystack, const char *needle) {
    size_t h = strlen(haystack);
    size_t n = strlen(needle);
    for (size_t start = 0; start < h; ++start) {
        if (start + n > h)
            return -1;
        size_t i = 0;
        while (i < n && fold(haystack[start + i]) == fold(needle[i]))
            ++i;
        if (i == n)
            return long(start);
    }
    return -1;
}

std::unique_ptr<char[]> text_of(const uint8_t *data, size_t size) {
    std::unique_ptr<char[]> text(new char[size + 1]);
    memcpy(text.get(), data, size);
    text[size] = '\0';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *zero = static_cast<const uint8_t *>(memchr(data, 0, size));
    size_t hay_size = zero == nullptr ? size : size_t(zero - data);
    size_t needle_size = zero == nullptr ? 0 : size - hay_size - 1;
    std::unique_ptr<char[]> haystack = text_of(data, hay_size);
    std::unique_ptr<char[]> needle = text_of(zero == nullptr ? data : zero + 1, needle_size);

    const char *found = find_text_nocase(haystack.get(), needle.get());
    long expected = reference_find(haystack.get(), needle.get());
    if (expected < 0 ? found != nullptr : found != haystack.get() + expected)
        abort(); // a different answer from the reference
    return 0;
}
