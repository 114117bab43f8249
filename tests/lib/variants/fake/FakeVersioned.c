/* A library with nothing but its version block and one function. */
__attribute__((visibility("default"))) int FakeVersioned(void) { return 1; }
