// The one source of the program whose build compiles the test programs' shared precompiled
// header (cmake/VellumTargets.cmake).
int main() { return 0; }
