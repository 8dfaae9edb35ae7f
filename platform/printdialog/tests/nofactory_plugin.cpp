// A library that is no plug-in: it exports no factory.
extern "C" __attribute__((visibility("default"))) int QVSomethingElse() { return 1; }
