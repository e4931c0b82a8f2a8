/* Returns twice x; main.c declares it itself, without a header. */
int util(int x) { return x * 2; }
