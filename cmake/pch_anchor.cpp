// The one source of the library whose build compiles the libraries' shared precompiled header
// (cmake/VellumTargets.cmake).
