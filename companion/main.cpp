// petrinet-inspect: the listing, a DOT picture or a trace of ./petrinet1.txt.
#include "companion/modes.h"

int main(int argc, char** argv) { return RunInspector(argc, argv); }
