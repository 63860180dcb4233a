// read_line over any bytes of standard input and any buffer size: every
// line it gives is the reference line, nothing is written past the buffer,
// and it takes exactly the bytes of one line from standard input.
#include "fuzz_host.h"
#include "line_reference.h"
#include "prompt.h"
#include "run_state.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    size_t buffer_size = data[0] == 0 ? 1 : data[0]; // 1 to 255 bytes
    fuzz_host::reset(data + 1, size - 1);
    reference::LineReader expected(data + 1, size - 1);
    // Exactly buffer_size bytes on the heap, so that a write past it is caught.
    std::unique_ptr<char[]> buffer(new char[buffer_size]);
    for (size_t calls = 0; calls <= size; ++calls) {
        memset(buffer.get(), 0x55, buffer_size);
        unsigned char over = read_line(buffer.get(), buffer_size);
        reference::Line line = expected.next(buffer_size);
        unsigned char want = line.over ? 1 : line.ended && line.text.empty() ? READ_ENDED : 0;
        if (over != want)
            abort(); // an overlong line not reported, a fitting one refused, or the end not told
        if (memcmp(buffer.get(), line.text.data(), line.text.size()) != 0 ||
            buffer[line.text.size()] != '\0')
            abort(); // not the reference line, byte for byte, with its zero
        if (fuzz_host::input_taken() != expected.taken() ||
            fuzz_host::input_ended() != expected.ended())
            abort(); // took more or less than one line
        if (expected.ended() && line.text.empty() && !line.over)
            break;
    }
    return 0;
}
