// Three objects that call each other in a circle, a to b to c to a, for
// the test of scripts/frontend-calls.sh: it must find the circle, and
// name each call of it.
int circle_b(int n);

int circle_a_calls = 0; // c reads it: data taken from another object counts as a call

int circle_a(int n) {
    circle_a_calls++;
    return n > 0 ? circle_b(n - 1) : 0;
}
