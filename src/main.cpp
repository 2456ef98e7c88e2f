// The desktop program's entry: no arguments, no configuration of its own.
#include "lib.hpp"

int main() { return quillory::run(); }
