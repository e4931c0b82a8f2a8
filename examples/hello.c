/*
 * Prints a triangle number; without arguments, triangle(10) = 55.
 */
#include <stdio.h>

static int triangle(int n) { return n <= 0 ? 0 : n + triangle(n - 1); }

int main(int argc, char **argv) {
  printf("hello from velmor: triangle(%d) = %d\n", argc + 9, triangle(argc + 9));
  return 0;
}
