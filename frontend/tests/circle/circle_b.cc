// The second of three objects that call each other in a circle.
int circle_c(int n);

int circle_b(int n) {
    return n > 0 ? circle_c(n - 1) : 1;
}
