// The last of three objects that call each other in a circle: it reads
// the first one's data, and calls nothing.
extern int circle_a_calls;

int circle_c(int n) {
    return n + circle_a_calls;
}
