/*
 * Prints util(21), which is 42, and the C standard's version number.
 */
#include <stdio.h>
int util(int);
#ifdef __STDC_VERSION__
#define VERSION __STDC_VERSION__
#else
#define VERSION 0L
#endif
int main(void) { printf("%d %ld\n", util(21), (long)VERSION); return 0; }
