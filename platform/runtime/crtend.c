/* The end file the link spec names after the libraries.  Nothing of the
   program depends on it; it holds one hidden marker. */
const int __halc_crtend_marker __attribute__((visibility("hidden"), used)) = 0;
