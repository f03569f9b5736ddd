// The vozododer program: everything happens in run().
#include "app/shell/shell.hpp"

int main(int argc, char** argv) { return voz::shell::run(argc, argv); }
