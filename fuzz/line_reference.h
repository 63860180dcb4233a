// A plain reading of standard input line by line, written from the rules
// of the console intake and independent of its code, for the fuzz targets
// to compare against.
#ifndef KESTRA_FUZZ_LINE_REFERENCE_H
#define KESTRA_FUZZ_LINE_REFERENCE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace reference {

// One line as the rules deliver it.
struct Line {
    std::string text;   // the characters before the line feed, carriage returns dropped
    bool over = false;  // more characters than the buffer holds: text is then empty
    bool ended = false; // the input ended (its end, Ctrl-Z) before a line feed came
};

// Standard input as a reader of lines: a line feed ends a line, a carriage
// return is dropped, Ctrl-Z ends the input for good.
class LineReader {
  public:
    LineReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    // The next line for a buffer of size bytes.
    Line next(size_t size) {
        Line line;
        line.ended = true;
        while (!ended_ && pos_ < size_) {
            uint8_t c = data_[pos_++];
            if (c == '\n') {
                line.ended = false;
                break;
            }
            if (c == 0x1A) {
                ended_ = true;
                break;
            }
            if (c != '\r')
                line.text += char(c);
        }
        if (pos_ == size_)
            ended_ = true;
        if (line.text.size() > size - 1) {
            line.text.clear();
            line.over = true;
        }
        return line;
    }

    size_t taken() const { return pos_; }
    bool ended() const { return ended_; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    bool ended_ = false;
};

} // namespace reference

#endif
